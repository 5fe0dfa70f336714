// TreeCommand: the "--tree" command, which prints a folder tree as XML.
#pragma once

#include "dirwarden/commands/command.h"
#include "dirwarden/commands/permissions.h"

#include <memory>
#include <string>

class TreeCommand : public Command {
public:
  std::wstring name() const override { return L"--tree"; }
  const char* usageText() const override {
    return "Usage:\n--tree --path=\'path\' [--recursive] [--permissions] [--file-info] [--folders] [--files]\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;

  bool recursive = false;
  // The level of the walk; -1 before it starts.
  int level = -1;
  bool withPermissions = false;
  bool fileInfo = false;
  // 0 folders only, 1 files only, 2 both.
  int kind = 2;
  std::wstring path;
  // Built by the parse when "--permissions" is given, replacing any earlier one; its constructor
  // connects the panel database.
  std::unique_ptr<Permissions> permissions;

protected:
  virtual std::unique_ptr<Permissions> newPermissions();
};

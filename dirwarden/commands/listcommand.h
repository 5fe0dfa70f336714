// ListCommand: the "list" command, which lists a folder.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class ListCommand : public Command {
public:
  std::wstring name() const override { return L"list"; }
  const char* usageText() const override { return "Usage:\nlist (dirs | files | both) path\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  // 0 dirs, 1 files, 2 both.
  int listMode = 2;
  std::wstring path;
};

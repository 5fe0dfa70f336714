// ExRenameCommand: the "--ex-rename" command, which renames an item.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class ExRenameCommand : public Command {
public:
  std::wstring name() const override { return L"--ex-rename"; }
  const char* usageText() const override {
    return "Usage:\n--ex-rename --old-name={source or directory file} --new-name={destination or directory file}\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::wstring oldName;
  std::wstring newName;
};

// ExCreateDirectoryCommand: the "--ex-create-directory" command, which creates a folder.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class ExCreateDirectoryCommand : public Command {
public:
  std::wstring name() const override { return L"--ex-create-directory"; }
  const char* usageText() const override { return "Usage:\n--ex-create-directory --path={directory path}\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::wstring path;
};

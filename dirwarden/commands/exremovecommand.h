// ExRemoveCommand: the "--ex-remove" command, which removes an item.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class ExRemoveCommand : public Command {
public:
  std::wstring name() const override { return L"--ex-remove"; }
  const char* usageText() const override { return "Usage:\n--ex-remove --path={file or directory path}\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::wstring path;
};

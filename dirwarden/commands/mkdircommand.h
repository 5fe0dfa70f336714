// MkdirCommand: the "mkdir" command, which creates a folder.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <vector>

class MkdirCommand : public Command {
public:
  MkdirCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"mkdir"; }
  const char* usageText() const override { return "Usage:\nmkdir [-p] directory ...\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  bool parents = false;
  std::vector<std::wstring> operands;
};

// CatCommand: the "cat" command, which prints files.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <vector>

class CatCommand : public Command {
public:
  CatCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"cat"; }
  const char* usageText() const override { return "Usage:\ncat [-][file]...\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::vector<std::wstring> operands;
};

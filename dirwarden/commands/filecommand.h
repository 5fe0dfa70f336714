// FileCommand: the "file" command, which prints the type of a file.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <vector>

class FileCommand : public Command {
public:
  FileCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"file"; }
  const char* usageText() const override { return "Usage:\nfile anyfile...\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;

  std::vector<std::wstring> operands;
};

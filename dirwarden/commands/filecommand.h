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

  std::vector<std::wstring> operands;
};

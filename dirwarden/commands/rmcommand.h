// RmCommand: the "rm" command, which removes files and folders.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <vector>

class RmCommand : public Command {
public:
  RmCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"rm"; }
  const char* usageText() const override {
    return "Usage:\nrm [keys] file\n\t-r, -R --recursive\tremove directories as regular files\n"
           "\t-d, --directory\trecursivly remove directories and its content\n\t-f, --force\tdo not display errors if "
           "target absent\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::vector<std::wstring> operands;
};

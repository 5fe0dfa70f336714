// CpCommand: the "cp" command, which copies files and folders.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <utility>
#include <vector>

class CpCommand : public Command {
public:
  CpCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"cp"; }
  const char* usageText() const override {
    return "Usage:\ncp [keys] file\n\t-r, -R --recursive\tcopy file hierarchies\n\t-f, --force\tremove existent path "
           "before copy\n\t-l, --link\tmake hard link\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  bool recursive = false;
  bool force = false;
  bool link = false;
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
};

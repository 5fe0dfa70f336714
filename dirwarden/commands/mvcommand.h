// MvCommand: the "mv" command, which moves files and folders.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <utility>
#include <vector>

class MvCommand : public Command {
public:
  MvCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"mv"; }
  const char* usageText() const override {
    return "Usage:\nmv [-f] file\n\t-f, --force\tremove existent path before copy\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  bool force = false;
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
};

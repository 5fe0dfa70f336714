// RmdirCommand: the "rmdir" command, which removes a folder.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>
#include <vector>

class RmdirCommand : public Command {
public:
  RmdirCommand() { needsNarrowWords = true; }

  std::wstring name() const override { return L"rmdir"; }
  const char* usageText() const override {
    return "Usage:\nrmdir [-p] directory ...\n\t-p\tall components of path will be removed\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  // With -p, the folders above the operand that its text names, the nearest first ("a\b" and "a"
  // for "a\b\c"); the walk stops before a "." or ".." component.
  static std::vector<std::wstring> parentFolders(const std::wstring& operand);

  bool parents = false;
  std::vector<std::wstring> operands;
};

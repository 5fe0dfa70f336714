// RealpathCommand: the "realpath" command, which prints the short and long forms of a path.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class RealpathCommand : public Command {
public:
  std::wstring name() const override { return L"realpath"; }
  const char* usageText() const override { return "Usage:\nrealpath path\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  // The long and the short form, each on a line; a junction (or other name surrogate) gives its
  // target's, one level deep.
  void execute() override;

  std::wstring path;
};

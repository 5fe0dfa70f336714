// SizeCommand: the "size" command, which prints the size of a file or folder.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class SizeCommand : public Command {
public:
  std::wstring name() const override { return L"size"; }
  const char* usageText() const override { return "Usage:\nsize path\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::wstring path;
};

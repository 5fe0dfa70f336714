// SizeCommand: the "size" command, which prints the size of a file or folder.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class SizeCommand : public Command {
public:
  std::wstring name() const override { return L"size"; }
  const char* usageText() const override { return "Usage:\nsize path\n"; }
  bool parse(int count, wchar_t** words) override;

  std::wstring path;
};

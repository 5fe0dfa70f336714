// Cp2TempnamCommand: the "cp2tempnam" command, which copies a file under a new unique name.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class Cp2TempnamCommand : public Command {
public:
  std::wstring name() const override { return L"cp2tempnam"; }
  const char* usageText() const override { return "Usage:\ncp2tempnam source path [prefix]\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::wstring source;
  std::wstring targetFolder;
  std::wstring prefix;
};

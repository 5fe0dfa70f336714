// FileExistsCommand: the "file_exists" command, which tells whether a path exists.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class FileExistsCommand : public Command {
public:
  std::wstring name() const override { return L"file_exists"; }
  const char* usageText() const override { return "Usage:\nfile_exists path\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  // "0" and a line feed for a path that exists, "1" for one that does not.
  void execute() override;

  std::wstring path;
};

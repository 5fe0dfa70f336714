// FileExistsCommand: the "file_exists" command, which tells whether a path exists.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class FileExistsCommand : public Command {
public:
  std::wstring name() const override { return L"file_exists"; }
  const char* usageText() const override { return "Usage:\nfile_exists path\n"; }
  bool parse(int count, wchar_t** words) override;

  std::wstring path;
};

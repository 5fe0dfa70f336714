// UnpackArchiveCommand: the "unpack-archive" command, which unpacks an archive into a folder.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class UnpackArchiveCommand : public Command {
public:
  std::wstring name() const override { return L"unpack-archive"; }
  const char* usageText() const override { return "Usage:\nunpack-archive [type] \'archive path\' \'unpack to\'\n"; }
  bool parse(int count, wchar_t** words) override;

  std::wstring archiveType;
  std::wstring workFolder;
  std::wstring archive;
  // The unpack folder ("target" in the words; Command::target is the account).
  std::wstring unpackTarget;
};

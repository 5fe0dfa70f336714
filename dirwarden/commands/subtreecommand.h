// SubtreeCommand: the "subtree" command, which prints a folder's subfolders as XML.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class SubtreeCommand : public Command {
public:
  // Reads "VirtDirShowAll"; a missing Config key or a value that is no DWORD fails it.
  SubtreeCommand();

  std::wstring name() const override { return L"subtree"; }
  const char* usageText() const override { return "Usage:\nsubtree path\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;

  std::wstring path;
  bool showAll = false;
};

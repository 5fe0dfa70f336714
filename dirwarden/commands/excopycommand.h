// ExCopyCommand: the "--ex-copy" command, which copies an item.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class ExCopyCommand : public Command {
public:
  std::wstring name() const override { return L"--ex-copy"; }
  const char* usageText() const override {
    return "Usage:\n--ex-copy --source={source or directory file} --destination={destination or directory file}\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::wstring source;
  std::wstring destination;
};

// ExTouchCommand: the "--ex-touch" command, which touches an item.
#pragma once

#include "dirwarden/commands/command.h"

#include <string>

class ExTouchCommand : public Command {
public:
  std::wstring name() const override { return L"--ex-touch"; }
  const char* usageText() const override { return "Usage:\n--ex-touch --path={directory path}\n"; }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;
  void execute() override;

  std::wstring path;
};

// EffectivePermissionsCommand: the "--effective-permissions" command, which prints the effective rights on an item as
// XML.
#pragma once

#include "dirwarden/commands/command.h"
#include "dirwarden/output/xmlerror.h"

#include <string>

class EffectivePermissionsCommand : public Command {
public:
  std::wstring name() const override { return L"--effective-permissions"; }
  const char* usageText() const override {
    return "Usage: --effective-permissions --path=filename [--with-child-objects] [--child-objects-only]\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;

  std::wstring path;
  // A refused path, kept by the prepare step for the execute step's document.
  XmlErrorCode errorCode = XmlErrorCode::None;
  std::wstring errorMessage;
  // Bit 0: with the child objects; bit 1: the child objects only.
  int flags = 0;
};

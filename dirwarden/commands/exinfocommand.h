// ExInfoCommand: the "--ex-info" command, which prints the paths and permissions of an item as XML.
#pragma once

#include "dirwarden/commands/command.h"
#include "dirwarden/commands/permissions.h"
#include "dirwarden/output/xmlerror.h"

#include <memory>
#include <string>

class ExInfoCommand : public Command {
public:
  std::wstring name() const override { return L"--ex-info"; }
  const char* usageText() const override {
    return "Usage:\n--ex-info --path=\'path\' [--permissions] [--short-path] "
           "[--long-path][--delete-access][--sharing-access]\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;

  bool withPermissions = false;
  bool shortPath = false;
  bool longPath = false;
  bool deleteAccess = false;
  bool sharingAccess = false;
  std::wstring path;
  // A refused path or a failed name query, kept by the prepare step for the execute step's document.
  XmlErrorCode errorCode = XmlErrorCode::None;
  std::wstring errorMessage;
  // Built by the parse when "--permissions" is given, replacing any earlier one; its constructor
  // connects the panel database.
  std::unique_ptr<Permissions> permissions;

protected:
  virtual std::unique_ptr<Permissions> newPermissions();
};

// Permissions: the "--permissions" command, which lists or sets an item's permissions, and the
// writer of the permission attributes of the XML documents of "--tree" and "--ex-info".
#pragma once

#include "database/panel/trvdatabase.h"
#include "database/providers/databaseprovider.h"
#include "dirwarden/commands/accountmap.h"
#include "dirwarden/commands/command.h"

#include <memory>
#include <string>

// 0 until a sub-command chose one.
enum PermissionsMode : int {
  PermissionsNone = 0,
  PermissionsSet = 1,
  PermissionsSetAdvanced = 2,
  PermissionsSetCommon = 3,
  PermissionsConvertCommon = 4,
  PermissionsList = 5,
  PermissionsListCommon = 6,
  PermissionsListAdvanced = 7,
};

class Permissions : public Command {
public:
  // Connects the panel database: when none of its logins works, construction fails.
  Permissions();
  // The given engine in place of the configured one.
  explicit Permissions(std::unique_ptr<IDatabaseProvider> provider);

  std::wstring name() const override { return L"--permissions"; }
  const char* usageText() const override {
    return "Usage:\npermissions --list | --set [args from stdin (delimiter - \\n)]\n";
  }
  bool parse(int count, wchar_t** words) override;
  // Refuses paths outside the panel's areas before the thread takes the target's identity.
  void prepare() override;

  std::wstring path;
  PermissionsMode mode = PermissionsNone;
  // Bit 0: inherit from the parent; bit 1: replace the permissions of the children.
  int flags = 0;
  TRVDatabase database;
  AccountMap accounts;
  // The XML text or the file name given with "--xml".
  std::wstring input;
};

// The account database of the machine (internal to winsim): the computer name, the account
// domain's SID, its users and local groups, the members of every alias and the password hashes.
// Kept in SQLite in the machine directory, so every process of the machine sees the same accounts.
#pragma once

#include "accounts/sid.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace winsim {

// A failure of the account database, carrying the Win32 / NERR code the API reports.
struct AccountError : std::runtime_error {
  DWORD code;
  AccountError(DWORD c, const std::string& what) : std::runtime_error(what), code(c) {}
};

// An account of the local account domain.
struct LocalAccount {
  DWORD rid = 0;
  std::wstring name;
  SID_NAME_USE use = SidTypeUser; // SidTypeUser, SidTypeGroup (None) or SidTypeAlias (local groups)
  std::wstring fullName;
  std::wstring comment;
  DWORD flags = 0; // UF_* of a user
  bool hasPassword = false;
};

class AccountDb {
public:
  // The database of the machine named by WINSIM_ROOT, opened once per process.
  static AccountDb& instance();

  const std::wstring& computerName() const { return computerName_; }
  const SidBytes& domainSid() const { return domainSid_; }
  SidBytes sidOf(const LocalAccount& account) const { return appendRid(domainSid_, account.rid); }
  // The RID when the SID is one of the account domain's, else nullopt.
  std::optional<DWORD> ridOf(const SidBytes& sid) const;

  std::optional<LocalAccount> findByName(const std::wstring& name);
  std::optional<LocalAccount> findByRid(DWORD rid);
  std::vector<LocalAccount> list();

  LocalAccount addUser(const std::wstring& name, const std::optional<std::wstring>& password,
                       const std::wstring& fullName, const std::wstring& comment, DWORD flags);
  void removeAccount(const std::wstring& name);
  LocalAccount addGroup(const std::wstring& name, const std::wstring& comment);
  // Adds a member to an alias (a BUILTIN alias or a local group): ERROR_MEMBER_IN_ALIAS when it is one.
  void addMember(const SidBytes& alias, const SidBytes& member);
  std::vector<SidBytes> members(const SidBytes& alias);
  // The aliases that hold any of the SIDs, BUILTIN ones first, each domain by RID.
  std::vector<SidBytes> aliasesContaining(const std::set<SidBytes>& sids);

  // Whether the password matches the user's stored salted hash (false when none is stored).
  bool checkPassword(DWORD rid, const std::wstring& password);

  AccountDb(const AccountDb&) = delete;
  AccountDb& operator=(const AccountDb&) = delete;

private:
  explicit AccountDb(const std::string& path);
  struct Impl;
  Impl* impl_;
  std::wstring computerName_;
  SidBytes domainSid_;
};

} // namespace winsim

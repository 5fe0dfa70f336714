// Access tokens inside winsim: what a token holds, the tokens of accounts, the process token and
// the thread tokens (kept in the machine directory so that another process can set them).
// Families that check access use effectiveToken().
#pragma once

#include "accounts/sid.h"
#include "core/kernel.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace winsim {

struct TokenGroup {
  SidBytes sid;
  DWORD attributes = 0;
};

struct TokenData {
  SidBytes user;
  std::vector<TokenGroup> groups;
  std::vector<LUID_AND_ATTRIBUTES> privileges;
  std::vector<TokenGroup> restrictedSids;
  SidBytes owner;
  SidBytes primaryGroup;
  std::vector<BYTE> defaultDacl;
  TOKEN_TYPE type = TokenPrimary;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  LUID tokenId{};
  LUID authenticationId{};
  LUID modifiedId{};
  DWORD sessionId = 0;
  bool elevated = false;

  // Whether the token's user or an enabled group (not deny-only) is the SID; with restricting SIDs
  // the SID must also be among them.
  bool isMember(const SidBytes& sid) const;
  bool holdsPrivilege(const LUID& luid, bool mustBeEnabled) const;
};

// One token object; handles and thread assignments share it, as on Windows.
class Token : public KernelObject {
public:
  explicit Token(TokenData data) : data_(std::move(data)) {}
  TokenData snapshot() const;
  // Changes the token under its lock, gives it a new modified id and updates the stored thread
  // assignments of this token.
  template <class F>
  void modify(F change) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      change(data_);
      data_.modifiedId = newLuid();
    }
    storeBindings();
  }
  void replaceFromStore(const TokenData& data);
  void bindToFile(const std::string& path);
  LUID id() const;

  static LUID newLuid();

private:
  void storeBindings();
  mutable std::mutex lock_;
  TokenData data_;
  std::set<std::string> boundFiles_;
};

// A token for a user account of the machine or SYSTEM, LOCAL SERVICE, NETWORK SERVICE; throws
// AccountError (ERROR_NONE_MAPPED) for an account that cannot log on.
TokenData tokenDataForAccount(const SidBytes& user, DWORD logonType);
std::shared_ptr<Token> newToken(TokenData data);
// A copy with a new token id, of the given type and level.
TokenData duplicateData(const TokenData& source, TOKEN_TYPE type, SECURITY_IMPERSONATION_LEVEL level);

// The process token, made at first use for the account named by WINSIM_ACCOUNT (default: the
// built-in Administrator).
std::shared_ptr<Token> processToken();
// The impersonation token of a thread of this or another process, or null.
std::shared_ptr<Token> threadToken(DWORD processId, DWORD threadId);
// Sets (token) or clears (null) a thread's impersonation token; false with the last error set.
bool setThreadToken(DWORD processId, DWORD threadId, const std::shared_ptr<Token>& token);
// The calling thread's impersonation token, else the process token.
std::shared_ptr<Token> effectiveToken();

// The privileges by name and LUID.
bool privilegeLuid(const std::wstring& name, LUID& luid);
const wchar_t* privilegeName(const LUID& luid);

} // namespace winsim

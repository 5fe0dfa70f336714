// Queries and changes on the current token.
#include "base/security/tokens.h"

#include <cstdlib>

#include "base/runtime/handleholder.h"
#include "base/runtime/raise.h"
#include "base/security/currenttoken.h"

namespace {

// Answers questions about the current token and switches its privileges on. Each operation opens
// the token through openCurrentToken with just the access it asks for, and variable-length answers
// are read into malloc'd blocks. readTokenGroups hands its block to the caller, and the functions
// here that use such blocks themselves leave the release to this holder, so early returns and
// raises free them too.
struct FreeOnExit {
  void* block;
  ~FreeOnExit() { std::free(block); }
};

} // namespace

// Tries 256 bytes first and grows once. If the groups need 400 bytes, the failed call writes 400
// into size, and the second call reads into a block of that length.
TOKEN_GROUPS* readTokenGroups(HANDLE token) {
  DWORD size = 256;
  void* block = std::malloc(size);
  if (block == nullptr) raiseError(L"Unable to allocate (%d) bytes", 0, static_cast<int>(size));
  if (GetTokenInformation(token, TokenGroups, block, size, &size)) return static_cast<TOKEN_GROUPS*>(block);
  DWORD error = GetLastError();
  if (error == ERROR_INSUFFICIENT_BUFFER) {
    void* grown = std::malloc(size);
    // The old block goes before the null check, so the raise below leaks nothing.
    std::free(block);
    if (grown == nullptr) raiseError(L"Unable to allocate (%d) bytes", 0, static_cast<int>(size));
    block = grown;
    if (GetTokenInformation(token, TokenGroups, block, size, &size)) return static_cast<TOKEN_GROUPS*>(block);
    error = GetLastError();
  }
  std::free(block);
  raiseError(L"Unable to get token information", error);
}

TOKEN_GROUPS* tokenGroups(HANDLE process) {
  HandleHolder token(openCurrentToken(process, TOKEN_READ));
  return readTokenGroups(token.get());
}

// A deny-only Administrators group, as in the filtered token of an administrator under UAC, does
// not count: it can only refuse access, not grant it.
bool isProcessAdministrator() {
  VAccount administrators = administratorsSid();
  TOKEN_GROUPS* groups = tokenGroups(GetCurrentProcess());
  FreeOnExit holder{groups};
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(groups->Groups[i].Sid, administrators.psid()) &&
        !(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY)) {
      return true;
    }
  }
  return false;
}

// Each VAccount copies its SID out of the groups block, so the list stays valid after the holder
// frees that block.
std::vector<VAccount> tokenSids() {
  std::vector<VAccount> sids;
  TokenAccount user;
  user.setTokenUser(GetCurrentProcess());
  sids.push_back(user);
  TOKEN_GROUPS* groups = tokenGroups(GetCurrentProcess());
  FreeOnExit holder{groups};
  sids.reserve(1 + groups->GroupCount);
  for (DWORD i = 0; i < groups->GroupCount; ++i) sids.emplace_back(static_cast<const SID*>(groups->Groups[i].Sid));
  return sids;
}

// Tells whether the token lists the privilege at all, enabled or not; a name the system does not
// know raises instead of giving false.
bool hasPrivilege(const std::wstring& name) {
  LUID luid;
  if (!LookupPrivilegeValueW(nullptr, name.c_str(), &luid)) {
    raiseError(L"The privilege (%s) is not found", GetLastError(), name.c_str());
  }
  HandleHolder token(openCurrentToken(GetCurrentProcess(), TOKEN_QUERY));
  DWORD size = 0;
  // This call is expected to fail with ERROR_INSUFFICIENT_BUFFER; it serves to learn the size.
  if (!GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    raiseError(L"Unable to get token privileges", GetLastError());
  }
  void* block = std::malloc(size);
  if (block == nullptr) {
    raiseError(L"Unable to allocate memory for token privileges (%d) bytes", 0, static_cast<int>(size));
  }
  FreeOnExit holder{block};
  if (!GetTokenInformation(token.get(), TokenPrivileges, block, size, &size)) {
    raiseError(L"Unable to get token privileges", GetLastError());
  }
  auto* privileges = static_cast<TOKEN_PRIVILEGES*>(block);
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    if (privileges->Privileges[i].Luid.LowPart == luid.LowPart &&
        privileges->Privileges[i].Luid.HighPart == luid.HighPart) {
      return true;
    }
  }
  return false;
}

void enablePrivilege(const std::wstring& name) {
  // The structure has room for exactly one privilege, which is why PrivilegeCount is 1 and sizeof
  // wanted suffices.
  TOKEN_PRIVILEGES wanted;
  if (!LookupPrivilegeValueW(nullptr, name.c_str(), &wanted.Privileges[0].Luid)) {
    raiseError(L"Unable to find privilege (%s)", GetLastError(), name.c_str());
  }
  HandleHolder token(openCurrentToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES));
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // ERROR_NOT_ALL_ASSIGNED comes with a TRUE return: the privilege is not held.
  if (!AdjustTokenPrivileges(token.get(), FALSE, &wanted, sizeof wanted, nullptr, nullptr) ||
      GetLastError() != ERROR_SUCCESS) {
    raiseError(L"Unable to adjust privilege (%s)", GetLastError(), name.c_str());
  }
}

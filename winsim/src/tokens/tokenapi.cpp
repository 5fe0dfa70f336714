// The token functions: opening, querying and adjusting tokens, impersonation and logons.
#include "accounts/accountdb.h"
#include "accounts/resolve.h"
#include "accounts/wellknown.h"
#include "threads/thread_object.h"
#include "tokens/token.h"
#include "core/text.h"
#include "winsim/netapi.h"

#include <cstddef>
#include <cstring>

using namespace winsim;

namespace {

// Implements the exported token calls as thin layers over shared Token objects. A call typically
// turns a handle into a token through tokenOf, which also tests the handle's rights, then works on
// a snapshot and not on the live data. New tokens are built as TokenData, wrapped by newToken and
// handed out through returnHandle, which maps generic rights first. Thread assignments go through
// setThreadToken, and effectiveToken later reads them back for access decisions. Failures return
// FALSE, and the checks made here set the last error first.
DWORD mapTokenAccess(DWORD access) {
  // Each test swaps one request bit for the token rights it stands for and keeps the other bits.
  // GENERIC_READ with TOKEN_DUPLICATE, 0x80000002, becomes 0x0002000A: the generic bit goes,
  // TOKEN_READ (0x00020008) comes in and the 2 stays. Handles therefore store specific rights,
  // which is what tokenOf compares against.
  if (access & MAXIMUM_ALLOWED) access = (access & ~MAXIMUM_ALLOWED) | TOKEN_ALL_ACCESS;
  if (access & GENERIC_READ) access = (access & ~GENERIC_READ) | TOKEN_READ;
  if (access & GENERIC_WRITE) access = (access & ~GENERIC_WRITE) | TOKEN_WRITE;
  if (access & GENERIC_EXECUTE) access = (access & ~GENERIC_EXECUTE) | TOKEN_EXECUTE;
  if (access & GENERIC_ALL) access = (access & ~GENERIC_ALL) | TOKEN_ALL_ACCESS;
  return access;
}

// The token a handle names, when the handle was opened with every right asked for.
std::shared_ptr<Token> tokenOf(HANDLE handle, DWORD required) {
  // A null result covers every handle that yields no Token, so callers get one error for all of
  // them and need only test the pointer.
  auto token = lookupHandleAs<Token>(handle);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // All required bits must be present, not just one. Asking for 0x28 on a handle opened with 0x08
  // fails, since 0x08 & 0x28 is not 0x28.
  if ((handleAccess(handle) & required) != required) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return token;
}

// Callers check that out is not null before they come here. The rights in access may still be
// generic ones.
BOOL returnHandle(const std::shared_ptr<Token>& token, DWORD access, PHANDLE out) {
  *out = insertHandle(token, mapTokenAccess(access));
  // Set after the handle is inserted, so an error value left by an earlier step does not survive a
  // successful call.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Writes one variable-length answer of GetTokenInformation: the fixed part, then SIDs or an ACL
// that its pointers point at, all inside the caller's buffer.
class InfoWriter {
public:
  // The length must already have been compared with the full answer size, because put copies
  // without a bounds test. GetTokenInformation does this before it builds the writer.
  InfoWriter(LPVOID buffer, DWORD length) : base_(static_cast<BYTE*>(buffer)), length_(length) {}
  BYTE* at(std::size_t offset) { return base_ + offset; }
  // Copies bytes at the offset and returns where they landed.
  BYTE* put(std::size_t offset, const void* bytes, std::size_t size) {
    std::memcpy(base_ + offset, bytes, size);
    return base_ + offset;
  }

private:
  // Owned by the caller. Pointers returned by at and put go into the answer itself, so they stay
  // good only as long as this buffer does.
  BYTE* base_;
  DWORD length_;
};

// Counts from the offset of Groups and not from sizeof(TOKEN_GROUPS), which already includes one
// entry. In a 64-bit build, two groups with SIDs of 12 and 16 bytes need 8 + 2 * 16 + 28 = 68
// bytes; an empty list needs 8.
std::size_t groupsSize(const std::vector<TokenGroup>& groups) {
  std::size_t size = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
  for (const auto& g : groups) size += g.sid.size();
  return size;
}

// Lays out the count, then the array of entries, then the SIDs one after another. The layout must
// match groupsSize byte for byte, since that result is what the buffer was checked against.
void writeGroups(InfoWriter& w, const std::vector<TokenGroup>& groups) {
  auto* info = reinterpret_cast<TOKEN_GROUPS*>(w.at(0));
  info->GroupCount = static_cast<DWORD>(groups.size());
  // The first SID starts right behind the last entry. For the two groups in the example above that
  // is offset 40, and the second SID follows at 52.
  std::size_t next = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    info->Groups[i].Sid = w.put(next, groups[i].sid.data(), groups[i].sid.size());
    info->Groups[i].Attributes = groups[i].attributes;
    next += groups[i].sid.size();
  }
}

// Resolves a thread handle to its process id, thread id and granted access. The access is only
// reported here; each caller tests the right it needs.
bool threadOf(HANDLE thread, ThreadIdentity& identity) {
  if (!threadIdentityOfHandle(thread, identity)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// Assigns the token to the calling thread. On false the last error is the one setThreadToken left,
// so callers pass the result on without setting their own.
bool impersonate(const std::shared_ptr<Token>& token) {
  return setThreadToken(GetCurrentProcessId(), GetCurrentThreadId(), token);
}

} // namespace

extern "C" {

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  if (TokenHandle == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Only the current-process pseudo handle is accepted. Any other value, even a real handle to
  // this same process, is answered with ERROR_INVALID_HANDLE.
  if (ProcessHandle != currentProcessPseudoHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return returnHandle(processToken(), DesiredAccess, TokenHandle);
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
  if (TokenHandle == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  ThreadIdentity identity;
  if (!threadOf(ThreadHandle, identity)) return FALSE;
  // Either of the two bits is enough, unlike tokenOf, where every required bit must be there.
  if (!(identity.access & (THREAD_QUERY_INFORMATION | 0x0800))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto token = threadToken(identity.processId, identity.threadId);
  // A thread that does not impersonate is an ordinary case with its own error. Callers commonly
  // react to ERROR_NO_TOKEN by opening the process token instead.
  if (!token) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  // An anonymous-level token can be put on a thread, for example by ImpersonateSelf, but it cannot
  // be opened from there.
  if (token->snapshot().level == SecurityAnonymous) {
    SetLastError(ERROR_CANT_OPEN_ANONYMOUS);
    return FALSE;
  }
  return returnHandle(token, DesiredAccess, TokenHandle);
}

// Works in two passes over the same class: the first switch finds the size, the second fills the
// buffer. ReturnLength is written between them, so a call with a null buffer fails but still tells
// how much to allocate.
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
  auto token = tokenOf(TokenHandle, TokenInformationClass == TokenSource ? TOKEN_QUERY_SOURCE : TOKEN_QUERY);
  if (!token) return FALSE;
  if (ReturnLength == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Both passes read this one copy. If they read the live token, a change in between could make
  // the data larger than the size that was checked.
  const TokenData t = token->snapshot();
  std::vector<TokenGroup> logonSids;
  for (const auto& g : t.groups) {
    // SE_GROUP_LOGON_ID is made of two bits, so the whole mask is compared; a plain nonzero test
    // would also accept a group with just one of them.
    if ((g.attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) logonSids.push_back(g);
  }
  std::size_t size;
  switch (TokenInformationClass) {
    case TokenUser:
      // The struct holds only a pointer, so the SID bytes are added on top. In a 64-bit build a
      // 28-byte user SID gives 16 + 28 = 44.
      size = sizeof(TOKEN_USER) + t.user.size();
      break;
    case TokenGroups:
      size = groupsSize(t.groups);
      break;
    case TokenRestrictedSids:
      size = groupsSize(t.restrictedSids);
      break;
    case TokenLogonSid:
      size = groupsSize(logonSids);
      break;
    case TokenPrivileges:
      // The entries contain no pointers, so nothing follows the array. Five privileges take 4 + 5
      // * 12 = 64 bytes.
      size = offsetof(TOKEN_PRIVILEGES, Privileges) + t.privileges.size() * sizeof(LUID_AND_ATTRIBUTES);
      break;
    case TokenOwner:
      size = sizeof(TOKEN_OWNER) + t.owner.size();
      break;
    case TokenPrimaryGroup:
      size = sizeof(TOKEN_PRIMARY_GROUP) + t.primaryGroup.size();
      break;
    case TokenDefaultDacl:
      size = sizeof(TOKEN_DEFAULT_DACL) + t.defaultDacl.size();
      break;
    case TokenType:
      size = sizeof(TOKEN_TYPE);
      break;
    case TokenImpersonationLevel:
      // A level has meaning only for an impersonation token. For a primary token the query is
      // refused and ReturnLength stays untouched.
      if (t.type != TokenImpersonation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      size = sizeof(SECURITY_IMPERSONATION_LEVEL);
      break;
    case TokenStatistics:
      size = sizeof(TOKEN_STATISTICS);
      break;
    case TokenSessionId:
      size = sizeof(DWORD);
      break;
    case TokenElevationType:
      size = sizeof(TOKEN_ELEVATION_TYPE);
      break;
    case TokenElevation:
      size = sizeof(TOKEN_ELEVATION);
      break;
    case TokenHasRestrictions:
      size = sizeof(DWORD);
      break;
    case TokenIntegrityLevel: {
      size = sizeof(TOKEN_MANDATORY_LABEL);
      for (const auto& g : t.groups) {
        if (g.attributes & SE_GROUP_INTEGRITY) size += g.sid.size();
      }
      break;
    }
    // Classes without a case above stop here, before anything is written to the caller's memory.
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  *ReturnLength = static_cast<DWORD>(size);
  // The null test matters even when the given length is large enough. Both conditions report the
  // same error, after the needed size has been stored.
  if (TokenInformationLength < size || TokenInformation == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  InfoWriter w(TokenInformation, TokenInformationLength);
  // Must handle the same classes as the first switch. A class added only there would return TRUE
  // with an unfilled buffer.
  switch (TokenInformationClass) {
    case TokenUser: {
      auto* info = static_cast<TOKEN_USER*>(TokenInformation);
      // The SID lands directly behind the struct and the pointer refers to that spot. A caller
      // that copies the answer elsewhere still has pointers into the first buffer.
      info->User.Sid = w.put(sizeof(TOKEN_USER), t.user.data(), t.user.size());
      info->User.Attributes = 0;
      break;
    }
    case TokenGroups:
      writeGroups(w, t.groups);
      break;
    case TokenRestrictedSids:
      writeGroups(w, t.restrictedSids);
      break;
    case TokenLogonSid:
      writeGroups(w, logonSids);
      break;
    case TokenPrivileges: {
      auto* info = static_cast<TOKEN_PRIVILEGES*>(TokenInformation);
      info->PrivilegeCount = static_cast<DWORD>(t.privileges.size());
      for (std::size_t i = 0; i < t.privileges.size(); ++i) info->Privileges[i] = t.privileges[i];
      break;
    }
    case TokenOwner:
      static_cast<TOKEN_OWNER*>(TokenInformation)->Owner = w.put(sizeof(TOKEN_OWNER), t.owner.data(), t.owner.size());
      break;
    case TokenPrimaryGroup:
      static_cast<TOKEN_PRIMARY_GROUP*>(TokenInformation)->PrimaryGroup =
          w.put(sizeof(TOKEN_PRIMARY_GROUP), t.primaryGroup.data(), t.primaryGroup.size());
      break;
    case TokenDefaultDacl:
      static_cast<TOKEN_DEFAULT_DACL*>(TokenInformation)->DefaultDacl =
          reinterpret_cast<PACL>(w.put(sizeof(TOKEN_DEFAULT_DACL), t.defaultDacl.data(), t.defaultDacl.size()));
      break;
    case TokenType:
      *static_cast<TOKEN_TYPE*>(TokenInformation) = t.type;
      break;
    case TokenImpersonationLevel:
      *static_cast<SECURITY_IMPERSONATION_LEVEL*>(TokenInformation) = t.level;
      break;
    case TokenStatistics: {
      auto* info = static_cast<TOKEN_STATISTICS*>(TokenInformation);
      std::memset(info, 0, sizeof *info);
      info->TokenId = t.tokenId;
      info->AuthenticationId = t.authenticationId;
      // The largest signed 64-bit value, which means the token has no expiry time.
      info->ExpirationTime.QuadPart = 0x7FFFFFFFFFFFFFFFll;
      info->TokenType = t.type;
      info->ImpersonationLevel = t.level;
      info->DynamicCharged = 1024;
      // What remains of the 1024 bytes after the default DACL and the primary group. With a
      // 60-byte DACL and a 28-byte group SID it is 1024 - 88 = 936.
      info->DynamicAvailable = 1024 - static_cast<DWORD>(t.defaultDacl.size() + t.primaryGroup.size());
      info->GroupCount = static_cast<DWORD>(t.groups.size());
      info->PrivilegeCount = static_cast<DWORD>(t.privileges.size());
      info->ModifiedId = t.modifiedId;
      break;
    }
    case TokenSessionId:
      *static_cast<DWORD*>(TokenInformation) = t.sessionId;
      break;
    case TokenElevationType:
      *static_cast<TOKEN_ELEVATION_TYPE*>(TokenInformation) = TokenElevationTypeDefault;
      break;
    case TokenElevation:
      static_cast<TOKEN_ELEVATION*>(TokenInformation)->TokenIsElevated = t.elevated;
      break;
    // Only restricting SIDs count. A token from CreateRestrictedToken that merely lost privileges
    // or had groups disabled still answers 0.
    case TokenHasRestrictions:
      *static_cast<DWORD*>(TokenInformation) = t.restrictedSids.empty() ? 0 : 1;
      break;
    case TokenIntegrityLevel: {
      auto* info = static_cast<TOKEN_MANDATORY_LABEL*>(TokenInformation);
      // These values stand when the token has no integrity group: the call then succeeds with a
      // null SID.
      info->Label.Sid = nullptr;
      info->Label.Attributes = 0;
      for (const auto& g : t.groups) {
        if (g.attributes & SE_GROUP_INTEGRITY) {
          info->Label.Sid = w.put(sizeof(TOKEN_MANDATORY_LABEL), g.sid.data(), g.sid.size());
          info->Label.Attributes = g.attributes;
          // The label has room for one SID pointer, so the first integrity group is taken.
          break;
        }
      }
      break;
    }
    default:
      break;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Applies all requests to a copy of the privilege list, reports the old state if asked, and only
// then stores the result in one modify call. Every error return comes before that store, so a
// failed call leaves the token as it was.
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
  // Handing back the previous state reveals what the token holds, so that use also needs the query
  // right.
  auto token = tokenOf(TokenHandle, TOKEN_ADJUST_PRIVILEGES | (PreviousState != nullptr ? TOKEN_QUERY : 0));
  if (!token) return FALSE;
  if (!DisableAllPrivileges && NewState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const TokenData t = token->snapshot();
  // Work out the new state first: a too small PreviousState buffer changes nothing.
  std::vector<LUID_AND_ATTRIBUTES> privileges = t.privileges;
  // Holds the old entry of each privilege that was switched on or off, in the form that can be
  // passed back as NewState to undo the change.
  std::vector<LUID_AND_ATTRIBUTES> previous;
  bool allAssigned = true;
  auto change = [&](LUID_AND_ATTRIBUTES& p, DWORD attributes) {
    bool removing = (attributes & SE_PRIVILEGE_REMOVED) != 0;
    // Only the enabled bit follows the request. A privilege with attributes 3 (enabled, and
    // enabled by default) becomes 1 when disabled and 3 again when enabled.
    DWORD wanted = (p.Attributes & ~SE_PRIVILEGE_ENABLED) | (attributes & SE_PRIVILEGE_ENABLED);
    // A request that changes nothing is skipped, so it neither shows up in the previous state nor
    // causes a store.
    if (removing || wanted != p.Attributes) {
      // A removal cannot be undone, so it is no part of the previous state.
      if (!removing) previous.push_back(p);
      if (removing) {
        // The entry is only marked here and dropped later, which keeps the list stable while
        // callers loop over it. The mark also stops a later request in the same call from matching
        // it.
        p.Attributes = SE_PRIVILEGE_REMOVED;
      } else {
        p.Attributes = wanted;
      }
    }
  };
  if (DisableAllPrivileges) {
    // NewState is ignored in this mode and may be null. Attributes of 0 disable without removing,
    // so every privilege can be enabled again.
    for (auto& p : privileges) change(p, 0);
  } else {
    for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& asked = NewState->Privileges[i];
      bool found = false;
      for (auto& p : privileges) {
        if (p.Luid.LowPart == asked.Luid.LowPart && p.Luid.HighPart == asked.Luid.HighPart &&
            p.Attributes != SE_PRIVILEGE_REMOVED) {
          change(p, asked.Attributes);
          found = true;
          break;
        }
      }
      // A privilege the token lacks is no failure: the other requests still apply and the call
      // returns TRUE. Callers must read the last error to notice ERROR_NOT_ALL_ASSIGNED.
      if (!found) allAssigned = false;
    }
  }
  if (PreviousState != nullptr) {
    // Sized by the changed entries, not by the requests. Two changes need 4 + 2 * 12 = 28 bytes,
    // and no change still needs 4 for the count.
    DWORD needed =
        static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + previous.size() * sizeof(LUID_AND_ATTRIBUTES));
    if (ReturnLength == nullptr) {
      SetLastError(ERROR_NOACCESS);
      return FALSE;
    }
    *ReturnLength = needed;
    if (BufferLength < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    PreviousState->PrivilegeCount = static_cast<DWORD>(previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) PreviousState->Privileges[i] = previous[i];
  }
  std::vector<LUID_AND_ATTRIBUTES> kept;
  for (const auto& p : privileges) {
    if (p.Attributes != SE_PRIVILEGE_REMOVED) kept.push_back(p);
  }
  // The size comparison catches removals, which are missing from previous; the other test catches
  // switched privileges. If neither holds, modify is not called and the modified id stays the
  // same.
  if (kept.size() != t.privileges.size() || !previous.empty())
    token->modify([&](TokenData& data) { data.privileges = kept; });
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid) {
  if (lpName == nullptr || lpLuid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!checkLocalSystem(lpSystemName)) return FALSE;
  // An unknown name is reported as such and differs from a privilege that exists but is not held;
  // no token is consulted here.
  if (!privilegeLuid(std::wstring(lpName, wideLength(lpName)), *lpLuid)) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI LookupPrivilegeNameW(LPCWSTR lpSystemName, PLUID lpLuid, LPWSTR lpName, LPDWORD cchName) {
  if (lpLuid == nullptr || cchName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!checkLocalSystem(lpSystemName)) return FALSE;
  const wchar_t* name = privilegeName(*lpLuid);
  if (name == nullptr) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  // The length has two meanings. For SeDebugPrivilege, 16 characters, a short buffer gets 17 with
  // the terminator counted, while success reports 16 without it.
  DWORD needed = static_cast<DWORD>(wideLength(name) + 1);
  if (lpName == nullptr || *cchName < needed) {
    *cchName = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The count includes the terminator, so the copied name is complete without a separate write.
  std::memcpy(lpName, name, needed * sizeof(wchar_t));
  *cchName = needed - 1;
  return TRUE;
}

BOOL WINAPI PrivilegeCheck(HANDLE ClientToken, PPRIVILEGE_SET RequiredPrivileges, LPBOOL pfResult) {
  auto token = tokenOf(ClientToken, TOKEN_QUERY);
  if (!token) return FALSE;
  // Checked after the handle, so a bad handle is reported first when both are wrong.
  if (RequiredPrivileges == nullptr || pfResult == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const TokenData t = token->snapshot();
  // Primary tokens are refused; a caller holding one has to duplicate it as an impersonation token
  // first.
  if (t.type != TokenImpersonation) {
    SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
    return FALSE;
  }
  DWORD enabled = 0;
  for (DWORD i = 0; i < RequiredPrivileges->PrivilegeCount; ++i) {
    LUID_AND_ATTRIBUTES& p = RequiredPrivileges->Privilege[i];
    if (t.holdsPrivilege(p.Luid, true)) {
      // Written into the caller's own set, which shows which privileges were found. Other bits of
      // the entry are kept.
      p.Attributes |= SE_PRIVILEGE_USED_FOR_ACCESS;
      ++enabled;
    }
  }
  // With two of three privileges enabled, the result is FALSE when all are necessary and TRUE
  // otherwise. An empty set gives TRUE in the first mode and FALSE in the second. The call itself
  // succeeds either way.
  bool all = (RequiredPrivileges->Control & PRIVILEGE_SET_ALL_NECESSARY) != 0;
  *pfResult = all ? enabled == RequiredPrivileges->PrivilegeCount : enabled > 0;
  return TRUE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
  // Looked up directly and not through tokenOf, because the rights needed depend on the token's
  // type, which is known only after the lookup.
  auto token = lookupHandleAs<Token>(hToken);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TokenData t = token->snapshot();
  DWORD needed = TOKEN_QUERY | (t.type == TokenPrimary ? TOKEN_DUPLICATE : TOKEN_IMPERSONATE);
  if ((handleAccess(hToken) & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A thread carries an impersonation token, so a primary one is duplicated and later changes to
  // it do not reach the thread. An impersonation token is assigned as it is and stays shared with
  // the handle.
  std::shared_ptr<Token> use =
      t.type == TokenPrimary ? newToken(duplicateData(t, TokenImpersonation, SecurityImpersonation)) : token;
  return impersonate(use) ? TRUE : FALSE;
}

BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel) {
  if (ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  // Copies the process token even when the thread already impersonates someone else. The thread
  // then has its own token, whose privileges can be adjusted without touching the process.
  auto token = newToken(duplicateData(processToken()->snapshot(), TokenImpersonation, ImpersonationLevel));
  return impersonate(token) ? TRUE : FALSE;
}

BOOL WINAPI SetThreadToken(PHANDLE Thread, HANDLE Token) {
  ThreadIdentity identity;
  // Thread points to a handle; a null pointer selects the calling thread.
  if (!threadOf(Thread == nullptr ? GetCurrentThread() : *Thread, identity)) return FALSE;
  if (!(identity.access & THREAD_SET_THREAD_TOKEN)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Needs the namespace because the parameter Token hides the class of that name.
  std::shared_ptr<winsim::Token> token;
  // A null handle leaves token empty, which setThreadToken takes as a request to clear the
  // assignment.
  if (Token != nullptr) {
    token = tokenOf(Token, TOKEN_IMPERSONATE);
    if (!token) return FALSE;
    // A primary token is rejected here and not converted, unlike in ImpersonateLoggedOnUser.
    if (token->snapshot().type != TokenImpersonation) {
      SetLastError(ERROR_BAD_TOKEN_TYPE);
      return FALSE;
    }
  }
  return setThreadToken(identity.processId, identity.threadId, token) ? TRUE : FALSE;
}

BOOL WINAPI RevertToSelf() {
  // The null token clears the assignment, after which effectiveToken falls back to the process
  // token.
  return setThreadToken(GetCurrentProcessId(), GetCurrentThreadId(), nullptr) ? TRUE : FALSE;
}

BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, LPSECURITY_ATTRIBUTES lpTokenAttributes,
                             SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType,
                             PHANDLE phNewToken) {
  auto token = tokenOf(hExistingToken, TOKEN_DUPLICATE);
  if (!token) return FALSE;
  if (phNewToken == nullptr || (TokenType != TokenPrimary && TokenType != TokenImpersonation) ||
      ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TokenData t = token->snapshot();
  // A duplicate never gives more than the impersonation token it comes from.
  if (t.type == TokenImpersonation && ((TokenType == TokenImpersonation && ImpersonationLevel > t.level) ||
                                       (TokenType == TokenPrimary && t.level < SecurityImpersonation))) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  // Zero asks for the same rights as the source handle. Those were mapped when that handle was
  // made, so mapping them again changes nothing.
  DWORD access = dwDesiredAccess == 0 ? handleAccess(hExistingToken) : dwDesiredAccess;
  return returnHandle(newToken(duplicateData(t, TokenType, ImpersonationLevel)), access, phNewToken);
}

BOOL WINAPI DuplicateToken(HANDLE ExistingTokenHandle, SECURITY_IMPERSONATION_LEVEL ImpersonationLevel,
                           PHANDLE DuplicateTokenHandle) {
  // The two rights suit the usual uses of the copy: TOKEN_IMPERSONATE for SetThreadToken and
  // TOKEN_QUERY for CheckTokenMembership.
  return DuplicateTokenEx(ExistingTokenHandle, TOKEN_IMPERSONATE | TOKEN_QUERY, nullptr, ImpersonationLevel,
                          TokenImpersonation, DuplicateTokenHandle);
}

BOOL WINAPI CreateRestrictedToken(HANDLE ExistingTokenHandle, DWORD Flags, DWORD DisableSidCount,
                                  PSID_AND_ATTRIBUTES SidsToDisable, DWORD DeletePrivilegeCount,
                                  PLUID_AND_ATTRIBUTES PrivilegesToDelete, DWORD RestrictedSidCount,
                                  PSID_AND_ATTRIBUTES SidsToRestrict, PHANDLE NewTokenHandle) {
  auto token = tokenOf(ExistingTokenHandle, TOKEN_DUPLICATE);
  if (!token) return FALSE;
  if (NewTokenHandle == nullptr || (DisableSidCount > 0 && SidsToDisable == nullptr) ||
      (DeletePrivilegeCount > 0 && PrivilegesToDelete == nullptr) ||
      (RestrictedSidCount > 0 && SidsToRestrict == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TokenData t = token->snapshot();
  // All restrictions are applied to this copy. The source token is never changed, and an invalid
  // SID further down returns before any new token exists.
  TokenData r = duplicateData(t, t.type, t.level);
  for (DWORD i = 0; i < DisableSidCount; ++i) {
    if (!sidIsValid(SidsToDisable[i].Sid)) {
      SetLastError(ERROR_INVALID_SID);
      return FALSE;
    }
    SidBytes sid = sidCopy(SidsToDisable[i].Sid);
    for (auto& g : r.groups) {
      // The integrity label is kept in the group list too, and is skipped so that it cannot be
      // disabled like a group.
      if (g.sid == sid && !(g.attributes & SE_GROUP_INTEGRITY)) {
        // The group stays in the list but no longer counts for membership, only for deny entries.
        // Attributes 0x0F lose enabled, enabled by default and owner and gain deny-only, which
        // gives 0x11.
        g.attributes = (g.attributes & ~(SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER)) |
                       SE_GROUP_USE_FOR_DENY_ONLY;
      }
    }
    // A disabled group can no longer be the default owner.
    if (r.owner == sid && sid != r.user) r.owner = r.user;
  }
  std::vector<LUID_AND_ATTRIBUTES> privileges;
  for (const auto& p : r.privileges) {
    // The flag drops every privilege except the one whose LUID has low part 23. The loop below can
    // still drop that one if it is listed; listing a privilege the token lacks has no effect.
    bool drop = (Flags & DISABLE_MAX_PRIVILEGE) && p.Luid.LowPart != 23;
    for (DWORD i = 0; i < DeletePrivilegeCount && !drop; ++i) {
      drop = PrivilegesToDelete[i].Luid.LowPart == p.Luid.LowPart &&
             PrivilegesToDelete[i].Luid.HighPart == p.Luid.HighPart;
    }
    if (!drop) privileges.push_back(p);
  }
  r.privileges = privileges;
  for (DWORD i = 0; i < RestrictedSidCount; ++i) {
    if (!sidIsValid(SidsToRestrict[i].Sid)) {
      SetLastError(ERROR_INVALID_SID);
      return FALSE;
    }
    // The caller's attributes are not used; each SID is stored as enabled. Once the list is not
    // empty, isMember requires a SID to be found here as well as among the user and groups.
    r.restrictedSids.push_back(
        {sidCopy(SidsToRestrict[i].Sid), SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED});
  }
  // The new handle gets the rights of the source handle, so restricting a token does not widen
  // what the caller may do with it.
  return returnHandle(newToken(r), handleAccess(ExistingTokenHandle), NewTokenHandle);
}

BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember) {
  if (IsMember == nullptr || !sidIsValid(SidToCheck)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Token> token;
  if (TokenHandle == nullptr) {
    // This may be the primary process token, which is why the type test applies only to a token
    // passed by handle.
    token = effectiveToken();
  } else {
    token = tokenOf(TokenHandle, TOKEN_QUERY);
    if (!token) return FALSE;
    if (token->snapshot().type != TokenImpersonation) {
      SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
      return FALSE;
    }
  }
  *IsMember = token->snapshot().isMember(sidCopy(SidToCheck)) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI LogonUserW(LPCWSTR lpszUsername, LPCWSTR lpszDomain, LPCWSTR lpszPassword, DWORD dwLogonType,
                       DWORD dwLogonProvider, PHANDLE phToken) {
  if (lpszUsername == nullptr || phToken == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Building the token data can throw AccountError. It is turned into a last error here because an
  // exception must not leave a C interface.
  try {
    std::wstring user(lpszUsername, wideLength(lpszUsername));
    std::wstring domain = lpszDomain == nullptr ? L"" : std::wstring(lpszDomain, wideLength(lpszDomain));
    std::wstring password = lpszPassword == nullptr ? L"" : std::wstring(lpszPassword, wideLength(lpszPassword));
    AccountDb& db = AccountDb::instance();
    // The service accounts log on without a password, as services do.
    if (namesEqual(domain, ntAuthorityDomainName()) && dwLogonType == LOGON32_LOGON_SERVICE) {
      auto found = resolveName(domain + L"\\" + user);
      // Only S-1-5-19 and S-1-5-20, LOCAL SERVICE and NETWORK SERVICE, are accepted. SYSTEM and
      // all other names of that domain fail as a bad logon.
      if (found && (found->sid == makeSid(5, {19}) || found->sid == makeSid(5, {20}))) {
        return returnHandle(newToken(tokenDataForAccount(found->sid, dwLogonType)), TOKEN_ALL_ACCESS, phToken);
      }
      SetLastError(ERROR_LOGON_FAILURE);
      return FALSE;
    }
    // An empty domain, a dot and the computer name all mean the local account database; nothing
    // else is looked up.
    if (!domain.empty() && domain != L"." && !namesEqual(domain, db.computerName())) {
      SetLastError(ERROR_LOGON_FAILURE);
      return FALSE;
    }
    auto account = db.findByName(user);
    // Unknown names and names of groups give the same error as a wrong password, so the result
    // does not tell which one it was.
    if (!account || account->use != SidTypeUser) {
      SetLastError(ERROR_LOGON_FAILURE);
      return FALSE;
    }
    if (!account->hasPassword) {
      // Without a stored password only a blank one could match, and blank passwords are refused.
      SetLastError(password.empty() ? ERROR_ACCOUNT_RESTRICTION : ERROR_LOGON_FAILURE);
      return FALSE;
    }
    if (!db.checkPassword(account->rid, password)) {
      SetLastError(ERROR_LOGON_FAILURE);
      return FALSE;
    }
    // Tested after the password, so only a caller who gave the right one learns that the account
    // is disabled.
    if (account->flags & UF_ACCOUNTDISABLE) {
      SetLastError(ERROR_ACCOUNT_DISABLED);
      return FALSE;
    }
    return returnHandle(newToken(tokenDataForAccount(db.sidOf(*account), dwLogonType)), TOKEN_ALL_ACCESS, phToken);
  } catch (const AccountError& e) {
    SetLastError(e.code);
    return FALSE;
  }
}

BOOL WINAPI WinsimCreateAccountToken(PSID UserSid, TOKEN_TYPE TokenType,
                                     SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, PHANDLE TokenHandle) {
  if (!sidIsValid(UserSid) || TokenHandle == nullptr ||
      (TokenType != TokenPrimary && TokenType != TokenImpersonation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LUID createToken{2, 0};
  // Looks at the effective token, so an impersonating thread is judged by its impersonation token
  // and not by the process. The privilege must be enabled, not merely present.
  if (!effectiveToken()->snapshot().holdsPrivilege(createToken, true)) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  try {
    TokenData t = tokenDataForAccount(sidCopy(UserSid), LOGON32_LOGON_INTERACTIVE);
    // The level is used only for an impersonation token; for a primary one the argument has no
    // effect.
    if (TokenType == TokenImpersonation) {
      t.type = TokenImpersonation;
      t.level = ImpersonationLevel;
    }
    return returnHandle(newToken(t), TOKEN_ALL_ACCESS, TokenHandle);
  } catch (const AccountError& e) {
    // Reached when the SID is well formed but names no account that can log on; the code from the
    // exception becomes the last error.
    SetLastError(e.code);
    return FALSE;
  }
}
}

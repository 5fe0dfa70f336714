// Account names to SIDs and back over the well-known accounts and the account database, in the
// order Windows searches them (internal to winsim; the lookup API and the tokens build on it).
#pragma once

#include "accounts/sid.h"

#include <optional>
#include <string>

namespace winsim {

struct ResolvedAccount {
  SidBytes sid;
  std::wstring name;
  std::wstring domain;
  SID_NAME_USE use = SidTypeUnknown;
};

// A plain name (well-known accounts, then BUILTIN, then the account domain) or DOMAIN\NAME.
std::optional<ResolvedAccount> resolveName(const std::wstring& text);
std::optional<ResolvedAccount> resolveSid(const SidBytes& sid);
// An account given as a name or as an S-1-... string.
std::optional<ResolvedAccount> resolveAccountText(const std::wstring& text);

// Whether a system name of the lookup and Net functions names this machine (null, empty, the
// computer name, with or without a leading "\\").
bool isLocalSystemName(const wchar_t* systemName);
// The same check as an API function makes it: false with the last error set
// (RPC_S_SERVER_UNAVAILABLE for another machine) when the name is not this machine's.
bool checkLocalSystem(const wchar_t* systemName);

} // namespace winsim

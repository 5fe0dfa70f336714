// The accounts every Windows machine knows by their SIDs: well-known groups, NT AUTHORITY's
// accounts and the BUILTIN domain's aliases.
#pragma once

#include "accounts/sid.h"

#include <string>
#include <vector>

namespace winsim {

enum class WellKnownDomain { None, NtAuthority, Builtin };

struct WellKnownAccount {
  SidBytes sid;
  std::wstring name;
  WellKnownDomain domain;
  SID_NAME_USE use;
};

const std::wstring& builtinDomainName();     // "BUILTIN"
const std::wstring& ntAuthorityDomainName(); // "NT AUTHORITY"
const SidBytes& builtinDomainSid();          // S-1-5-32

// In the order Windows lists them; the BUILTIN aliases are the ones a new member server has.
const std::vector<WellKnownAccount>& wellKnownAccounts();
const WellKnownAccount* findWellKnown(const SidBytes& sid);
// By name; domain None matches only entries without a domain, the others their own domain.
const WellKnownAccount* findWellKnownByName(const std::wstring& name);

std::wstring wellKnownDomainName(WellKnownDomain domain);

} // namespace winsim

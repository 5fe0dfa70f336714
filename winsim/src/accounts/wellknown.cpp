// The accounts every Windows machine knows by their SIDs, with the names an English Windows gives.
#include "accounts/wellknown.h"

namespace winsim {

// Holds the fixed list of well-known SIDs with their English names, domains and account kinds, and
// finds entries in it by SID or by name. The names, the domain SID and the table are
// function-local statics, built on first use, not changed afterwards and kept until exit.
// References and entry pointers handed out therefore stay valid and must not be freed. An entry
// stores its domain as an enum value, which wellKnownDomainName turns into text for display or
// comparison.
const std::wstring& builtinDomainName() {
  static const std::wstring name = L"BUILTIN";
  return name;
}

const std::wstring& ntAuthorityDomainName() {
  static const std::wstring name = L"NT AUTHORITY";
  return name;
}

// Equal to the table's own BUILTIN row, and to what remains of an alias SID once its last
// sub-authority is dropped: S-1-5-32-544 becomes S-1-5-32.
const SidBytes& builtinDomainSid() {
  static const SidBytes sid = makeSid(5, {32});
  return sid;
}

// Returns by value because the default case has no stored string to refer to.
std::wstring wellKnownDomainName(WellKnownDomain domain) {
  switch (domain) {
    case WellKnownDomain::NtAuthority:
      return ntAuthorityDomainName();
    case WellKnownDomain::Builtin:
      return builtinDomainName();
    default:
      // None ends up here: an empty string means the account has no domain, so callers should not
      // put a backslash before its name.
      return std::wstring();
  }
}

const std::vector<WellKnownAccount>& wellKnownAccounts() {
  using D = WellKnownDomain;
  // A row gives the SID, bare name, domain and kind. {32, 544} under authority 5 is S-1-5-32-544,
  // shown in full as BUILTIN\Administrators. The BUILTIN domain has a row of its own, marked
  // SidTypeDomain rather than SidTypeAlias. The mandatory levels use authority 16 in steps of
  // 0x1000, so Medium, 0x2000, reads S-1-16-8192 as text. Both lookups return the first match, so
  // a new row must not repeat a SID or a name.
  static const std::vector<WellKnownAccount> table = {
      {makeSid(0, {0}), L"NULL SID", D::None, SidTypeWellKnownGroup},
      {makeSid(1, {0}), L"Everyone", D::None, SidTypeWellKnownGroup},
      {makeSid(2, {0}), L"LOCAL", D::None, SidTypeWellKnownGroup},
      {makeSid(2, {1}), L"CONSOLE LOGON", D::None, SidTypeWellKnownGroup},
      {makeSid(3, {0}), L"CREATOR OWNER", D::None, SidTypeWellKnownGroup},
      {makeSid(3, {1}), L"CREATOR GROUP", D::None, SidTypeWellKnownGroup},
      {makeSid(3, {2}), L"CREATOR OWNER SERVER", D::None, SidTypeWellKnownGroup},
      {makeSid(3, {3}), L"CREATOR GROUP SERVER", D::None, SidTypeWellKnownGroup},
      {makeSid(3, {4}), L"OWNER RIGHTS", D::None, SidTypeWellKnownGroup},
      {makeSid(5, {1}), L"DIALUP", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {2}), L"NETWORK", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {3}), L"BATCH", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {4}), L"INTERACTIVE", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {6}), L"SERVICE", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {7}), L"ANONYMOUS LOGON", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {8}), L"PROXY", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {9}), L"ENTERPRISE DOMAIN CONTROLLERS", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {10}), L"SELF", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {11}), L"Authenticated Users", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {12}), L"RESTRICTED", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {13}), L"TERMINAL SERVER USER", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {14}), L"REMOTE INTERACTIVE LOGON", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {15}), L"This Organization", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {17}), L"IUSR", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {18}), L"SYSTEM", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {19}), L"LOCAL SERVICE", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {20}), L"NETWORK SERVICE", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {64, 10}), L"NTLM Authentication", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {64, 14}), L"SChannel Authentication", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {64, 21}), L"Digest Authentication", D::NtAuthority, SidTypeWellKnownGroup},
      {makeSid(5, {32}), L"BUILTIN", D::Builtin, SidTypeDomain},
      {makeSid(5, {32, 544}), L"Administrators", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 545}), L"Users", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 546}), L"Guests", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 547}), L"Power Users", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 548}), L"Account Operators", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 549}), L"Server Operators", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 550}), L"Print Operators", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 551}), L"Backup Operators", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 552}), L"Replicator", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 554}), L"Pre-Windows 2000 Compatible Access", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 555}), L"Remote Desktop Users", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 556}), L"Network Configuration Operators", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 558}), L"Performance Monitor Users", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 559}), L"Performance Log Users", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 562}), L"Distributed COM Users", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 568}), L"IIS_IUSRS", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 569}), L"Cryptographic Operators", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 573}), L"Event Log Readers", D::Builtin, SidTypeAlias},
      {makeSid(5, {32, 574}), L"Certificate Service DCOM Access", D::Builtin, SidTypeAlias},
      {makeSid(16, {0x0000}), L"Untrusted Mandatory Level", D::None, SidTypeLabel},
      {makeSid(16, {0x1000}), L"Low Mandatory Level", D::None, SidTypeLabel},
      {makeSid(16, {0x2000}), L"Medium Mandatory Level", D::None, SidTypeLabel},
      {makeSid(16, {0x3000}), L"High Mandatory Level", D::None, SidTypeLabel},
      {makeSid(16, {0x4000}), L"System Mandatory Level", D::None, SidTypeLabel},
  };
  // CreateWellKnownSid does not read this table but one of its own, keyed by WELL_KNOWN_SID_TYPE.
  // A SID that both should know needs a row in each.
  return table;
}

// Returns null when the SID has no row, as for the accounts of a particular machine or domain,
// which callers must look up elsewhere.
const WellKnownAccount* findWellKnown(const SidBytes& sid) {
  for (const auto& a : wellKnownAccounts()) {
    // Compares the whole byte string, length included, so S-1-5-32 finds only the domain row and
    // not the aliases below it.
    if (a.sid == sid) return &a;
  }
  return nullptr;
}

// Returns null for an unknown name. The entry found carries its domain, so a caller that was given
// a domain as well can compare the two.
const WellKnownAccount* findWellKnownByName(const std::wstring& name) {
  for (const auto& a : wellKnownAccounts()) {
    // Case is ignored, so "everyone" finds Everyone. The bare name is expected: "BUILTIN\Users"
    // matches nothing because no row's name contains a domain part.
    if (namesEqual(a.name, name)) return &a;
  }
  return nullptr;
}

} // namespace winsim

// The two-letter SID aliases of SDDL.
#include "accounts/sddlalias.h"

#include "accounts/accountdb.h"

#include <vector>

namespace winsim {
namespace {

// Translates between SDDL's two-letter aliases and SIDs in both directions from a single table.
// Most entries hold a complete SID, but the accounts of the machine's own domain hold only a RID,
// since that domain's SID is known only from the account database. An empty SID marks such an
// entry, and both directions test for it before they use the RID.
struct Alias {
  const wchar_t* alias;
  SidBytes sid;    // empty for the account-domain aliases
  DWORD domainRid; // the RID in the account domain for those
};

// Built on the first call and shared afterwards, so callers may keep references to its entries.
const std::vector<Alias>& aliases() {
  static const std::vector<Alias> table = {
      {L"AN", makeSid(5, {7}), 0},        {L"AO", makeSid(5, {32, 548}), 0}, {L"AU", makeSid(5, {11}), 0},
      {L"BA", makeSid(5, {32, 544}), 0},  {L"BG", makeSid(5, {32, 546}), 0}, {L"BO", makeSid(5, {32, 551}), 0},
      {L"BU", makeSid(5, {32, 545}), 0},  {L"CG", makeSid(3, {1}), 0},       {L"CO", makeSid(3, {0}), 0},
      {L"ED", makeSid(5, {9}), 0},        {L"IU", makeSid(5, {4}), 0},       {L"IS", makeSid(5, {32, 568}), 0},
      {L"LS", makeSid(5, {19}), 0},       {L"NO", makeSid(5, {32, 556}), 0}, {L"NS", makeSid(5, {20}), 0},
      {L"NU", makeSid(5, {2}), 0},        {L"OW", makeSid(3, {4}), 0},       {L"PO", makeSid(5, {32, 550}), 0},
      {L"PS", makeSid(5, {10}), 0},       {L"PU", makeSid(5, {32, 547}), 0}, {L"RC", makeSid(5, {12}), 0},
      {L"RD", makeSid(5, {32, 555}), 0},  {L"RE", makeSid(5, {32, 552}), 0}, {L"RU", makeSid(5, {32, 554}), 0},
      {L"SO", makeSid(5, {32, 549}), 0},  {L"SU", makeSid(5, {6}), 0},       {L"SY", makeSid(5, {18}), 0},
      {L"WD", makeSid(1, {0}), 0},        {L"LW", makeSid(16, {0x1000}), 0}, {L"ME", makeSid(16, {0x2000}), 0},
      {L"HI", makeSid(16, {0x3000}), 0},  {L"SI", makeSid(16, {0x4000}), 0}, {L"LA", {}, DOMAIN_USER_RID_ADMIN},
      {L"LG", {}, DOMAIN_USER_RID_GUEST},
  };
  return table;
}

} // namespace

std::optional<SidBytes> sidFromSddlAlias(const std::wstring& alias) {
  for (const auto& a : aliases()) {
    // The comparison is exact: BA gives S-1-5-32-544, while ba gives nullopt.
    if (alias == a.alias) {
      if (!a.sid.empty()) return a.sid;
      return appendRid(AccountDb::instance().domainSid(), a.domainRid);
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> sddlAliasOf(const SidBytes& sid) {
  // Fixed SIDs are tried first, so the database is consulted only when none of them matches.
  for (const auto& a : aliases()) {
    if (!a.sid.empty() && a.sid == sid) return std::wstring(a.alias);
  }
  auto rid = AccountDb::instance().ridOf(sid);
  if (rid) {
    for (const auto& a : aliases()) {
      // The empty test is needed because entries with a fixed SID carry a RID of 0, which must not
      // match an account with that RID.
      if (a.sid.empty() && a.domainRid == *rid) return std::wstring(a.alias);
    }
  }
  return std::nullopt;
}

} // namespace winsim

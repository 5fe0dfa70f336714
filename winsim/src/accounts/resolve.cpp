// Account names to SIDs and back, in Windows' search order.
#include "accounts/resolve.h"

#include "accounts/accountdb.h"
#include "accounts/wellknown.h"
#include "core/text.h"

namespace winsim {
namespace {

// Resolves names and SIDs by consulting the table of well-known accounts and the machine's account
// database. Whichever source matches, the result has the same form, with the SID, the stored
// spelling of the name, the domain and the kind of account. Unknown input gives nullopt, while
// database failures travel up as AccountError. Only checkLocalSystem turns that exception into a
// last error; callers of the other functions must catch it themselves.
ResolvedAccount fromWellKnown(const WellKnownAccount& a) {
  return ResolvedAccount{a.sid, a.name, wellKnownDomainName(a.domain), a.use};
}

std::optional<ResolvedAccount> fromLocal(AccountDb& db, const std::wstring& name) {
  // The computer name is tested before the accounts, so it yields the domain itself even if an
  // account has the same name.
  if (namesEqual(name, db.computerName())) {
    return ResolvedAccount{db.domainSid(), db.computerName(), db.computerName(), SidTypeDomain};
  }
  auto account = db.findByName(name);
  if (!account) return std::nullopt;
  return ResolvedAccount{db.sidOf(*account), account->name, db.computerName(), account->use};
}

} // namespace

std::optional<ResolvedAccount> resolveName(const std::wstring& text) {
  AccountDb& db = AccountDb::instance();
  std::size_t slash = text.find(L'\\');
  if (slash != std::wstring::npos) {
    std::wstring domain = text.substr(0, slash);
    std::wstring name = text.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    if (namesEqual(domain, db.computerName())) return fromLocal(db, name);
    WellKnownDomain kind;
    if (domain.empty()) {
      // A leading backslash with nothing before it selects the well-known accounts that have no
      // domain, so \Everyone is looked up among those.
      kind = WellKnownDomain::None;
    } else if (namesEqual(domain, ntAuthorityDomainName())) {
      kind = WellKnownDomain::NtAuthority;
    } else if (namesEqual(domain, builtinDomainName())) {
      kind = WellKnownDomain::Builtin;
    } else {
      return std::nullopt;
    }
    for (const auto& a : wellKnownAccounts()) {
      // Domain entries are skipped here, because a qualified name asks for an account inside the
      // domain. The search without a domain does accept them.
      if (a.domain == kind && a.use != SidTypeDomain && namesEqual(a.name, name)) return fromWellKnown(a);
    }
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // A name without a domain: the well-known accounts, then the BUILTIN domain, then the account domain.
  for (const auto& a : wellKnownAccounts()) {
    if (a.domain != WellKnownDomain::Builtin && namesEqual(a.name, text)) return fromWellKnown(a);
  }
  for (const auto& a : wellKnownAccounts()) {
    if (a.domain == WellKnownDomain::Builtin && namesEqual(a.name, text)) return fromWellKnown(a);
  }
  return fromLocal(db, text);
}

std::optional<ResolvedAccount> resolveSid(const SidBytes& sid) {
  // The table comes first, so well-known SIDs resolve without opening the database.
  if (const WellKnownAccount* a = findWellKnown(sid)) return fromWellKnown(*a);
  // Logon session SIDs S-1-5-5-X-Y.
  if (sidAuthority(sid) == 5 && sidSubCount(sid) == 3 && sidSub(sid, 0) == SECURITY_LOGON_IDS_RID) {
    // The name is composed from the last two subauthorities: S-1-5-5-0-1234 becomes
    // LogonSessionId_0_1234.
    std::wstring name = L"LogonSessionId_" + std::to_wstring(sidSub(sid, 1)) + L"_" + std::to_wstring(sidSub(sid, 2));
    return ResolvedAccount{sid, name, ntAuthorityDomainName(), SidTypeWellKnownGroup};
  }
  AccountDb& db = AccountDb::instance();
  if (sid == db.domainSid()) return ResolvedAccount{sid, db.computerName(), db.computerName(), SidTypeDomain};
  if (auto rid = db.ridOf(sid)) {
    // A SID of this domain whose RID has no account, such as a deleted user's, falls through to
    // nullopt.
    if (auto account = db.findByRid(*rid)) {
      return ResolvedAccount{sid, account->name, db.computerName(), account->use};
    }
  }
  return std::nullopt;
}

std::optional<ResolvedAccount> resolveAccountText(const std::wstring& text) {
  // Text that starts with S- is taken as a SID and never retried as a name, so an account called
  // S-Team is not found this way.
  if (text.size() > 2 && (text[0] == L'S' || text[0] == L's') && text[1] == L'-') {
    auto sid = sidFromString(text);
    if (!sid) return std::nullopt;
    auto resolved = resolveSid(*sid);
    if (resolved) return resolved;
    return std::nullopt;
  }
  return resolveName(text);
}

bool isLocalSystemName(const wchar_t* systemName) {
  if (systemName == nullptr || systemName[0] == 0) return true;
  std::wstring name(systemName, wideLength(systemName));
  // Drops the leading backslashes, so \\PC compares as PC.
  if (name.size() > 2 && name[0] == L'\\' && name[1] == L'\\') name = name.substr(2);
  return namesEqual(name, AccountDb::instance().computerName());
}

bool checkLocalSystem(const wchar_t* systemName) {
  try {
    if (isLocalSystemName(systemName)) return true;
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
  } catch (const AccountError& e) {
    SetLastError(e.code);
  }
  return false;
}

} // namespace winsim

// VAccount, the account resolver stack and the token queries over the system's own accounts
// (BUILTIN, NT AUTHORITY, the well-known groups); runs under Wine too.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/runtime/runtimeerrors.h"
#include "base/security/accountresolverstack.h"
#include "base/security/tokens.h"
#include "base/security/vaccount.h"
#include "base/security/vsid.h"

namespace {

// A resolver that knows one account and counts what it is asked.
class OneAccountResolver : public AccountResolver {
public:
  // The destroyed counter may be null when a test does not count destructions. Otherwise it must
  // outlive the resolver, because the destructor writes to it.
  OneAccountResolver(std::wstring domain, std::wstring name, const wchar_t* sid, int* destroyed)
      : m_domain(std::move(domain)), m_name(std::move(name)), m_destroyed(destroyed) {
    // The conversion allocates the SID with LocalAlloc, which is why the destructor releases it
    // with LocalFree.
    ConvertStringSidToSidW(sid, reinterpret_cast<PSID*>(&m_sid));
  }
  ~OneAccountResolver() override {
    LocalFree(m_sid);
    if (m_destroyed != nullptr) ++*m_destroyed;
  }
  // The query is counted before the SIDs are compared, so a miss counts too. The test of the empty
  // system domain relies on this: it asks about SIDs this resolver does not know.
  bool lookupName(const SID* sid, int, std::wstring& domain, std::wstring& name) override {
    ++nameQueries;
    if (!EqualSid(const_cast<SID*>(sid), m_sid)) return false;
    domain = m_domain;
    name = m_name;
    return true;
  }
  // Matching is exact, including case. The caller receives the resolver's own pointer: it is valid
  // while the resolver lives and must not be freed, since the destructor frees it.
  bool lookupSid(const std::wstring& domain, const std::wstring& name, int, SID** sid) override {
    if (domain != m_domain || name != m_name) return false;
    *sid = m_sid;
    return true;
  }
  // Counts the reports of accounts that were found elsewhere; the arguments are ignored.
  void add(const SID*, const std::wstring&, const std::wstring&) override { ++added; }
  void rename(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {}
  void update(const SID*, const std::wstring&, const std::wstring&) override {}
  int added = 0;
  int nameQueries = 0;

private:
  std::wstring m_domain, m_name;
  SID* m_sid = nullptr;
  int* m_destroyed;
};

// Closes the token handle at the end of the scope, also when a failed ASSERT returns from the test
// early. A handle that was never opened stays null and is skipped.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr) CloseHandle(h);
  }
};

} // namespace

TEST(QualifiedNames, DomainAndNameParts) {
  EXPECT_EQ(L"", domainPart(L"alice"));
  EXPECT_EQ(L"alice", namePart(L"alice"));
  // The split is at the first backslash, so further ones stay in the name: A\B\C gives A and B\C.
  EXPECT_EQ(L"A", domainPart(L"A\\B\\C"));
  EXPECT_EQ(L"B\\C", namePart(L"A\\B\\C"));
  // An empty domain adds no backslash here, unlike VAccount::toString, which prints \Everyone for
  // an account with an empty domain.
  EXPECT_EQ(L"alice", joinQualifiedName(L"", L"alice"));
  EXPECT_EQ(L"DOM\\alice", joinQualifiedName(L"DOM", L"alice"));
}

TEST(VAccountLookup, PlainNamesFallBackToBuiltinThenNtAuthority) {
  VAccount administrators(nullptr, L"Administrators");
  EXPECT_EQ(L"S-1-5-32-544", administrators.stringSid());
  EXPECT_EQ(builtinDomainName(), administrators.domain());
  EXPECT_EQ(L"Administrators", administrators.name());
  VAccount system(nullptr, L"SYSTEM");
  EXPECT_EQ(L"S-1-5-18", system.stringSid());
  EXPECT_EQ(ntAuthorityDomainName(), system.domain());
  // A given domain replaces only the local one: BUILTIN is still searched after it.
  VAccount users(L"NoSuchDomainHere", L"Users");
  EXPECT_EQ(L"S-1-5-32-545", users.stringSid());
}

TEST(VAccountLookup, UnknownNamesAndNamesWithADomainPart) {
  VAccount account;
  // This failure comes back as false and leaves the object empty with an unknown type, while the
  // constructor below throws for the same name.
  EXPECT_FALSE(account.lookup(nullptr, L"NoSuchAccount77", false));
  EXPECT_TRUE(account.empty());
  EXPECT_EQ(SidTypeUnknown, account.type());
  try {
    VAccount missing(nullptr, L"NoSuchAccount77");
    FAIL() << "looked up an unknown name";
  } catch (const RunTime::NoneMappedException& e) {
    // A find result of 0 means the text starts this way. What follows the code 1332
    // (ERROR_NONE_MAPPED) is left open, as system message texts differ between installations.
    EXPECT_EQ(0, std::string(e.what()).find("Unable to lookup SID for name NoSuchAccount77: (1332) "));
  }
  // lookup is for plain names: BUILTIN\Administrators is searched as DOMAIN\BUILTIN\Administrators.
  EXPECT_FALSE(account.lookup(nullptr, L"BUILTIN\\Administrators", false));
  EXPECT_EQ(L"S-1-5-32-544", VAccount::fromQualifiedName(L"BUILTIN\\Administrators").stringSid());
  // The text of a SID is accepted in place of a name. With a backslash inside, as in the next
  // check, it no longer counts as one and ends as an account that is not found.
  EXPECT_EQ(L"S-1-5-32-544", VAccount::fromQualifiedName(L"S-1-5-32-544").stringSid());
  EXPECT_THROW(VAccount::fromQualifiedName(L"S-1-5-32\\544"), RunTime::NoneMappedException);
}

TEST(VAccountText, EveryoneHasAnEmptyDomainAndUnmappedSidsPrintAsSids) {
  VAccount everyone = everyoneSid();
  EXPECT_EQ(L"\\Everyone", everyone.toString());
  EXPECT_EQ(L"", everyone.domain());
  VAccount unmapped;
  // The SID is well formed but belongs to no account. The checks show the difference between the
  // two readers: toString falls back to the SID's text, while name raises an exception.
  unmapped.setStringSid(L"S-1-5-21-1-2-3-1001");
  EXPECT_FALSE(isSidMapped(unmapped));
  EXPECT_EQ(L"S-1-5-21-1-2-3-1001", unmapped.toString());
  EXPECT_THROW(unmapped.name(), RunTime::NoneMappedException);
  // Text that cannot be parsed as a SID is an error in itself, even on an object that already
  // holds a valid one.
  EXPECT_THROW(unmapped.setStringSid(L"S-1-x"), std::runtime_error);
}

TEST(VAccountText, CopiesKeepTheSidAndLookTheNameUpAgain) {
  VAccount system = systemSid();
  // The expected text is put together from what the system reports for domain and name, not from a
  // literal.
  EXPECT_EQ(ntAuthorityDomainName() + L"\\" + system.name(), system.toString());
  VAccount copy(system);
  EXPECT_TRUE(EqualSid(copy.psid(), system.psid()));
  EXPECT_EQ(system.name(), copy.name());
}

TEST(WellKnownAccounts, FactoriesBuildTheirSids) {
  struct Case {
    VAccount (*factory)();
    const wchar_t* sid;
  };
  // The table holds plain function pointers, so a factory added here must take no arguments and
  // return a VAccount by value.
  const Case cases[] = {{nullSid, L"S-1-0-0"},
                        {everyoneSid, L"S-1-1-0"},
                        {creatorOwnerSid, L"S-1-3-0"},
                        {creatorGroupSid, L"S-1-3-1"},
                        {interactiveSid, L"S-1-5-4"},
                        {authenticatedUserSid, L"S-1-5-11"},
                        {systemSid, L"S-1-5-18"},
                        {localServiceSid, L"S-1-5-19"},
                        {networkServiceSid, L"S-1-5-20"},
                        {administratorsSid, L"S-1-5-32-544"},
                        {usersSid, L"S-1-5-32-545"},
                        {remoteDesktopUsersSid, L"S-1-5-32-555"}};
  for (const auto& c : cases) EXPECT_EQ(c.sid, c.factory().stringSid());
}

TEST(AccountResolvers, NestedScopesAnswerInTurnAndAreDestroyedAtTheirEnd) {
  int destroyed = 0;
  VAccount unmapped;
  // Both resolvers below know this same SID under different names, so the name that comes back
  // tells which of them answered.
  unmapped.setStringSid(L"S-1-5-21-7-8-9-1234");
  {
    // The scope takes ownership of the resolver: the test never deletes it, and the destroyed
    // counter proves that the scope does.
    AccountResolverStack outer(new OneAccountResolver(L"OUTER", L"one", L"S-1-5-21-7-8-9-1234", &destroyed));
    // The name is asked of a temporary copy, because a copy looks its name up afresh. Asking
    // unmapped itself could leave a name in it that would hide the later answers.
    EXPECT_EQ(L"one", VAccount(unmapped).name());
    {
      AccountResolverStack inner(new OneAccountResolver(L"INNER", L"two", L"S-1-5-21-7-8-9-1234", &destroyed));
      VAccount copy(unmapped);
      EXPECT_EQ(L"two", copy.name());
      EXPECT_EQ(L"INNER", copy.domain());
      // The opposite direction, from name to SID. The domain INNER exists in the inner resolver
      // alone, so the SID must come from there.
      VAccount byName(L"INNER", L"two");
      EXPECT_EQ(L"S-1-5-21-7-8-9-1234", byName.stringSid());
    }
    // One destruction at this point shows that the inner scope deleted its own resolver and left
    // the outer one in place, which then answers again.
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(L"one", VAccount(unmapped).name());
  }
  EXPECT_EQ(2, destroyed);
  // With both resolvers gone the SID is unknown again, so nothing they answered has been kept
  // beyond their scopes.
  EXPECT_THROW(VAccount(unmapped).name(), RunTime::NoneMappedException);
}

TEST(AccountResolvers, SystemLookupsAreReportedToTheResolver) {
  // The raw pointer is kept to read the counter and is valid until scope ends.
  auto* resolver = new OneAccountResolver(L"X", L"y", L"S-1-5-21-7-8-9-1", nullptr);
  AccountResolverStack scope(resolver);
  VAccount administrators(nullptr, L"Administrators");
  // The resolver does not know Administrators, so the system answers, and that one successful
  // lookup is reported through add.
  EXPECT_EQ(1, resolver->added);
}

TEST(TokenQueries, AdministratorOfTheProcessAndItsSids) {
  // This holds only if the tests run with administrator rights.
  EXPECT_TRUE(isProcessAdministrator());
  auto sids = tokenSids();
  ASSERT_GE(sids.size(), 2u);
  TokenAccount user;
  user.setTokenUser(GetCurrentProcess());
  // The token's user comes first in the list and its groups follow, which is why the size checked
  // below is the group count plus one.
  EXPECT_TRUE(EqualSid(user.psid(), sids[0].psid()));
  bool sawEveryone = false;
  for (auto& s : sids) sawEveryone = sawEveryone || s.stringSid() == L"S-1-1-0";
  EXPECT_TRUE(sawEveryone);
  // The group list of an administrator's token does not fit 256 bytes: it is read after one regrowth.
  TOKEN_GROUPS* groups = tokenGroups(GetCurrentProcess());
  EXPECT_EQ(sids.size(), groups->GroupCount + 1u);
  // The group list is a malloc block that belongs to the caller.
  std::free(groups);
}

TEST(TokenQueries, DenyOnlyAdministratorsAndAnImpersonatingThreadAreNoAdministrators) {
  Handle primary, filtered, impersonation;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &primary.h));
  VAccount administrators = administratorsSid();
  // A SID passed to CreateRestrictedToken as one to disable stays in the new token but becomes
  // deny-only: it can still refuse access and no longer grants any.
  SID_AND_ATTRIBUTES disable{administrators.psid(), 0};
  ASSERT_TRUE(CreateRestrictedToken(primary.h, 0, 1, &disable, 0, nullptr, 0, nullptr, &filtered.h));
  // SetThreadToken needs an impersonation token, and restricting a primary token yields another
  // primary one, so it is duplicated first.
  ASSERT_TRUE(DuplicateToken(filtered.h, SecurityImpersonation, &impersonation.h));
  ASSERT_TRUE(SetThreadToken(nullptr, impersonation.h));
  // An EXPECT and not an ASSERT: returning from the test here would leave the thread impersonating
  // during the tests that follow.
  EXPECT_FALSE(isProcessAdministrator());
  ASSERT_TRUE(RevertToSelf());
  EXPECT_TRUE(isProcessAdministrator());
}

TEST(TokenPrivileges, HeldDisabledUnknownAndMissingPrivileges) {
  // The privilege is reported before enablePrivilege has been called, so hasPrivilege tells
  // whether the token holds it, not whether it is switched on.
  EXPECT_TRUE(hasPrivilege(L"SeBackupPrivilege"));
  enablePrivilege(L"SeBackupPrivilege");
  EXPECT_TRUE(hasPrivilege(L"SeBackupPrivilege"));
  try {
    hasPrivilege(L"SeNoSuchPrivilege");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(0, std::string(e.what()).find("The privilege (SeNoSuchPrivilege) is not found: (1313) "));
  }
  try {
    enablePrivilege(L"SeNoSuchPrivilege");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(0, std::string(e.what()).find("Unable to find privilege (SeNoSuchPrivilege): (1313) "));
  }
  // A privilege the token lacks: the thread impersonates a token without it.
  Handle primary, restricted, impersonation;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &primary.h));
  LUID_AND_ATTRIBUTES drop{};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &drop.Luid));
  // The privilege is removed from the new token, not just disabled, so it cannot be enabled again
  // there.
  ASSERT_TRUE(CreateRestrictedToken(primary.h, 0, 0, nullptr, 1, &drop, 0, nullptr, &restricted.h));
  ASSERT_TRUE(DuplicateTokenEx(restricted.h, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenImpersonation,
                               &impersonation.h));
  ASSERT_TRUE(SetThreadToken(nullptr, impersonation.h));
  EXPECT_FALSE(hasPrivilege(L"SeRestorePrivilege"));
  try {
    enablePrivilege(L"SeRestorePrivilege");
    // ADD_FAILURE lets the test go on, where FAIL would return and skip RevertToSelf below.
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // 1300 is ERROR_NOT_ALL_ASSIGNED. AdjustTokenPrivileges returns success in this case and
    // reports the missing privilege through GetLastError alone, so enablePrivilege has to check
    // that as well.
    EXPECT_EQ(0, std::string(e.what()).find("Unable to adjust privilege (SeRestorePrivilege): (1300) "));
  }
  RevertToSelf();
}

TEST(VSIDHolder, EveryoneAndItsCopy) {
  VSID everyone = VSID::everyone();
  ASSERT_TRUE(IsValidSid(everyone.sid()));
  VSID copy(everyone);
  // Different addresses with equal contents show that the copy has a block of its own. An empty
  // holder, checked below, copies to null.
  ASSERT_NE(everyone.sid(), copy.sid());
  EXPECT_TRUE(EqualSid(everyone.sid(), copy.sid()));
  VSID empty;
  VSID emptyCopy(empty);
  EXPECT_EQ(nullptr, emptyCopy.sid());
}

TEST(AccountResolvers, AnEmptySystemDomainIsLookedUpAgainEachTimeItIsAskedFor) {
  auto* resolver = new OneAccountResolver(L"X", L"y", L"S-1-5-21-7-8-9-1", nullptr);
  AccountResolverStack scope(resolver);
  VAccount everyone = everyoneSid();
  EXPECT_EQ(L"", everyone.domain());
  EXPECT_EQ(L"", everyone.domain());
  // Two calls of domain cost two queries, because an empty result cannot be told from a domain
  // that was not looked up yet.
  EXPECT_EQ(2, resolver->nameQueries);
  VAccount system = systemSid();
  system.domain();
  system.domain();
  // The domain of SYSTEM is not empty, so the second call is answered from the stored value: 2 + 1
  // = 3 queries.
  EXPECT_EQ(3, resolver->nameQueries);
}

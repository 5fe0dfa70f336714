// SIDs, account lookups of the well-known and BUILTIN accounts, the computer name and the
// account domain's modals, written from the Windows documentation (also run under Wine).
#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks SID handling, account lookups in both directions and the account domain through the
// public Windows API, without adding accounts. sidText and sidFromText convert between binary SIDs
// and their string form, so that results are compared as readable text and the system's
// allocations are freed inside the helpers. Much of the rest concerns the in/out size arguments: a
// call that finds the buffer too small stores the size needed, terminator included, while a
// successful lookup stores the length without it. Sizes are therefore set anew before a variable
// is used for another lookup.
std::wstring sidText(PSID sid) {
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(sid, &text));
  std::wstring out = text == nullptr ? L"" : text;
  LocalFree(text);
  return out;
}

// Copies the SID into a vector so that the system's block can be freed at once. The text may be an
// S-1 string or a two-letter SDDL alias. A failed conversion gives an empty vector, whose data()
// must not be used as a SID.
std::vector<BYTE> sidFromText(const wchar_t* text) {
  PSID sid = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(text, &sid)) << GetLastError();
  if (sid == nullptr) return {};
  std::vector<BYTE> out(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
  LocalFree(sid);
  return out;
}

} // namespace

TEST(Sids, AllocatedSidHasItsPartsAndStringForm) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  ASSERT_TRUE(
      AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid));
  EXPECT_TRUE(IsValidSid(sid));
  // A SID takes 8 bytes plus 4 for each sub-authority: 8 + 2 * 4 = 16.
  EXPECT_EQ(16u, GetLengthSid(sid));
  EXPECT_EQ(16u, GetSidLengthRequired(2));
  EXPECT_EQ(2, *GetSidSubAuthorityCount(sid));
  EXPECT_EQ(544u, *GetSidSubAuthority(sid, 1));
  // The authority is six bytes with the most significant first, so the value 5 sits in the last
  // one.
  EXPECT_EQ(5, GetSidIdentifierAuthority(sid)->Value[5]);
  EXPECT_EQ(L"S-1-5-32-544", sidText(sid));

  // Twelve bytes hold a SID with one sub-authority; this one has two and needs 16.
  BYTE small[12];
  EXPECT_FALSE(CopySid(sizeof small, small, sid));
  BYTE copy[SECURITY_MAX_SID_SIZE];
  ASSERT_TRUE(CopySid(sizeof copy, copy, sid));
  EXPECT_TRUE(EqualSid(copy, sid));
  *GetSidSubAuthority(copy, 1) = 545;
  // The copy now ends in 545 instead of 544. EqualSid compares the whole SID, EqualPrefixSid
  // leaves out the last sub-authority.
  EXPECT_FALSE(EqualSid(copy, sid));
  EXPECT_TRUE(EqualPrefixSid(copy, sid));
  // A SID from AllocateAndInitializeSid is released with FreeSid, not with LocalFree as the
  // converted ones are.
  FreeSid(sid);
}

TEST(Sids, StringFormsAndSddlAliases) {
  struct Case {
    const wchar_t* text;
    const wchar_t* canonical;
  };
  const Case cases[] = {
      {L"BA", L"S-1-5-32-544"},
      {L"SY", L"S-1-5-18"},
      {L"WD", L"S-1-1-0"},
      {L"AU", L"S-1-5-11"},
      {L"BU", L"S-1-5-32-545"},
      {L"CO", L"S-1-3-0"},
      {L"NS", L"S-1-5-20"},
      {L"LS", L"S-1-5-19"},
      {L"S-1-5-21-1-2-3-1001", L"S-1-5-21-1-2-3-1001"},
      {L"S-1-0-0", L"S-1-0-0"},
      {L"S-1-16-12288", L"S-1-16-12288"},
  };
  for (const auto& c : cases) {
    auto sid = sidFromText(c.text);
    // This must stop the test, since the next line reads the SID through data().
    ASSERT_FALSE(sid.empty()) << c.text;
    EXPECT_EQ(c.canonical, sidText(sid.data())) << c.text;
  }
  // Among these, S-1 stops before the authority, S-1-5- ends in a dash with no number, and QQ has
  // the length of an alias but is none.
  for (const wchar_t* bad : {L"", L"X-1-5", L"S-1-5-", L"S-1-5-abc", L"S-1", L"QQ"}) {
    PSID sid = nullptr;
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSidToSidW(bad, &sid)) << bad;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SID), GetLastError()) << bad;
  }
}

TEST(Sids, CreateWellKnownSidReportsTheSizeItNeeds) {
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, nullptr, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(16u, size);
  BYTE sid[SECURITY_MAX_SID_SIZE];
  // size is both input and output: it goes in as the capacity and comes back as the SID's size, so
  // it is set again before each call.
  size = sizeof sid;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size));
  EXPECT_EQ(L"S-1-5-32-544", sidText(sid));
  size = sizeof sid;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size));
  EXPECT_EQ(L"S-1-5-18", sidText(sid));
  size = sizeof sid;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, sid, &size));
  EXPECT_EQ(L"S-1-1-0", sidText(sid));
}

// The table covers names in another case (users), names qualified by their domain, and accounts
// such as Everyone whose domain is the empty string.
TEST(AccountLookup, NamesOfTheWellKnownAndBuiltinAccounts) {
  struct Case {
    const wchar_t* name;
    const wchar_t* sid;
    const wchar_t* domain;
    SID_NAME_USE use;
  };
  const Case cases[] = {
      {L"Administrators", L"S-1-5-32-544", L"BUILTIN", SidTypeAlias},
      {L"users", L"S-1-5-32-545", L"BUILTIN", SidTypeAlias},
      {L"BUILTIN\\Guests", L"S-1-5-32-546", L"BUILTIN", SidTypeAlias},
      {L"SYSTEM", L"S-1-5-18", L"NT AUTHORITY", SidTypeWellKnownGroup},
      {L"NT AUTHORITY\\NETWORK SERVICE", L"S-1-5-20", L"NT AUTHORITY", SidTypeWellKnownGroup},
      {L"Authenticated Users", L"S-1-5-11", L"NT AUTHORITY", SidTypeWellKnownGroup},
      {L"Everyone", L"S-1-1-0", L"", SidTypeWellKnownGroup},
      {L"CREATOR OWNER", L"S-1-3-0", L"", SidTypeWellKnownGroup},
  };
  for (const auto& c : cases) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    wchar_t domain[64];
    DWORD domainSize = 64;
    SID_NAME_USE use = SidTypeUnknown;
    ASSERT_TRUE(LookupAccountNameW(nullptr, c.name, sid, &sidSize, domain, &domainSize, &use))
        << c.name << " " << GetLastError();
    EXPECT_EQ(c.sid, sidText(sid)) << c.name;
    EXPECT_EQ(std::wstring(c.domain), domain) << c.name;
    // On success the count leaves out the terminator, 7 for BUILTIN.
    EXPECT_EQ(std::wstring(c.domain).size(), domainSize) << c.name;
    EXPECT_EQ(c.use, use) << c.name;
  }
}

TEST(AccountLookup, NameLookupReportsTheBufferSizesItNeeds) {
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  SetLastError(0);
  EXPECT_FALSE(LookupAccountNameW(nullptr, L"Administrators", nullptr, &sidSize, nullptr, &domainSize, &use));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(16u, sidSize);
  EXPECT_EQ(8u, domainSize); // "BUILTIN" and its terminator

  BYTE sid[SECURITY_MAX_SID_SIZE];
  // Both buffers are now large enough, so the failure can only come from the name.
  sidSize = sizeof sid;
  wchar_t domain[16];
  domainSize = 16;
  SetLastError(0);
  EXPECT_FALSE(LookupAccountNameW(nullptr, L"NoSuchAccountAnywhere42", sid, &sidSize, domain, &domainSize, &use));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NONE_MAPPED), GetLastError());
}

TEST(AccountLookup, SidLookupNamesTheAccountAndItsDomain) {
  auto system = sidFromText(L"S-1-5-18");
  wchar_t name[64], domain[64];
  DWORD nameSize = 64, domainSize = 64;
  SID_NAME_USE use;
  ASSERT_TRUE(LookupAccountSidW(nullptr, system.data(), name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(std::wstring(L"SYSTEM"), name);
  EXPECT_EQ(std::wstring(L"NT AUTHORITY"), domain);
  // SYSTEM has 6 characters and NT AUTHORITY 12, terminators not counted.
  EXPECT_EQ(6u, nameSize);
  EXPECT_EQ(12u, domainSize);

  auto admins = sidFromText(L"S-1-5-32-544");
  // The first lookup left 6 and 12 in the counts. Passed on as capacities, 6 would be too small
  // for the 14 characters of Administrators.
  nameSize = 64, domainSize = 64;
  ASSERT_TRUE(LookupAccountSidW(nullptr, admins.data(), name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(std::wstring(L"Administrators"), name);
  EXPECT_EQ(std::wstring(L"BUILTIN"), domain);
  EXPECT_EQ(SidTypeAlias, use);
}

TEST(AccountLookup, SidLookupBufferRulesAndUnmappedSids) {
  auto everyone = sidFromText(L"S-1-1-0");
  wchar_t name[64], domain[64];
  // Everyone needs 9 characters with its terminator, so 3 is too few, and a domain size of 0
  // leaves no room for even an empty string.
  DWORD nameSize = 3, domainSize = 0;
  SID_NAME_USE use;
  SetLastError(0);
  EXPECT_FALSE(LookupAccountSidW(nullptr, everyone.data(), name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  nameSize = 64, domainSize = 64;
  ASSERT_TRUE(LookupAccountSidW(nullptr, everyone.data(), name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(std::wstring(L"Everyone"), name);
  EXPECT_EQ(std::wstring(L""), domain);
  EXPECT_EQ(0u, domainSize);

  // A well-formed SID of a domain this machine does not know: the conversion works and only the
  // lookup fails.
  auto unknown = sidFromText(L"S-1-5-21-1-2-3-1001");
  nameSize = 64, domainSize = 64;
  SetLastError(0);
  EXPECT_FALSE(LookupAccountSidW(nullptr, unknown.data(), name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NONE_MAPPED), GetLastError());
}

TEST(AccountDomain, ComputerNameAndModalsNameTheAccountDomain) {
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(GetComputerNameW(nullptr, &size));
  // GetComputerNameW reports a short buffer as ERROR_BUFFER_OVERFLOW, unlike the account lookups
  // with their ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetLastError());
  // The size includes the terminator, so more than 1 means that the name is not empty.
  ASSERT_GT(size, 1u);
  std::vector<wchar_t> name(size);
  ASSERT_TRUE(GetComputerNameW(name.data(), &size));
  EXPECT_EQ(size, std::wstring(name.data()).size());

  LPBYTE buffer = nullptr;
  // Level 2 returns the account domain's name and SID in one block. The structure's pointers lead
  // into that block, so it is freed only after the last use of the SID.
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserModalsGet(nullptr, 2, &buffer));
  auto* info = reinterpret_cast<USER_MODALS_INFO_2*>(buffer);
  EXPECT_EQ(std::wstring(name.data()), info->usrmod2_domain_name);
  ASSERT_TRUE(IsValidSid(info->usrmod2_domain_id));
  // A domain SID is 21 followed by three numbers; an account in the domain adds its RID as a fifth
  // part.
  EXPECT_EQ(4, *GetSidSubAuthorityCount(info->usrmod2_domain_id));
  EXPECT_EQ(21u, *GetSidSubAuthority(info->usrmod2_domain_id, 0));
  // The domain SID itself names the domain.
  wchar_t account[64], domain[64];
  DWORD accountSize = 64, domainSize = 64;
  SID_NAME_USE use;
  ASSERT_TRUE(LookupAccountSidW(nullptr, info->usrmod2_domain_id, account, &accountSize, domain, &domainSize, &use));
  EXPECT_EQ(SidTypeDomain, use);
  EXPECT_EQ(static_cast<DWORD>(NERR_Success), NetApiBufferFree(buffer));
}

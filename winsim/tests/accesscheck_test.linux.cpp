// The access check on hand-made tokens: group attributes, the owner's implicit rights and OWNER
// RIGHTS, the ownership and security privileges, MAXIMUM_ALLOWED and restricting SIDs.
#include <windows.h>
#include <sddl.h>

#include "security/accesscheck.h"

#include <gtest/gtest.h>

#include <string>

using winsim::makeSid;
using winsim::TokenData;
using winsim::TokenGroup;

namespace {

// Runs winsim's internal access check on token data built by hand, which lets a test choose group
// attributes, privileges and restricting SIDs one by one. A token starts in baseToken, is altered
// by the test that holds it, and goes with an SDDL text and a desired mask into run, which returns
// the error code and the granted mask. Several tests are tables of such calls, while one goes
// through the public AccessCheck with a thread token. No token or descriptor is shared between
// tests.
const DWORD kEnabled = SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY;

// User S-1-5-21-9-9-9-1000 with Everyone enabled, Administrators deny-only and Users disabled.
TokenData baseToken() {
  TokenData t;
  t.user = makeSid(5, {21, 9, 9, 9, 1000});
  // makeSid takes the authority and then the sub-authorities, so (5, {32, 544}) is S-1-5-32-544.
  // The attributes 0 of the last group mean neither enabled nor deny-only.
  t.groups = {
      {makeSid(1, {0}), kEnabled}, {makeSid(5, {32, 544}), SE_GROUP_USE_FOR_DENY_ONLY}, {makeSid(5, {32, 545}), 0}};
  t.type = TokenImpersonation;
  t.level = SecurityImpersonation;
  return t;
}

// A privilege that is held but disabled is an entry with attributes 0, which differs from having
// no entry. ASSERT_TRUE leaves only this helper when it fails, not the calling test.
void addPrivilege(TokenData& t, const wchar_t* name, bool enabled) {
  LUID luid{};
  ASSERT_TRUE(winsim::privilegeLuid(name, luid));
  t.privileges.push_back({luid, enabled ? static_cast<DWORD>(SE_PRIVILEGE_ENABLED) : 0u});
}

// rc is a Win32 error code, NO_ERROR when access is granted; the tests expect granted to be 0 on a
// denial.
struct Outcome {
  DWORD rc;
  DWORD granted;
};

Outcome run(const TokenData& token, const std::wstring& sddl, DWORD desired) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
      << sddl;
  Outcome o{0, 0};
  o.rc = winsim::security::accessCheck(sd, token, desired, winsim::security::fileGenericMapping(), o.granted);
  // The conversion allocated the descriptor for its caller, and the check reads it, so it is freed
  // only now.
  LocalFree(sd);
  return o;
}

} // namespace

// The owner is SYSTEM in each row, which keeps owner rights of the token's user out of the result.
// In the last row the deny for the disabled Users group is skipped and the allow for Everyone
// decides.
TEST(AccessCheckRules, GroupAttributesDecideWhichAcesCount) {
  const TokenData token = baseToken();
  struct Case {
    const wchar_t* sddl;
    DWORD desired;
    DWORD rc;
  } cases[] = {
      {L"O:SYG:SYD:(A;;0x1;;;S-1-5-21-9-9-9-1000)", 0x1, NO_ERROR},        // the user
      {L"O:SYG:SYD:(A;;0x1;;;WD)", 0x1, NO_ERROR},                         // an enabled group
      {L"O:SYG:SYD:(A;;0x1;;;BA)", 0x1, ERROR_ACCESS_DENIED},              // deny-only: its allow ACEs do not count
      {L"O:SYG:SYD:(D;;0x1;;;BA)(A;;0x1;;;WD)", 0x1, ERROR_ACCESS_DENIED}, // ... its deny ACEs do
      {L"O:SYG:SYD:(A;;0x1;;;BU)", 0x1, ERROR_ACCESS_DENIED},              // a disabled group counts for nothing
      {L"O:SYG:SYD:(D;;0x1;;;BU)(A;;0x1;;;WD)", 0x1, NO_ERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rc, run(token, c.sddl, c.desired).rc) << c.sddl;
}

// READ_CONTROL | WRITE_DAC is 0x60000. The owner gets both from an empty DACL and even past a deny
// for Everyone, but WRITE_OWNER is not among them. In the last row the OWNER RIGHTS ACE does
// nothing for a token whose user is not the owner.
TEST(AccessCheckRules, TheOwnerMayReadAndChangeTheDaclUnlessOwnerRightsSaySo) {
  const TokenData token = baseToken();
  const std::wstring owned = L"O:S-1-5-21-9-9-9-1000G:SY";
  struct Case {
    std::wstring sddl;
    DWORD desired;
    DWORD rc;
    DWORD granted;
  } cases[] = {
      {owned + L"D:", READ_CONTROL | WRITE_DAC, NO_ERROR, READ_CONTROL | WRITE_DAC},
      {owned + L"D:(D;;RCWD;;;WD)", READ_CONTROL | WRITE_DAC, NO_ERROR, READ_CONTROL | WRITE_DAC},
      {owned + L"D:", MAXIMUM_ALLOWED, NO_ERROR, READ_CONTROL | WRITE_DAC},
      {owned + L"D:", WRITE_OWNER, ERROR_ACCESS_DENIED, 0},
      {L"O:SYG:SYD:", READ_CONTROL, ERROR_ACCESS_DENIED, 0}, // not the owner
      // An OWNER RIGHTS ACE replaces the implicit rights with its own.
      {owned + L"D:(A;;RC;;;OW)", READ_CONTROL, NO_ERROR, READ_CONTROL},
      {owned + L"D:(A;;RC;;;OW)", WRITE_DAC, ERROR_ACCESS_DENIED, 0},
      {owned + L"D:(A;IO;RC;;;OW)", WRITE_DAC, NO_ERROR, WRITE_DAC}, // inherit-only: not present here
      {L"O:SYG:SYD:(A;;RC;;;OW)", READ_CONTROL, ERROR_ACCESS_DENIED, 0},
  };
  for (const auto& c : cases) {
    const Outcome o = run(token, c.sddl, c.desired);
    EXPECT_EQ(c.rc, o.rc) << std::string(c.sddl.begin(), c.sddl.end());
    EXPECT_EQ(c.granted, o.granted) << std::string(c.sddl.begin(), c.sddl.end());
  }
}

// With the privileges disabled the two requests fail with different codes: WRITE_OWNER is an
// ordinary denial, the SACL right names the missing privilege.
TEST(AccessCheckRules, PrivilegesGiveOwnershipAndTheSacl) {
  const std::wstring sd = L"O:SYG:SYD:(A;;0x1;;;WD)";
  TokenData token = baseToken();
  addPrivilege(token, SE_TAKE_OWNERSHIP_NAME, false);
  addPrivilege(token, SE_SECURITY_NAME, false);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), run(token, sd, WRITE_OWNER).rc); // held but disabled
  EXPECT_EQ(static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD), run(token, sd, ACCESS_SYSTEM_SECURITY).rc);
  // Only the attributes change here, so the different results below come from enabling alone.
  for (auto& p : token.privileges) p.Attributes = SE_PRIVILEGE_ENABLED;
  // The two bits have different sources, WRITE_OWNER the privilege and 0x1 the ACE for Everyone;
  // together they are 0x80001.
  Outcome o = run(token, sd, WRITE_OWNER | 0x1);
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), o.rc);
  EXPECT_EQ(static_cast<DWORD>(WRITE_OWNER | 0x1), o.granted);
  o = run(token, sd, ACCESS_SYSTEM_SECURITY);
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), o.rc);
  EXPECT_EQ(static_cast<DWORD>(ACCESS_SYSTEM_SECURITY), o.granted);
  // No ACE grants the SACL right, whatever its mask.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD),
            run(baseToken(), L"O:SYG:SYD:(A;;0x1000000;;;WD)", ACCESS_SYSTEM_SECURITY).rc);
}

// Each bit is settled by the first ACE that names it. With the deny of 0x1 first, the allow of 0x3
// adds only 0x2; with the allow first, both bits stay. Asking for 0x1 beside MAXIMUM_ALLOWED makes
// that bit compulsory, so the same DACL then refuses the whole request. Collecting nothing is a
// denial, as is a desired mask of 0.
TEST(AccessCheckRules, MaximumAllowedCollectsWhatTheDaclAllowsBeforeItsDenies) {
  const TokenData token = baseToken();
  struct Case {
    const wchar_t* sddl;
    DWORD desired;
    DWORD rc;
    DWORD granted;
  } cases[] = {
      {L"O:SYG:SYD:(A;;0x3;;;WD)(D;;0x1;;;WD)", MAXIMUM_ALLOWED, NO_ERROR, 0x3},
      {L"O:SYG:SYD:(D;;0x1;;;WD)(A;;0x3;;;WD)", MAXIMUM_ALLOWED, NO_ERROR, 0x2},
      {L"O:SYG:SYD:(D;;0x1;;;WD)(A;;0x3;;;WD)", MAXIMUM_ALLOWED | 0x1, ERROR_ACCESS_DENIED, 0},
      {L"O:SYG:SYD:(A;;GR;;;WD)", MAXIMUM_ALLOWED, NO_ERROR, FILE_GENERIC_READ},
      {L"O:SYG:SYD:", MAXIMUM_ALLOWED, ERROR_ACCESS_DENIED, 0},
      {L"O:SYG:SY", MAXIMUM_ALLOWED, NO_ERROR, FILE_ALL_ACCESS},
      {L"O:SYG:SYD:(A;;0x1;;;WD)", 0, ERROR_ACCESS_DENIED, 0},
  };
  for (const auto& c : cases) {
    const Outcome o = run(token, c.sddl, c.desired);
    EXPECT_EQ(c.rc, o.rc) << c.sddl;
    EXPECT_EQ(c.granted, o.granted) << c.sddl;
  }
}

TEST(AccessCheckRules, RestrictingSidsMustAlsoGrantTheAccess) {
  TokenData token = baseToken();
  token.restrictedSids = {{makeSid(5, {12}), kEnabled}}; // RESTRICTED
  // RC in the SID field is the restricted code SID S-1-5-12; in a rights field the same letters
  // mean READ_CONTROL. The normal SIDs get 0x3 and the restricting SID 0x1, so only 0x1 passes
  // both.
  const std::wstring both = L"O:SYG:SYD:(A;;0x3;;;WD)(A;;0x1;;;RC)";
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), run(token, both, 0x1).rc);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), run(token, both, 0x2).rc);
  EXPECT_EQ(0x1u, run(token, both, MAXIMUM_ALLOWED).granted);
}

TEST(AccessCheckRules, ThePublicCheckUsesTheMachineAccountsToken) {
  // The built-in Administrator owns what it creates; its token holds Administrators enabled.
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  // The open handle keeps the token usable, and the thread must not go on impersonating into later
  // tests.
  ASSERT_TRUE(RevertToSelf());
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:LAG:SYD:(A;;0x1;;;BA)", SDDL_REVISION_1, &sd, nullptr));
  GENERIC_MAPPING mapping = winsim::security::fileGenericMapping();
  PRIVILEGE_SET privileges;
  DWORD length = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  // The return value says that the check ran, status whether access is granted. Of the result, 0x1
  // comes from the Administrators ACE and the other two rights from owning the object.
  ASSERT_TRUE(AccessCheck(sd, token, MAXIMUM_ALLOWED, &mapping, &privileges, &length, &granted, &status));
  EXPECT_TRUE(status);
  EXPECT_EQ(static_cast<DWORD>(0x1 | READ_CONTROL | WRITE_DAC), granted);
  LocalFree(sd);
  CloseHandle(token);
}

TEST(AccessCheckRules, TheDocumentedTwoThreadExample) {
  // An object whose DACL denies Andrew, allows Group A writing and Everyone reading and executing:
  // Andrew's thread is refused at the first ACE; a thread of Group A gets writing from the second
  // ACE and reading from the third.
  const std::wstring sd = L"O:SYG:SYD:(D;;FA;;;S-1-5-21-9-9-9-1001)(A;;FW;;;S-1-5-21-9-9-9-2000)(A;;FRFX;;;WD)";
  TokenData andrew = baseToken();
  andrew.user = makeSid(5, {21, 9, 9, 9, 1001});
  andrew.groups.push_back({makeSid(5, {21, 9, 9, 9, 2000}), kEnabled});
  // Andrew is in Group A and Everyone too, but the deny of full access comes before both allows.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), run(andrew, sd, FILE_GENERIC_READ).rc);
  TokenData groupA = baseToken();
  groupA.groups.push_back({makeSid(5, {21, 9, 9, 9, 2000}), kEnabled});
  // The read and write masks share READ_CONTROL and SYNCHRONIZE, which the second ACE already
  // gives. The third also allows execute, yet granted holds only what was asked for.
  const Outcome o = run(groupA, sd, FILE_GENERIC_WRITE | FILE_GENERIC_READ);
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), o.rc);
  EXPECT_EQ(static_cast<DWORD>(FILE_GENERIC_WRITE | FILE_GENERIC_READ), o.granted);
}

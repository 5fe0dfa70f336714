// AccessCheck against descriptors given in SDDL: the ordered walk of the DACL, NULL and empty
// DACLs, generic rights in ACE masks, and the refusals of its arguments (written from the Windows
// documentation; also run under Wine).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The owner is an account the token does not hold, so that no owner rights enter the result.
const std::wstring kPrefix = L"O:S-1-5-21-1-2-3-1001G:SY";

GENERIC_MAPPING fileMapping() {
  return {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
}

class AccessCheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token_));
    ASSERT_TRUE(RevertToSelf());
  }
  void TearDown() override {
    if (token_) CloseHandle(token_);
  }

  struct Result {
    BOOL ok;
    DWORD error;
    DWORD granted;
    BOOL status;
  };
  Result check(PSECURITY_DESCRIPTOR sd, DWORD desired, HANDLE token = nullptr) {
    GENERIC_MAPPING mapping = fileMapping();
    PRIVILEGE_SET privileges[2];
    DWORD length = sizeof privileges;
    Result r{FALSE, 0, 0xDEAD, 7};
    SetLastError(0xBEEF);
    r.ok = AccessCheck(sd, token ? token : token_, desired, &mapping, privileges, &length, &r.granted, &r.status);
    r.error = GetLastError();
    return r;
  }
  Result checkText(const std::wstring& text, DWORD desired) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd, nullptr))
        << GetLastError();
    Result r = check(sd, desired);
    LocalFree(sd);
    return r;
  }

  HANDLE token_ = nullptr;
};

} // namespace

TEST_F(AccessCheckTest, TheDaclIsWalkedInOrder) {
  struct Case {
    const wchar_t* dacl;
    DWORD desired;
    DWORD granted; // 0: denied
  } cases[] = {
      {L"D:(A;;0x1;;;WD)", 0x1, 0x1},
      {L"D:(A;;0x1;;;WD)", 0x3, 0},                // a right nobody grants
      {L"D:(A;;0x1;;;WD)(A;;0x2;;;BA)", 0x3, 0x3}, // rights add up over ACEs and SIDs
      {L"D:(D;;0x2;;;WD)(A;;0x3;;;WD)", 0x1, 0x1}, // a deny of another right is no obstacle
      {L"D:(D;;0x2;;;WD)(A;;0x3;;;WD)", 0x2, 0},   // a deny before the allow wins
      {L"D:(A;;0x3;;;WD)(D;;0x2;;;WD)", 0x2, 0x2}, // an allow before the deny wins
      {L"D:(A;IO;0x1;;;WD)", 0x1, 0},              // inherit-only ACEs do not apply
      {L"D:(A;OICI;0x1;;;WD)", 0x1, 0x1},          // inheritable ACEs apply to the object too
      {L"D:(A;;GR;;;WD)", FILE_READ_DATA | SYNCHRONIZE, FILE_READ_DATA | SYNCHRONIZE}, // generic ACE masks are mapped
      {L"D:(A;;GR;;;WD)", FILE_WRITE_DATA, 0},
      {L"D:(A;;0x1;;;S-1-5-21-1-2-3-1002)", 0x1, 0}, // a SID the token does not hold
      {L"D:", 0x1, 0},                               // an empty DACL grants nothing
      {L"", FILE_ALL_ACCESS, FILE_ALL_ACCESS},       // no DACL grants everything
  };
  for (const auto& c : cases) {
    const Result r = checkText(kPrefix + c.dacl, c.desired);
    ASSERT_TRUE(r.ok) << c.dacl << " " << r.error;
    EXPECT_EQ(c.granted != 0, r.status != FALSE) << c.dacl << " desired " << std::hex << c.desired;
    EXPECT_EQ(c.granted, r.granted) << c.dacl << " desired " << std::hex << c.desired;
    if (c.granted == 0) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), r.error) << c.dacl;
    }
  }
}

TEST_F(AccessCheckTest, ANullDaclGrantsWhatIsAsked) {
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  PSID owner = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &owner));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, owner, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorGroup(&sd, owner, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  const Result r = check(&sd, FILE_WRITE_DATA | DELETE);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.status);
  EXPECT_EQ(static_cast<DWORD>(FILE_WRITE_DATA | DELETE), r.granted);
  LocalFree(owner);
}

TEST_F(AccessCheckTest, ArgumentsAreRefusedAsDocumented) {
  // Generic rights in the desired mask must be mapped first.
  Result r = checkText(kPrefix + L"D:(A;;GA;;;WD)", GENERIC_READ);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(static_cast<DWORD>(ERROR_GENERIC_NOT_MAPPED), r.error);

  // A descriptor without an owner or a group cannot be checked.
  r = checkText(L"D:(A;;GA;;;WD)", FILE_READ_DATA);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR), r.error);

  // A primary token is not a client's token.
  HANDLE primary = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &primary));
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW((kPrefix + L"D:(A;;GA;;;WD)").c_str(),
                                                                   SDDL_REVISION_1, &sd, nullptr));
  r = check(sd, FILE_READ_DATA, primary);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN), r.error);
  CloseHandle(primary);

  // The privilege set must hold at least one entry; the length needed is given back.
  GENERIC_MAPPING mapping = fileMapping();
  PRIVILEGE_SET privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  for (DWORD given : {0u, 8u, 12u}) {
    DWORD length = given;
    SetLastError(0);
    EXPECT_FALSE(AccessCheck(sd, token_, FILE_READ_DATA, &mapping, &privileges, &length, &granted, &status)) << given;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(static_cast<DWORD>(sizeof(PRIVILEGE_SET)), length);
  }
  DWORD length = sizeof privileges;
  ASSERT_TRUE(AccessCheck(sd, token_, FILE_READ_DATA, &mapping, &privileges, &length, &granted, &status));
  EXPECT_TRUE(status);
  EXPECT_EQ(0u, privileges.PrivilegeCount);
  LocalFree(sd);
}

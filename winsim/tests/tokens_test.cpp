// Token queries and their buffer rules, privileges, impersonation and membership checks, written
// from the Windows documentation (also run under Wine; the process runs as an administrator).
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks token queries, privilege changes, impersonation and group membership against real tokens
// of the test process. Tests open a token into a Handle, which closes it at scope exit, even when
// an ASSERT returns early. tokenInfo() fetches the variable-sized answers as raw bytes, and the
// tests and privilegeAttributes() then read those bytes as the matching Windows struct.
// Impersonation is state of the calling thread, so a test that sets it also removes it before it
// ends. Several tests derive a reduced token from the process token, to see how a missing
// privilege or a disabled group shows up.
struct Handle {
  HANDLE h = nullptr;
  // The null check covers a handle that was never opened. Pass the raw member around and not the
  // struct: a copy would close the same handle a second time.
  ~Handle() {
    if (h != nullptr) CloseHandle(h);
  }
};

// Asks twice: first with no buffer, to learn the size, then with exactly that many bytes. It suits
// variable-sized classes, where the first call must fail with ERROR_INSUFFICIENT_BUFFER. The
// structs point to SIDs inside the same buffer, so the returned vector has to outlive any pointer
// taken from it.
std::vector<BYTE> tokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(GetTokenInformation(token, kind, nullptr, 0, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  std::vector<BYTE> buffer(size);
  DWORD written = 0;
  EXPECT_TRUE(GetTokenInformation(token, kind, buffer.data(), size, &written)) << GetLastError();
  // The size announced by the first call must be the exact number of bytes written, not merely an
  // upper bound.
  EXPECT_EQ(size, written);
  return buffer;
}

// Turns SID text, including two-letter aliases such as WD for Everyone and BA for the
// Administrators group, into bytes. The SID is copied because the converted one is allocated by
// the system and has to be released with LocalFree.
std::vector<BYTE> sid(const wchar_t* text) {
  PSID s = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(text, &s));
  std::vector<BYTE> out(static_cast<BYTE*>(s), static_cast<BYTE*>(s) + GetLengthSid(s));
  LocalFree(s);
  return out;
}

// Looks a privilege up by name, because tokens and AdjustTokenPrivileges identify it by its LUID.
LUID privilege(const wchar_t* name) {
  LUID luid{};
  EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid)) << GetLastError();
  return luid;
}

// Returns 0 when the token lacks the privilege, and otherwise its attributes with an extra bit
// added. A privilege that is held but disabled thus gives 0x100, while one that is just enabled
// gives 0x102, so "disabled" and "absent" stay distinct.
DWORD privilegeAttributes(HANDLE token, LUID luid) {
  auto buffer = tokenInfo(token, TokenPrivileges);
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    if (privileges->Privileges[i].Luid.LowPart == luid.LowPart &&
        privileges->Privileges[i].Luid.HighPart == luid.HighPart) {
      return privileges->Privileges[i].Attributes | 0x100; // 0x100: present
    }
  }
  return 0;
}

} // namespace

TEST(Tokens, ProcessTokenUserGroupsOwnerAndType) {
  Handle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token.h));
  auto user = tokenInfo(token.h, TokenUser);
  EXPECT_TRUE(IsValidSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));

  auto groups = tokenInfo(token.h, TokenGroups);
  auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
  auto everyone = sid(L"WD");
  bool sawEveryone = false;
  for (DWORD i = 0; i < list->GroupCount; ++i) {
    ASSERT_TRUE(IsValidSid(list->Groups[i].Sid));
    if (EqualSid(list->Groups[i].Sid, everyone.data())) {
      sawEveryone = true;
      // Being listed is not enough: the group must also be enabled to count in access checks.
      EXPECT_TRUE(list->Groups[i].Attributes & SE_GROUP_ENABLED);
    }
  }
  EXPECT_TRUE(sawEveryone);

  auto owner = tokenInfo(token.h, TokenOwner);
  EXPECT_TRUE(IsValidSid(reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner));
  auto primary = tokenInfo(token.h, TokenPrimaryGroup);
  EXPECT_TRUE(IsValidSid(reinterpret_cast<TOKEN_PRIMARY_GROUP*>(primary.data())->PrimaryGroup));

  TOKEN_TYPE type{};
  DWORD size = 0;
  // The type has a fixed size, so it is read straight into a variable; the size query in tokenInfo
  // is not needed.
  ASSERT_TRUE(GetTokenInformation(token.h, TokenType, &type, sizeof type, &size));
  EXPECT_EQ(TokenPrimary, type);
  SECURITY_IMPERSONATION_LEVEL level;
  // An impersonation level exists for impersonation tokens only, so asking a primary token for it
  // must fail.
  EXPECT_FALSE(GetTokenInformation(token.h, TokenImpersonationLevel, &level, sizeof level, &size));
}

TEST(Tokens, QueryNeedsTokenQueryAccess) {
  Handle token;
  // The handle is valid but was opened without TOKEN_QUERY, so the refusal below concerns the
  // handle's rights. The buffer is large enough not to be the cause.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token.h));
  BYTE buffer[512];
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(GetTokenInformation(token.h, TokenUser, buffer, sizeof buffer, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST(Privileges, NamesAndValues) {
  EXPECT_EQ(23u, privilege(SE_CHANGE_NOTIFY_NAME).LowPart);
  // The lower-case spelling checks that privilege names are matched without regard to case.
  EXPECT_EQ(9u, privilege(L"setakeownershipprivilege").LowPart);
  LUID luid;
  SetLastError(0);
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeNoSuchPrivilege", &luid));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE), GetLastError());

  LUID backup = privilege(SE_BACKUP_NAME);
  wchar_t name[64];
  // Three characters are too few, so the call fails and stores the needed 18, which the next call
  // then passes in as the buffer size. On success the count leaves out the terminator: 17.
  DWORD size = 3;
  SetLastError(0);
  EXPECT_FALSE(LookupPrivilegeNameW(nullptr, &backup, name, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(18u, size); // "SeBackupPrivilege" and its terminator
  ASSERT_TRUE(LookupPrivilegeNameW(nullptr, &backup, name, &size));
  EXPECT_EQ(std::wstring(L"SeBackupPrivilege"), name);
  EXPECT_EQ(17u, size);
}

TEST(Privileges, ChangeNotifyIsEnabledAndBackupHeldButDisabled) {
  Handle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h));
  DWORD notify = privilegeAttributes(token.h, privilege(SE_CHANGE_NOTIFY_NAME));
  EXPECT_TRUE(notify & SE_PRIVILEGE_ENABLED);
  DWORD backup = privilegeAttributes(token.h, privilege(SE_BACKUP_NAME));
  // The added presence bit is what separates a disabled privilege from one the token does not
  // hold; without this check the next line would pass for both.
  EXPECT_TRUE(backup & 0x100);
  EXPECT_FALSE(backup & SE_PRIVILEGE_ENABLED);
}

TEST(Privileges, AdjustEnablesRestoresAndReportsWhatItCouldNotAssign) {
  Handle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token.h));
  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Luid = privilege(SE_BACKUP_NAME);
  // Starts from a known disabled state, so that the enabling below is a real change and shows up
  // in the previous state.
  wanted.Privileges[0].Attributes = 0;
  ASSERT_TRUE(AdjustTokenPrivileges(token.h, FALSE, &wanted, 0, nullptr, nullptr));
  EXPECT_FALSE(privilegeAttributes(token.h, wanted.Privileges[0].Luid) & SE_PRIVILEGE_ENABLED);

  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  TOKEN_PRIVILEGES previous{};
  DWORD needed = 0;
  // TOKEN_PRIVILEGES has room for one entry, which is enough because one privilege is being
  // changed.
  ASSERT_TRUE(AdjustTokenPrivileges(token.h, FALSE, &wanted, sizeof previous, &previous, &needed));
  // The return value alone does not settle it: the call also returns TRUE when some privileges
  // were not assigned, and then the last error says so.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_TRUE(privilegeAttributes(token.h, wanted.Privileges[0].Luid) & SE_PRIVILEGE_ENABLED);
  ASSERT_EQ(1u, previous.PrivilegeCount);
  // The previous state records the attributes from before the change, so it has to show the
  // privilege as disabled.
  EXPECT_FALSE(previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED);

  // The previous state has the same form as a request, so handing it back undoes the change.
  ASSERT_TRUE(AdjustTokenPrivileges(token.h, FALSE, &previous, 0, nullptr, nullptr));
  EXPECT_FALSE(privilegeAttributes(token.h, wanted.Privileges[0].Luid) & SE_PRIVILEGE_ENABLED);

  // With TRUE as the second argument the list is ignored and every privilege is disabled,
  // including the one that is normally enabled.
  ASSERT_TRUE(AdjustTokenPrivileges(token.h, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(privilegeAttributes(token.h, privilege(SE_CHANGE_NOTIFY_NAME)) & SE_PRIVILEGE_ENABLED);
}

TEST(Privileges, EnablingAPrivilegeTheTokenLacksSucceedsWithNotAllAssigned) {
  Handle primary;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &primary.h));
  LUID_AND_ATTRIBUTES drop{};
  drop.Luid = privilege(SE_BACKUP_NAME);
  Handle restricted;
  // The one entry passed here is in the list of privileges to delete, so the new token does not
  // hold it at all. The process token keeps it.
  ASSERT_TRUE(CreateRestrictedToken(primary.h, 0, 0, nullptr, 1, &drop, 0, nullptr, &restricted.h));
  EXPECT_EQ(0u, privilegeAttributes(restricted.h, drop.Luid));
  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Luid = drop.Luid;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  SetLastError(0);
  EXPECT_TRUE(AdjustTokenPrivileges(restricted.h, FALSE, &wanted, 0, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED), GetLastError());
  // Asking for the privilege must not add it: adjusting can switch what a token holds but cannot
  // grant more.
  EXPECT_EQ(0u, privilegeAttributes(restricted.h, drop.Luid));
}

TEST(Impersonation, ThreadTokenComesAndGoes) {
  Handle none;
  SetLastError(0);
  // Without impersonation a thread has no token of its own, which is reported as ERROR_NO_TOKEN;
  // the process token is not substituted.
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &none.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());

  // Gives the thread an impersonation copy of the process token, so the type and the level read
  // below must match this request.
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  Handle thread;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &thread.h)) << GetLastError();
  TOKEN_TYPE type{};
  SECURITY_IMPERSONATION_LEVEL level{};
  DWORD size;
  ASSERT_TRUE(GetTokenInformation(thread.h, TokenType, &type, sizeof type, &size));
  ASSERT_TRUE(GetTokenInformation(thread.h, TokenImpersonationLevel, &level, sizeof level, &size));
  EXPECT_EQ(TokenImpersonation, type);
  EXPECT_EQ(SecurityImpersonation, level);

  ASSERT_TRUE(RevertToSelf());
  Handle after;
  SetLastError(0);
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &after.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
}

TEST(Impersonation, SetThreadTokenSetsAndClearsTheThreadToken) {
  Handle primary;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &primary.h));
  Handle impersonation;
  ASSERT_TRUE(DuplicateTokenEx(primary.h, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenImpersonation,
                               &impersonation.h));
  // A null thread pointer means the calling thread. It needs an impersonation token, hence the
  // duplication above.
  ASSERT_TRUE(SetThreadToken(nullptr, impersonation.h));
  Handle thread;
  EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &thread.h));
  // A null token ends the impersonation, with the same effect as RevertToSelf.
  ASSERT_TRUE(SetThreadToken(nullptr, nullptr));
  Handle after;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &after.h));
}

TEST(Membership, AdministratorsCountUnlessDenyOnly) {
  auto admins = sid(L"BA");
  BOOL member = FALSE;
  ASSERT_TRUE(CheckTokenMembership(nullptr, admins.data(), &member));
  EXPECT_TRUE(member);

  Handle primary;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &primary.h));
  SetLastError(0);
  // An explicitly passed token must be an impersonation token; the primary one is refused although
  // it belongs to an administrator.
  EXPECT_FALSE(CheckTokenMembership(primary.h, admins.data(), &member));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN), GetLastError());

  SID_AND_ATTRIBUTES disable{};
  disable.Sid = admins.data();
  Handle filtered;
  // The one SID goes into the list of groups to disable, which keeps the group in the token but
  // marks it as usable for denial only.
  ASSERT_TRUE(CreateRestrictedToken(primary.h, 0, 1, &disable, 0, nullptr, 0, nullptr, &filtered.h)) << GetLastError();
  Handle impersonation;
  // The filtered token is still a primary token like its source, so it has to be converted before
  // the membership check accepts it.
  ASSERT_TRUE(DuplicateToken(filtered.h, SecurityImpersonation, &impersonation.h));
  ASSERT_TRUE(CheckTokenMembership(impersonation.h, admins.data(), &member));
  EXPECT_FALSE(member);

  // The group must still be in the list with its deny-only mark. This shows that the negative
  // answer above comes from the mark and not from the group having been removed.
  auto groups = tokenInfo(impersonation.h, TokenGroups);
  auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
  bool found = false;
  for (DWORD i = 0; i < list->GroupCount; ++i) {
    if (EqualSid(list->Groups[i].Sid, admins.data())) {
      found = true;
      EXPECT_TRUE(list->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY);
    }
  }
  EXPECT_TRUE(found);

  // The null token is the thread's: impersonating the filtered token, the thread is no member.
  ASSERT_TRUE(SetThreadToken(nullptr, impersonation.h));
  ASSERT_TRUE(CheckTokenMembership(nullptr, admins.data(), &member));
  EXPECT_FALSE(member);
  ASSERT_TRUE(RevertToSelf());
  ASSERT_TRUE(CheckTokenMembership(nullptr, admins.data(), &member));
  EXPECT_TRUE(member);
}

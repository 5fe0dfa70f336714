// winsim's own accounts (the built-in Administrator, users made on the machine), logons, account
// tokens and the documented buffer rules that Wine does not follow.
#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "childprocess.linux.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the account database as a program would: users and local groups are added through the
// NetUser and NetLocalGroup calls, looked up, logged on, and their tokens put on threads. The
// helpers return SIDs as text or bytes and release the system's buffers, and Handle closes its
// handle at the end of the scope. Accounts outlive the test that adds them, so each test uses
// names of its own. A test that puts a token on its own thread takes it off again, because later
// membership checks look at the thread's token first. Two tests run themselves again in a child
// process, once under another account and once to reach this thread from outside.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr) CloseHandle(h);
  }
};

std::wstring sidText(PSID sid) {
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(sid, &text));
  std::wstring out = text == nullptr ? L"" : text;
  LocalFree(text);
  return out;
}

// Returned as text so that a caller can build an account's SID by appending its RID, as in
// domainSid() + L"-500".
std::wstring domainSid() {
  LPBYTE buffer = nullptr;
  EXPECT_EQ(static_cast<DWORD>(NERR_Success), NetUserModalsGet(nullptr, 2, &buffer));
  std::wstring text = sidText(reinterpret_cast<USER_MODALS_INFO_2*>(buffer)->usrmod2_domain_id);
  NetApiBufferFree(buffer);
  return text;
}

std::wstring computerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  EXPECT_TRUE(GetComputerNameW(name, &size));
  return name;
}

// Level 1 carries name, password, privilege and flags. The structure has non-const string
// pointers, hence the casts. No group is named here, so memberships seen later in a token come
// from the system itself.
void addUser(const wchar_t* name, const wchar_t* password) {
  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(name);
  info.usri1_password = const_cast<LPWSTR>(password);
  info.usri1_priv = USER_PRIV_USER;
  info.usri1_flags = UF_SCRIPT;
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
}

// Resolves a name, plain or qualified by its domain, to the bytes of its SID. domain and use are
// optional outputs, written only when the caller passes them.
std::vector<BYTE> lookup(const std::wstring& name, std::wstring* domain = nullptr, SID_NAME_USE* use = nullptr) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  wchar_t domainBuffer[64];
  DWORD domainSize = 64;
  SID_NAME_USE u;
  EXPECT_TRUE(LookupAccountNameW(nullptr, name.c_str(), sid, &sidSize, domainBuffer, &domainSize, &u))
      << GetLastError();
  if (domain != nullptr) *domain = domainBuffer;
  if (use != nullptr) *use = u;
  return std::vector<BYTE>(sid, sid + sidSize);
}

// A null token means the calling thread's impersonation token or, without one, the identity of the
// process. A token passed in must be an impersonation token, so primary ones are duplicated first.
bool isMember(HANDLE token, const wchar_t* sid) {
  PSID s = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(sid, &s));
  BOOL member = FALSE;
  EXPECT_TRUE(CheckTokenMembership(token, s, &member)) << GetLastError();
  LocalFree(s);
  return member != FALSE;
}

} // namespace

TEST(WinsimAccounts, BuiltinAdministratorIsTheDomainSidWithRid500) {
  std::wstring domain;
  SID_NAME_USE use;
  auto sid = lookup(L"Administrator", &domain, &use);
  EXPECT_EQ(domainSid() + L"-500", sidText(sid.data()));
  EXPECT_EQ(computerName(), domain);
  EXPECT_EQ(SidTypeUser, use);
  // The lookup ignores case, and the qualified form confines it to the account domain.
  EXPECT_EQ(domainSid() + L"-501", sidText(lookup(computerName() + L"\\guest").data()));

  // The process runs as the built-in Administrator unless WINSIM_ACCOUNT says otherwise.
  Handle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h));
  // The call places the SID behind the structure that points to it, so the buffer must be larger
  // than TOKEN_USER alone.
  BYTE buffer[256];
  DWORD size;
  ASSERT_TRUE(GetTokenInformation(token.h, TokenUser, buffer, sizeof buffer, &size));
  EXPECT_EQ(domainSid() + L"-500", sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
  // The default owner for new objects is the Administrators group, not the user whose SID was just
  // read.
  ASSERT_TRUE(GetTokenInformation(token.h, TokenOwner, buffer, sizeof buffer, &size));
  EXPECT_EQ(L"S-1-5-32-544", sidText(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner));
}

TEST(WinsimAccounts, PlainNamesPreferBuiltinOverTheAccountDomain) {
  // This user has the same name as the built-in group S-1-5-32-545, which makes the plain name
  // ambiguous.
  addUser(L"Users", L"pw-Users-1");
  std::wstring domain;
  EXPECT_EQ(L"S-1-5-32-545", sidText(lookup(L"Users", &domain).data()));
  EXPECT_EQ(L"BUILTIN", domain);
  SID_NAME_USE use;
  // Only the qualified name reaches the new user; the plain one gave the BUILTIN group above.
  auto local = lookup(computerName() + L"\\Users", &domain, &use);
  EXPECT_EQ(computerName(), domain);
  EXPECT_EQ(SidTypeUser, use);
  EXPECT_NE(L"S-1-5-32-545", sidText(local.data()));
}

TEST(WinsimAccounts, NewUserInfoLogonAndToken) {
  addUser(L"webuser1", L"Secret#1");
  LPBYTE buffer = nullptr;
  // The name is asked for in capitals and comes back as it was stored.
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserGetInfo(nullptr, L"WEBUSER1", 23, &buffer));
  auto* info23 = reinterpret_cast<USER_INFO_23*>(buffer);
  EXPECT_EQ(std::wstring(L"webuser1"), info23->usri23_name);
  std::wstring userSid = sidText(info23->usri23_user_sid);
  // Position 0 means that the user's SID starts with the domain SID. The added dash makes the
  // match end at a whole number.
  EXPECT_EQ(0u, userSid.find(domainSid() + L"-"));
  NetApiBufferFree(buffer);
  // Each successful call allocates a new buffer, which is freed before the next level is tried.
  for (DWORD level : {0u, 1u, 2u, 3u, 10u, 20u}) {
    buffer = nullptr;
    EXPECT_EQ(static_cast<DWORD>(NERR_Success), NetUserGetInfo(nullptr, L"webuser1", level, &buffer)) << level;
    NetApiBufferFree(buffer);
  }
  EXPECT_EQ(static_cast<DWORD>(NERR_UserNotFound), NetUserGetInfo(nullptr, L"nobody-here", 2, &buffer));
  EXPECT_EQ(static_cast<DWORD>(NERR_UserNotFound), NetUserGetInfo(nullptr, L"None", 2, &buffer));
  // The user exists, so only the level can be the reason for the refusal.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_LEVEL), NetUserGetInfo(nullptr, L"webuser1", 7, &buffer));

  Handle token;
  SetLastError(0);
  // The dot as domain stands for the local machine's accounts.
  EXPECT_FALSE(LogonUserW(L"webuser1", L".", L"wrong", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_LOGON_FAILURE), GetLastError());
  SetLastError(0);
  // This refusal has its own code, distinct from the ERROR_LOGON_FAILURE of a wrong password.
  EXPECT_FALSE(
      LogonUserW(L"Administrator", nullptr, L"", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCOUNT_RESTRICTION), GetLastError());
  ASSERT_TRUE(
      LogonUserW(L"webuser1", nullptr, L"Secret#1", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token.h));
  BYTE user[128];
  DWORD size;
  ASSERT_TRUE(GetTokenInformation(token.h, TokenUser, user, sizeof user, &size));
  EXPECT_EQ(userSid, sidText(reinterpret_cast<TOKEN_USER*>(user)->User.Sid));

  // Impersonating the user, the thread is no administrator; reverting, it is again.
  ASSERT_TRUE(ImpersonateLoggedOnUser(token.h));
  EXPECT_FALSE(isMember(nullptr, L"S-1-5-32-544"));
  // addUser put the account into no group, yet its token carries Users and Authenticated Users.
  EXPECT_TRUE(isMember(nullptr, L"S-1-5-32-545"));
  EXPECT_TRUE(isMember(nullptr, L"S-1-5-11"));
  ASSERT_TRUE(RevertToSelf());
  EXPECT_TRUE(isMember(nullptr, L"S-1-5-32-544"));
}

TEST(WinsimAccounts, LocalGroupsAndTheirMembersReachTheToken) {
  addUser(L"member1", L"Member#1");
  LOCALGROUP_INFO_0 group{const_cast<LPWSTR>(L"webadmins")};
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&group), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALIAS_EXISTS),
            NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&group), nullptr));
  LOCALGROUP_MEMBERS_INFO_3 member{const_cast<LPWSTR>(L"member1")};
  // The memberships are made before the logon, because a token takes its groups when it is created
  // and a later change would not show in it.
  ASSERT_EQ(static_cast<DWORD>(NERR_Success),
            NetLocalGroupAddMembers(nullptr, L"webadmins", 3, reinterpret_cast<LPBYTE>(&member), 1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MEMBER_IN_ALIAS),
            NetLocalGroupAddMembers(nullptr, L"webadmins", 3, reinterpret_cast<LPBYTE>(&member), 1));
  ASSERT_EQ(static_cast<DWORD>(NERR_Success),
            NetLocalGroupAddMembers(nullptr, L"Administrators", 3, reinterpret_cast<LPBYTE>(&member), 1));
  EXPECT_EQ(static_cast<DWORD>(NERR_GroupNotFound),
            NetLocalGroupAddMembers(nullptr, L"nogroup", 3, reinterpret_cast<LPBYTE>(&member), 1));

  Handle primary, token;
  ASSERT_TRUE(
      LogonUserW(L"member1", nullptr, L"Member#1", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &primary.h));
  // The logon returns a primary token, while CheckTokenMembership takes only an impersonation
  // token.
  ASSERT_TRUE(DuplicateToken(primary.h, SecurityImpersonation, &token.h));
  auto groupSid = lookup(L"webadmins");
  EXPECT_TRUE(isMember(token.h, sidText(groupSid.data()).c_str()));
  EXPECT_TRUE(isMember(token.h, L"S-1-5-32-544"));
}

// Even the administrator the tests run as is refused, with the error naming the privilege and not
// a general denial.
TEST(WinsimAccounts, AccountTokensNeedSeCreateTokenPrivilege) {
  auto sid = lookup(L"Administrator");
  Handle token;
  SetLastError(0);
  EXPECT_FALSE(WinsimCreateAccountToken(sid.data(), TokenPrimary, SecurityAnonymous, &token.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD), GetLastError());
}

TEST(WinsimAccounts, DocumentedBufferRules) {
  PSID everyone = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"WD", &everyone));
  wchar_t name[64], domain[64];
  DWORD nameSize = 3, domainSize = 0;
  SID_NAME_USE use;
  EXPECT_FALSE(LookupAccountSidW(nullptr, everyone, name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(9u, nameSize);   // "Everyone" and its terminator
  EXPECT_EQ(1u, domainSize); // the empty domain still needs its terminator
  // The sizes reported by the failed call, 9 and 1, are passed back unchanged, which shows that
  // they are enough.
  ASSERT_TRUE(LookupAccountSidW(nullptr, everyone, name, &nameSize, domain, &domainSize, &use));
  // S-1-1-0 has one sub-authority and so takes 12 bytes.
  BYTE small[4];
  SetLastError(0);
  EXPECT_FALSE(CopySid(sizeof small, small, everyone));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  LocalFree(everyone);

  Handle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token.h));
  SetLastError(0);
  // The handle is for a primary token, and a thread can only be given an impersonation token.
  EXPECT_FALSE(SetThreadToken(nullptr, token.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_TOKEN_TYPE), GetLastError());

  // A PreviousState buffer too small for what would change: nothing changes.
  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &wanted.Privileges[0].Luid));
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  TOKEN_PRIVILEGES previous{};
  DWORD needed = 0;
  SetLastError(0);
  // The 4 bytes hold just the count and no entry. One entry adds a LUID of 8 bytes and 4 of
  // attributes, so 16 are needed.
  EXPECT_FALSE(AdjustTokenPrivileges(token.h, FALSE, &wanted, 4, &previous, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(static_cast<DWORD>(sizeof(TOKEN_PRIVILEGES)), needed);
  PRIVILEGE_SET check{1, PRIVILEGE_SET_ALL_NECESSARY, {{wanted.Privileges[0].Luid, 0}}};
  Handle impersonation;
  // PrivilegeCheck wants an impersonation token. The copy is made after the failed call, so it
  // would show the backup privilege as enabled had the call changed anything.
  ASSERT_TRUE(DuplicateToken(token.h, SecurityImpersonation, &impersonation.h));
  // Starts as TRUE so that the expected FALSE must have been written by the call.
  BOOL held = TRUE;
  ASSERT_TRUE(PrivilegeCheck(impersonation.h, &check, &held));
  EXPECT_FALSE(held);
}

TEST(WinsimAccounts, AnotherThreadSetsAThreadsTokenThroughItsHandle) {
  // Taken before the other thread starts; inside the lambda the same call would name that thread
  // instead.
  DWORD targetId = GetCurrentThreadId();
  Handle primary, impersonation;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &primary.h));
  ASSERT_TRUE(DuplicateTokenEx(primary.h, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenImpersonation,
                               &impersonation.h));
  BOOL setOk = FALSE;
  // A failure to open the thread leaves setOk FALSE, and the assertion after the join reports it.
  std::thread other([&] {
    HANDLE target = OpenThread(THREAD_SET_THREAD_TOKEN, FALSE, targetId);
    if (target == nullptr) return;
    setOk = SetThreadToken(&target, impersonation.h);
    CloseHandle(target);
  });
  // The join comes before setOk is read, so the two threads never touch it at the same time.
  other.join();
  ASSERT_TRUE(setOk);
  Handle mine;
  // Opening succeeds only if this thread now has a token; without one the call fails with
  // ERROR_NO_TOKEN.
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &mine.h)) << GetLastError();
  ASSERT_TRUE(RevertToSelf());
}

namespace {

std::wstring tokenUser(HANDLE token) {
  BYTE buffer[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) << GetLastError();
  return sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

} // namespace

// The parent only starts the child and expects exit code 0. Everything after the return runs in
// the child, whose process token belongs to SYSTEM because of WINSIM_ACCOUNT.
TEST(WinsimAccounts, SystemMakesTokensForAnyAccountOnceItEnablesSeCreateToken) {
  if (!accountstest::inChild()) {
    EXPECT_EQ(0, accountstest::runThisTestInChild({{"WINSIM_ACCOUNT", "S-1-5-18"}}));
    return;
  }
  Handle process;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process.h));
  EXPECT_EQ(L"S-1-5-18", tokenUser(process.h));
  auto administrator = lookup(L"Administrator");
  Handle made;
  SetLastError(0);
  // SYSTEM is refused as well until the privilege is enabled in its token.
  EXPECT_FALSE(WinsimCreateAccountToken(administrator.data(), TokenPrimary, SecurityAnonymous, &made.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD), GetLastError());

  TOKEN_PRIVILEGES enable{};
  enable.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_CREATE_TOKEN_NAME, &enable.Privileges[0].Luid));
  enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  ASSERT_TRUE(AdjustTokenPrivileges(process.h, FALSE, &enable, 0, nullptr, nullptr));
  // AdjustTokenPrivileges also returns TRUE when the token lacks a privilege and then sets
  // ERROR_NOT_ALL_ASSIGNED, so the last error has to be checked too.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());

  // The same call as before for the same account, now as an impersonation token so that it can be
  // checked for membership and set on the thread.
  ASSERT_TRUE(WinsimCreateAccountToken(administrator.data(), TokenImpersonation, SecurityImpersonation, &made.h));
  EXPECT_EQ(sidText(administrator.data()), tokenUser(made.h));
  EXPECT_TRUE(isMember(made.h, L"S-1-5-32-544"));
  ASSERT_TRUE(SetThreadToken(nullptr, made.h));
  Handle thread;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &thread.h));
  EXPECT_EQ(sidText(administrator.data()), tokenUser(thread.h));
  ASSERT_TRUE(RevertToSelf());

  auto administrators = lookup(L"Administrators");
  Handle group;
  SetLastError(0);
  // The privilege is enabled by now, so the refusal concerns the account: Administrators is a
  // group, and no token can be made for it.
  EXPECT_FALSE(WinsimCreateAccountToken(administrators.data(), TokenPrimary, SecurityAnonymous, &group.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NONE_MAPPED), GetLastError());
}

// The parent passes its thread id and a user name in the environment, and the child acts on that
// thread. Thread ids are unique across the system, so the number alone is enough to open it.
TEST(WinsimAccounts, AnotherProcessSetsThisThreadsToken) {
  // The child sets the named user's token on the target thread, or clears it without a name.
  if (accountstest::inChild()) {
    DWORD target = static_cast<DWORD>(std::strtoul(std::getenv("TARGET_THREAD"), nullptr, 10));
    const std::string name = std::getenv("TOKEN_USER");
    HANDLE thread = OpenThread(THREAD_SET_THREAD_TOKEN, FALSE, target);
    ASSERT_NE(nullptr, thread) << GetLastError();
    Handle primary, impersonation;
    // Without a name both handles stay null, and SetThreadToken with a null token removes the one
    // the thread has.
    if (!name.empty()) {
      const std::wstring user(name.begin(), name.end());
      ASSERT_TRUE(LogonUserW(user.c_str(), nullptr, L"Cross#1", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT,
                             &primary.h));
      ASSERT_TRUE(DuplicateToken(primary.h, SecurityImpersonation, &impersonation.h));
    }
    EXPECT_TRUE(SetThreadToken(&thread, impersonation.h)) << GetLastError();
    CloseHandle(thread);
    // The child must leave here, or it would go on into the parent's part and start children
    // itself.
    return;
  }
  // Both users have the password the child logs on with. They are added here and used there, so
  // the account data must reach from one process to the other.
  addUser(L"crossuser", L"Cross#1");
  addUser(L"crossother", L"Cross#1");
  const std::string me = std::to_string(GetCurrentThreadId());
  // Each change made by the other process shows at this thread's next look, also right after one.
  EXPECT_TRUE(isMember(nullptr, L"S-1-5-32-544"));
  // There is no revert between the rounds: the second user's token replaces the first one's
  // directly.
  for (const wchar_t* name : {L"crossuser", L"crossother"}) {
    const std::string user(name, name + std::wcslen(name));
    ASSERT_EQ(0, accountstest::runThisTestInChild({{"TARGET_THREAD", me}, {"TOKEN_USER", user}}));
    Handle mine;
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &mine.h)) << GetLastError();
    EXPECT_EQ(sidText(lookup(name).data()), tokenUser(mine.h));
    // The membership check must see the new token too, not only OpenThreadToken; the process
    // itself is still an administrator.
    EXPECT_FALSE(isMember(nullptr, L"S-1-5-32-544"));
  }
  // This round takes the token off from outside, so the thread falls back to the process token
  // without calling RevertToSelf.
  ASSERT_EQ(0, accountstest::runThisTestInChild({{"TARGET_THREAD", me}, {"TOKEN_USER", ""}}));
  Handle none;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &none.h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
  EXPECT_TRUE(isMember(nullptr, L"S-1-5-32-544"));
}

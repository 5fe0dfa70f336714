// The DACL algorithms on stored file descriptors: reading, protected and unprotected writes with
// their one ownership retry, taking ownership, granting the caller access, and the reduction
// against a real parent folder. Linux only: Wine keeps no ACLs on files.
#include <windows.h>
#include <aclapi.h>
#include <lm.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/runtime/runtimeerrors.h"
#include "base/security/aclmatch.h"
#include "base/security/dacl.h"
#include "base/security/takeownership.h"
#include "base/security/tokens.h"
#include "base/tests/acltestsupport.h"

using namespace acltest;
using Lines = std::vector<std::wstring>;

namespace {

const std::wstring root = L"\\\\?\\C:\\dacltest";

struct Stored {
  Lines aces; // in stored order
  bool isProtected = false;
  std::wstring owner;
};

// Reads the descriptor through the Windows API instead of readDacl, so that the tests see the true
// stored order, the protection bit and the owner independently of the code they check.
Stored stored(const std::wstring& path) {
  Stored result;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The owner and dacl pointers point into the block returned in sd. Whatever is needed from them
  // has to be turned into text before the LocalFree below, and they must not be freed themselves.
  DWORD status =
      GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &sd);
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  if (status != ERROR_SUCCESS) return result;
  // A null DACL gives no lines, just like an empty one, although the first grants everything and
  // the second nothing. Use readDacl where the difference matters.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    VAce copy;
    copy.assign(ace);
    result.aces.push_back(line(copy));
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  result.isProtected = (control & SE_DACL_PROTECTED) != 0;
  if (owner != nullptr) result.owner = VAccount(static_cast<const SID*>(owner)).stringSid();
  LocalFree(sd);
  return result;
}

// A folder or file under the test root, made with the descriptor the SDDL gives (none: inherited).
std::wstring make(const std::wstring& name, const wchar_t* sddl, bool folder = true) {
  // The result is ignored on purpose: after the first call the root already exists.
  CreateDirectoryW(root.c_str(), nullptr);
  std::wstring path = root + L"\\" + name;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (sddl != nullptr) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
  }
  // Without SDDL the attributes are passed as null further down, so the new object gets its DACL
  // by inheritance from the folder it is made in. LocalFree accepts the null sd of that case.
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  if (folder) {
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), sd != nullptr ? &sa : nullptr)) << GetLastError();
  } else {
    // CREATE_NEW fails on an existing file, so a test cannot pick up the descriptor of an earlier
    // one. The name may contain a folder made before, as in "inherit-parent\\file.txt".
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, sd != nullptr ? &sa : nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
  }
  LocalFree(sd);
  return path;
}

// Changes the token of the process, not that of an impersonating thread. The function returns void
// because the ASSERT macros need that.
void setPrivilege(const wchar_t* name, bool enabled) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid));
  privileges.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr));
  CloseHandle(token);
}

// Makes SYSTEM the owner, so that the Administrator has no owner's rights on the object.
void giveToSystem(const std::wstring& path) {
  // Taking ownership lets the write through where the DACL gives no right to change the owner.
  // Restore is needed because SYSTEM is not a SID the caller's token may normally assign as owner.
  // Both are switched off again, so the code under test starts without them enabled.
  setPrivilege(L"SeTakeOwnershipPrivilege", true);
  setPrivilege(L"SeRestorePrivilege", true);
  VAccount system = systemSid();
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                  system.psid(), nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  setPrivilege(L"SeRestorePrivilege", false);
  setPrivilege(L"SeTakeOwnershipPrivilege", false);
}

// A local user of the machine, impersonated by the calling thread for the object's lifetime.
class ActingUser {
public:
  // Adds the account, logs it on and puts its token on the current thread. From here until
  // destruction, file access on this thread runs with that user's rights, so folders only an
  // administrator can make have to exist before. The account is not deleted at the end, so each
  // test needs a name of its own.
  explicit ActingUser(const wchar_t* name) {
    USER_INFO_1 info{};
    info.usri1_name = const_cast<LPWSTR>(name);
    info.usri1_password = const_cast<LPWSTR>(L"Dacl#Test42");
    info.usri1_priv = USER_PRIV_USER;
    EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), static_cast<DWORD>(NERR_Success));
    EXPECT_TRUE(
        LogonUserW(name, nullptr, L"Dacl#Test42", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &m_token));
    EXPECT_TRUE(ImpersonateLoggedOnUser(m_token)) << GetLastError();
  }
  ~ActingUser() {
    // Ends the impersonation first, so that the rest of the test program runs as the original user
    // again.
    RevertToSelf();
    CloseHandle(m_token);
  }

private:
  HANDLE m_token = nullptr;
};

} // namespace

TEST(DaclOnFiles, ANullDaclReadsAsEveryoneFullAccessAndAMissingFileRaises) {
  std::wstring file = make(L"null.txt", nullptr, false);
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  nullptr, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A null DACL has no ACEs to list, so the reader stands in one that means the same: GENERIC_ALL
  // (10000000) for S-1-1-0 with flags 03.
  EXPECT_EQ(lines(readDacl(file, SE_FILE_OBJECT)), (Lines{L"A 03 10000000 S-1-1-0"}));

  try {
    readDacl(root + L"\\missing.txt", SE_FILE_OBJECT);
    FAIL() << "no failure";
  } catch (const RunTime::PathNotFoundException& e) {
    // Only the start is compared, since the system's own message text follows the code. The 2 is
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(std::string(e.what()).find("Unable to get the object (C:\\dacltest\\missing.txt) security info: (2) "),
              0u)
        << e.what();
  }
}

TEST(DaclOnFiles, AReadCopyReversesEachClassOfTheStoredOrder) {
  // A VAcl keeps denies before allows and puts a newly read ACE at the front of its class. The
  // stored order WD, BU, BA, SY is therefore read as BU, WD, SY, BA.
  std::wstring folder = make(L"order", L"D:P(D;;FA;;;WD)(D;;FR;;;BU)(A;;FA;;;BA)(A;;FR;;;SY)");
  EXPECT_EQ(lines(readDacl(folder, SE_FILE_OBJECT)), (Lines{L"D 00 120089 S-1-5-32-545", L"D 00 1F01FF S-1-1-0",
                                                            L"A 00 120089 S-1-5-18", L"A 00 1F01FF S-1-5-32-544"}));
}

TEST(DaclOnFiles, WritesDropUnmappedAccountsAndSetTheProtection) {
  // The parent's ACEs are inheritable but name neither SYSTEM nor S-1-5-32-545, so those two
  // accounts can reach the child only through the DACL written here.
  std::wstring parent = make(L"parent", L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;AU)");
  std::wstring child = parent + L"\\child";
  ASSERT_TRUE(CreateDirectoryW(child.c_str(), nullptr));
  // An account deleted after its ACE was made maps to nothing, like a SID of an unknown domain.
  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(L"dacldeleted");
  info.usri1_password = const_cast<LPWSTR>(L"Dacl#Test42");
  info.usri1_priv = USER_PRIV_USER;
  ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), static_cast<DWORD>(NERR_Success));
  // The name has to be resolved while the account still exists, so the ACE is built before
  // NetUserDel.
  VAce deleted(ACCESS_ALLOWED_ACE_TYPE, 0x03, FILE_ALL_ACCESS, VAccount(nullptr, L"dacldeleted"));
  ASSERT_EQ(NetUserDel(nullptr, L"dacldeleted"), static_cast<DWORD>(NERR_Success));
  VAcl acl = rawOrder({allow(nobody, FILE_ALL_ACCESS, 0x03), allow(users, FILE_GENERIC_READ, 0x03), deleted,
                       allow(localSystem, FILE_ALL_ACCESS, 0x03)});

  setProtectedDacl(child, SE_FILE_OBJECT, acl);
  Stored written = stored(child);
  EXPECT_TRUE(written.isProtected);
  // Three copies by the insertion rule: the stored order is acl's order reversed within the class.
  EXPECT_EQ(written.aces, (Lines{L"A 03 1F01FF S-1-5-18", L"A 03 120089 S-1-5-32-545"}));

  // The same ACL written without protection lets the parent's ACEs flow in again beside the
  // explicit ones.
  setUnprotectedDacl(child, SE_FILE_OBJECT, acl);
  written = stored(child);
  EXPECT_FALSE(written.isProtected);
  // Inherited copies would carry bit 10 and read "A 13", so this counts explicit ACEs only and
  // shows that the write did not double them.
  EXPECT_EQ(std::count(written.aces.begin(), written.aces.end(), L"A 03 1F01FF S-1-5-18"), 1);
  EXPECT_TRUE(readDacl(child, SE_FILE_OBJECT).hasInheritedAce());
  EXPECT_EQ(std::find(written.aces.begin(), written.aces.end(), L"A 03 1F01FF S-1-5-21-1-2-3-1001"),
            written.aces.end());
}

TEST(DaclOnFiles, AnAccessDeniedWriteTakesOwnershipAndTriesOnceMore) {
  std::wstring folder = make(L"owned-by-system", L"D:P(A;OICI;FA;;;SY)");
  // After this the Administrator may neither write the DACL by an ACE nor as owner, so the first
  // attempt is refused. Success therefore proves the retry, and the changed owner shows how it was
  // reached.
  giveToSystem(folder);
  setProtectedDacl(folder, SE_FILE_OBJECT, rawOrder({allow(admins, FILE_ALL_ACCESS, 0x03)}));
  Stored written = stored(folder);
  EXPECT_EQ(written.owner, L"S-1-5-32-544");
  EXPECT_EQ(written.aces, (Lines{L"A 03 1F01FF S-1-5-32-544"}));
}

TEST(DaclOnFiles, WithoutTheTakeOwnershipPrivilegeTheSystemsRefusalIsRaised) {
  std::wstring folder = make(L"closed", L"D:P(A;OICI;FA;;;SY)");
  // Comes after make(), which needs the Administrator's rights. The new user can neither write the
  // DACL nor take ownership.
  ActingUser user(L"daclstranger");
  try {
    setProtectedDacl(folder, SE_FILE_OBJECT, rawOrder({allow(users, FILE_ALL_ACCESS)}));
    FAIL() << "no failure";
  } catch (const RunTime::AccessDeniedException& e) {
    // The text speaks of the owner, not the DACL: the error that surfaces is that of the ownership
    // attempt, with code 5, ERROR_ACCESS_DENIED.
    EXPECT_EQ(std::string(e.what()).find("Unable to set the object (C:\\dacltest\\closed) owner: (5) "), 0u)
        << e.what();
  }
}

TEST(DaclOnFiles, TakeOwnershipMakesTheTokensDefaultOwnerTheOwner) {
  std::wstring file = make(L"file.txt", L"D:P(A;;FA;;;SY)", false);
  giveToSystem(file);
  takeOwnership(file, SE_FILE_OBJECT);
  // The default owner of a token may be the user or a group such as Administrators, so the
  // expected SID is read from the token and not written out.
  TokenAccount owner;
  owner.setTokenOwner(GetCurrentProcess());
  EXPECT_EQ(stored(file).owner, owner.stringSid());
}

TEST(DaclGrantSelf, TheCallersDenyGoesSystemAndOwnerGetTheMaskTheRestTurnsExplicit) {
  // The first two ACEs are inheritable and reach the child; the one for BA has no inheritance
  // flags and stays on the parent.
  std::wstring parent = make(L"grant-parent", L"D:P(A;OICI;FR;;;AU)(A;OICI;FA;;;SY)(A;;FA;;;BA)");
  std::wstring folder = parent + L"\\denied";
  PSECURITY_DESCRIPTOR sd = nullptr;
  // There is no P here, so the folder holds inherited ACEs beside these three. BA is a group of
  // the caller and its deny would block the grant; the deny for BG does not concern the caller and
  // has to survive.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;OICI;FA;;;BA)(A;OICI;FA;;;BU)(D;;FW;;;BG)",
                                                                   SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), &sa));
  LocalFree(sd);
  giveToSystem(folder);

  grantSelfAccess(folder, SE_FILE_OBJECT, GENERIC_ALL);
  Stored written = stored(folder);
  TokenAccount owner;
  owner.setTokenOwner(GetCurrentProcess());
  EXPECT_EQ(written.owner, owner.stringSid());
  EXPECT_TRUE(written.isProtected);
  Lines sorted = written.aces;
  std::sort(sorted.begin(), sorted.end());
  // The granted mask is stored as the generic 10000000 for SYSTEM and the owner. SYSTEM appears
  // twice because the ACE inherited from the parent (1F01FF) is kept as an explicit one and not
  // merged. The same happens to S-1-5-11, whose line has 03 and not 13. The lines are sorted
  // because the order is not the point here.
  EXPECT_EQ(sorted, (Lines{L"A 03 10000000 S-1-5-18", L"A 03 10000000 S-1-5-32-544", L"A 03 120089 S-1-5-11",
                           L"A 03 1F01FF S-1-5-18", L"A 03 1F01FF S-1-5-32-545", L"D 00 120116 S-1-5-32-546"}));
  // Nothing of what was there before is inherited any more.
  EXPECT_FALSE(readDacl(folder, SE_FILE_OBJECT).hasInheritedAce());
}

TEST(DaclMakeInheritedToParent, AgainstARealParentFolderOrFile) {
  std::wstring parent = make(L"inherit-parent", L"D:P(A;OICI;FR;;;BU)(A;OICI;FA;;;BA)(A;CI;FA;;;SY)");
  std::wstring folder = parent + L"\\sub";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::wstring file = make(L"inherit-parent\\file.txt", nullptr, false);
  VAcl explicitDacl = rawOrder({allow(users, FILE_ALL_ACCESS, 0x03), allow(admins, GENERIC_ALL, 0x03),
                                allow(localSystem, FILE_ALL_ACCESS, 0x03)});

  // Set to true beforehand so that the false below must come from the function. It is not told
  // whether the path is a folder or a file and finds that out itself.
  bool protect = true;
  VAcl forFolder = makeDaclInheritedToParent(explicitDacl, folder, protect);
  EXPECT_FALSE(protect);
  // The parent gives S-1-5-32-545 only read access, so the full access asked for is more than
  // inheritance supplies and its ACE remains.
  EXPECT_EQ(lines(forFolder), (Lines{L"A 03 1F01FF S-1-5-32-545"}));

  // A file takes nothing of the container-only SYSTEM ACE, so SYSTEM's explicit ACE stays.
  protect = true;
  VAcl forFile = makeDaclInheritedToParent(explicitDacl, file, protect);
  EXPECT_FALSE(protect);
  // Both remaining ACEs had flags 03 and lose them, because a file has nothing to pass on.
  EXPECT_EQ(sortedLines(forFile), (Lines{L"A 00 1F01FF S-1-5-18", L"A 00 1F01FF S-1-5-32-545"}));
}

TEST(DaclMakeInheritedToParent, AParentTheCallerMayNotReadLeavesTheDaclProtected) {
  std::wstring parent = make(L"unreadable", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  std::wstring child = parent + L"\\child";
  ASSERT_TRUE(CreateDirectoryW(child.c_str(), nullptr));
  VAcl explicitDacl = rawOrder({allow(users, FILE_ALL_ACCESS, 0x03)});
  // The child was made before this line, as the new user could not create it. The parent's DACL
  // names only SYSTEM and Administrators, so reading it fails for this user.
  ActingUser user(L"daclreader");
  bool protect = false;
  VAcl result = makeDaclInheritedToParent(explicitDacl, child, protect);
  EXPECT_TRUE(protect);
  // With nothing to compare against, the whole DACL is kept; dropping an ACE on the assumption
  // that the parent supplies it could cost access.
  EXPECT_EQ(lines(result), (Lines{L"A 03 1F01FF S-1-5-32-545"}));
}

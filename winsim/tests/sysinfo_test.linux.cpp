// winsim's system facts where Wine differs or the machine's layout matters: the profiles folder's
// documented size rule, user folders under the current token, and folders made on request.
#include <windows.h>

#include <lm.h>
#include <shlobj.h>
#include <userenv.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the folder paths that winsim reports for the machine and for the user whose token is in
// effect. special() asks the shell for a folder path, creating the folder on request, and
// isFolder() then looks at the disk, so a path being reported and a folder existing are tested
// separately. The user test adds an account, logs it on and impersonates it, and the lookups have
// to sit between that impersonation and the revert.
std::wstring special(int csidl, BOOL create = FALSE) {
  WCHAR buffer[MAX_PATH];
  buffer[0] = 0;
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer, csidl, create)) << csidl;
  return buffer;
}

// The comparison with INVALID_FILE_ATTRIBUTES has to come first: that value has every bit set, so
// the directory test alone would accept a missing path.
bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(SystemInfoMachine, ProfilesDirectorySizeCountsTheTerminator) {
  DWORD size = 0;
  // A null buffer with size 0 is the size query; it fails, and the needed size comes back through
  // the same variable.
  EXPECT_FALSE(GetProfilesDirectoryW(nullptr, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(9u, size) << "C:\\Users and the terminator";
  WCHAR buffer[9];
  // The marker shows that a refused call writes nothing into the buffer.
  buffer[0] = L'#';
  // Eight characters hold C:\Users but leave no room for its terminator, so this is the largest
  // size that must still fail.
  DWORD small = 8;
  EXPECT_FALSE(GetProfilesDirectoryW(buffer, &small));
  EXPECT_EQ(9u, small);
  EXPECT_EQ(L'#', buffer[0]);
  DWORD exact = 9;
  ASSERT_TRUE(GetProfilesDirectoryW(buffer, &exact));
  EXPECT_EQ(std::wstring(L"C:\\Users"), buffer);
}

TEST(SystemInfoMachine, UserFoldersFollowTheCurrentToken) {
  EXPECT_EQ(L"C:\\Users\\Administrator", special(CSIDL_PROFILE));
  EXPECT_EQ(L"C:\\Users\\Administrator\\AppData\\Roaming", special(CSIDL_APPDATA));
  EXPECT_EQ(L"C:\\ProgramData", special(CSIDL_COMMON_APPDATA));
  EXPECT_EQ(L"C:\\Users\\Public\\Documents", special(CSIDL_COMMON_DOCUMENTS));

  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(L"folders_user");
  info.usri1_password = const_cast<LPWSTR>(L"Secret#1");
  info.usri1_priv = USER_PRIV_USER;
  info.usri1_flags = UF_SCRIPT;
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
  HANDLE token = nullptr;
  ASSERT_TRUE(
      LogonUserW(L"folders_user", nullptr, L"Secret#1", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
  ASSERT_TRUE(ImpersonateLoggedOnUser(token));
  // Both paths are read while the thread impersonates the new user; after RevertToSelf the same
  // calls would answer for the process's own account.
  const std::wstring profile = special(CSIDL_PROFILE);
  const std::wstring local = special(CSIDL_LOCAL_APPDATA);
  ASSERT_TRUE(RevertToSelf());
  CloseHandle(token);
  EXPECT_EQ(L"C:\\Users\\folders_user", profile);
  EXPECT_EQ(L"C:\\Users\\folders_user\\AppData\\Local", local);
}

TEST(SystemInfoMachine, MissingFolderIsMadeOnlyWhenAsked) {
  const std::wstring path = special(CSIDL_ADMINTOOLS);
  EXPECT_EQ(
      L"C:\\Users\\Administrator\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools",
      path);
  // This must precede the call with TRUE, which makes the folder. It also means that the folder
  // may not exist when the test starts.
  EXPECT_FALSE(isFolder(path));
  EXPECT_EQ(path, special(CSIDL_ADMINTOOLS, TRUE));
  EXPECT_TRUE(isFolder(path));
}

} // namespace

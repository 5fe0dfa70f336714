// Junctions on the way of the path functions and the removal (Linux only: the Wine of the Windows
// build cannot make junctions), and stored DACLs (Wine keeps none on files): the staging folder's,
// and one that hides an entry from its own owner.
#include <gtest/gtest.h>

#include "base/fs/longpath.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/panelconfig.h"
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/directoryhandle.h"
#include "dirwarden/fileops/pathnames.h"
#include "dirwarden/fileops/removal.h"
#include "dirwarden/tests/filehelpers.h"

#include <windows.h>
#include <lm.h>
#include <sddl.h>
#include <aclapi.h>
#include <winioctl.h>

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using filehelpers::exists;
using filehelpers::makeJunction;
using filehelpers::narrow;

void writeFile(const std::wstring& path) {
  ASSERT_TRUE(filehelpers::writeFile(path, "")) << narrow(path) << " " << GetLastError();
}

void openLink(HandleHolder& holder, const std::wstring& link) {
  openDirectory(holder, std::wstring(), link, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                kOpenDirectory, true, 1);
}

// Each test process has a machine of its own: its folders need no clean-up.
class Junctions : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &config, nullptr));
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override { RegCloseKey(config); }

  void setCheckVolumeName(DWORD value) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(config, L"CheckVolumeName", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&value), sizeof value));
  }

  // A second drive: any letter is the folder of its name in the machine directory.
  static void makeDriveD() {
    const char* machine = std::getenv("WINSIM_ROOT");
    ASSERT_NE(nullptr, machine);
    ::mkdir((std::string(machine) + "/drives/d").c_str(), 0777);
    ASSERT_TRUE(exists(L"D:\\"));
  }

  HKEY config = nullptr;
  const std::wstring root = L"C:\\junctions";
};

TEST_F(Junctions, ReparseTargetReadsTheSubstituteNameWhereverItLies) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\junctions\\target", nullptr));
  for (bool printFirst : {false, true}) {
    SCOPED_TRACE(printFirst);
    const std::wstring link = printFirst ? L"C:\\junctions\\print-first" : L"C:\\junctions\\plain";
    makeJunction(link, L"C:\\junctions\\target", printFirst);
    HandleHolder holder;
    openLink(holder, link);
    EXPECT_EQ(L"\\\\?\\C:\\junctions\\target", reparseTarget(holder));
  }
  HandleHolder folder;
  openLink(folder, L"C:\\junctions\\target");
  try {
    reparseTarget(folder);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(0u, std::string(e.what()).find("Unable to get reparse data: (4390) ")) << e.what();
  }
}

TEST_F(Junctions, VolumeRootFollowsTheFirstJunctionOnTheWayUpUnlessSwitchedOff) {
  makeDriveD();
  ASSERT_TRUE(CreateDirectoryW(L"D:\\target", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"D:\\target\\sub", nullptr));
  makeJunction(L"C:\\junctions\\to-d", L"D:\\target");
  const std::wstring below = L"C:\\junctions\\to-d\\sub\\missing\\file.txt";
  EXPECT_EQ(L"\\\\?\\D:\\", volumeRoot(below));
  setCheckVolumeName(1);
  EXPECT_EQ(L"\\\\?\\D:\\", volumeRoot(below));
  EXPECT_EQ(L"\\\\?\\D:\\", volumeRoot(L"C:\\junctions", L"to-d"));
  EXPECT_EQ(L"\\\\?\\C:\\", volumeRoot(L"C:\\junctions\\target-free"));
  setCheckVolumeName(0);
  EXPECT_EQ(L"\\\\?\\C:\\", volumeRoot(below));

  // The staging folder of what lies below the junction is on D:; the link itself lies on C:.
  setCheckVolumeName(1);
  EXPECT_EQ(L"\\\\?\\D:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}",
            getStagingFolder(L"C:\\junctions\\to-d\\sub"));
  EXPECT_EQ(L"\\\\?\\C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}", getStagingFolder(L"C:\\junctions\\to-d"));
}

TEST_F(Junctions, AJunctionToItselfIsRecursive) {
  makeJunction(L"C:\\junctions\\self", L"C:\\junctions\\self");
  try {
    volumeRoot(L"C:\\junctions\\self");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string("Recursive reparse point path (C:\\junctions\\self)"), e.what());
  }
  // Below the loop no volume can be found, so there is no staging folder; the link itself lies on
  // the volume of its folder and goes through that staging folder.
  EXPECT_EQ(L"", getStagingFolder(L"C:\\junctions\\self\\x"));
  const std::wstring staging = getStagingFolder(L"C:\\junctions\\self");
  EXPECT_EQ(L"\\\\?\\C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}", staging);
  removePath(std::wstring(), L"C:\\junctions\\self", staging, 0);
  EXPECT_FALSE(exists(L"C:\\junctions\\self"));
}

TEST_F(Junctions, RemovalTakesJunctionsAsLinksAndSparesTheirTargets) {
  makeDriveD();
  for (const wchar_t* folder :
       {L"C:\\junctions\\tree", L"C:\\junctions\\tree\\sub", L"C:\\junctions\\kept", L"D:\\kept"}) {
    ASSERT_TRUE(CreateDirectoryW(folder, nullptr));
  }
  writeFile(L"C:\\junctions\\kept\\data.txt");
  writeFile(L"D:\\kept\\data.txt");
  writeFile(L"C:\\junctions\\tree\\sub\\own.txt");
  // One junction on the same drive inside the tree, one to another drive, one named on its own.
  makeJunction(L"C:\\junctions\\tree\\sub\\same-drive", L"C:\\junctions\\kept");
  makeJunction(L"C:\\junctions\\tree\\other-drive", L"D:\\kept");
  makeJunction(L"C:\\junctions\\alone", L"C:\\junctions\\kept");

  DirectoryContent(L"C:\\junctions\\tree").removeAll(0);
  DirectoryContent(L"C:\\junctions\\alone").removeAll(15);

  EXPECT_FALSE(exists(L"C:\\junctions\\tree"));
  EXPECT_FALSE(exists(L"C:\\junctions\\alone"));
  EXPECT_TRUE(exists(L"C:\\junctions\\kept\\data.txt"));
  EXPECT_TRUE(exists(L"D:\\kept\\data.txt"));
}

TEST_F(Junctions, StagingFoldersCarryExactlyTheirOwnDacl) {
  const std::wstring staging = getStagingFolder(root);
  ASSERT_EQ(L"\\\\?\\C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}", staging);
  using Ace = std::tuple<int, int, DWORD, std::string>;
  // The order the ACL library's insertion rule gives when the entries are added Administrators
  // with SYSTEM, then Everyone's folder entry, then its file entry.
  const std::vector<Ace> expected = {
      {ACCESS_ALLOWED_ACE_TYPE, 9, 0x130080, "S-1-1-0"},
      {ACCESS_ALLOWED_ACE_TYPE, 2, 0x1300E7, "S-1-1-0"},
      {ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, "S-1-5-18"},
      {ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, "S-1-5-32-544"},
  };
  for (const std::wstring& folder : {std::wstring(L"C:\\Recycler"), staging}) {
    SCOPED_TRACE(narrow(folder));
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                                   nullptr, &dacl, nullptr, &descriptor));
    LPWSTR ownerText = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(owner, &ownerText));
    EXPECT_EQ(L"S-1-5-32-544", std::wstring(ownerText));
    LocalFree(ownerText);
    std::vector<Ace> own;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* raw = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &raw));
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
      if ((ace->Header.AceFlags & INHERITED_ACE) != 0) continue;
      LPWSTR sid = nullptr;
      ASSERT_TRUE(ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &sid));
      own.emplace_back(ace->Header.AceType, ace->Header.AceFlags, ace->Mask, narrow(sid));
      LocalFree(sid);
    }
    LocalFree(descriptor);
    EXPECT_EQ(expected, own);
  }
}

TEST_F(Junctions, AHostingAccountMakesNoStagingFolderOfItsOwn) {
  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(L"stager");
  info.usri1_password = const_cast<LPWSTR>(L"Stage#Test42");
  info.usri1_priv = USER_PRIV_USER;
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
  HANDLE token = nullptr;
  ASSERT_TRUE(
      LogonUserW(L"stager", nullptr, L"Stage#Test42", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
  // The account may make folders at the root of the drive, but it may not name the Administrators
  // as their owner: it would own the folder where everyone's removed entries wait.
  ASSERT_TRUE(ImpersonateLoggedOnUser(token)) << GetLastError();
  ASSERT_TRUE(CreateDirectoryW(L"C:\\stager-own", nullptr)) << GetLastError();
  const std::wstring staging = getStagingFolder(root);
  const bool recycler = exists(L"C:\\Recycler");
  RevertToSelf();
  CloseHandle(token);
  EXPECT_EQ(L"", staging);
  EXPECT_FALSE(recycler);
  EXPECT_EQ(L"\\\\?\\C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}", getStagingFolder(root));
}

TEST_F(Junctions, AnEntryWhoseAttributesItsOwnerMustFirstGrantIsRemovedAtOneAttempt) {
  // Nothing is granted on the folder or the file; the Administrators own both and may grant
  // themselves access, which the removal does.
  ASSERT_TRUE(CreateDirectoryW(L"C:\\junctions\\closed", nullptr));
  writeFile(L"C:\\junctions\\closed\\f.txt");
  for (const wchar_t* path : {L"C:\\junctions\\closed\\f.txt", L"C:\\junctions\\closed"}) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_TRUE(SetFileSecurityW(path, DACL_SECURITY_INFORMATION, sd)) << GetLastError();
    LocalFree(sd);
  }
  ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\junctions\\closed\\f.txt"));
  ASSERT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());

  removePath(L"C:\\junctions\\closed", L"f.txt", getStagingFolder(root), 1);

  // The folder lists again after its own repair: the file is gone, not passed over as missing.
  ASSERT_TRUE(tryGrantSelfAccess(L"C:\\junctions\\closed", GENERIC_ALL));
  EXPECT_FALSE(exists(L"C:\\junctions\\closed\\f.txt"));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

} // namespace

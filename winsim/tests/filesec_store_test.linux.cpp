// Descriptors too large for the entry's extended attribute: kept beside it, under all its names,
// and gone with its last name.
#include "filesec.linux.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace filesectest;

namespace {

// About 64 KB of ACL: Administrators full control, then 2000 ACEs for distinct domain accounts.
std::vector<BYTE> largeAcl() {
  // Works out to 32 bytes: the 12-byte ACE struct less its 4-byte SidStart placeholder, then a SID
  // of 8 fixed bytes and four 4-byte subauthorities.
  const DWORD aceSize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + 8 + 4 * sizeof(DWORD);
  // With the 8-byte header this makes 8 + 2001 * 32 = 64040 bytes, which still fits the 16-bit
  // AclSize field. The administrators' SID has two subauthorities, so its ACE takes 24 bytes and 8
  // bytes stay spare.
  std::vector<BYTE> acl(sizeof(ACL) + 2001 * aceSize);
  EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl.data()), static_cast<DWORD>(acl.size()), ACL_REVISION));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &administrators));
  EXPECT_TRUE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, FILE_ALL_ACCESS, administrators));
  FreeSid(administrators);
  // The last subauthority runs from 5000 to 6999, so no two of these ACEs name the same account.
  for (DWORD rid = 0; rid < 2000; ++rid) {
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 4, 21, 1001, 1002, 5000 + rid, 0, 0, 0, 0, &sid));
    EXPECT_TRUE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, FILE_GENERIC_READ, sid)) << rid;
    FreeSid(sid);
  }
  return acl;
}

// The fallback files of the machine's large descriptors.
std::size_t largeDescriptorFiles() {
  // WINSIM_ROOT has to be set, since a path cannot be built from a null pointer.
  const std::filesystem::path folder = std::filesystem::path(std::getenv("WINSIM_ROOT")) / "filesec";
  std::size_t n = 0;
  std::error_code ec;
  // With the error code overload a folder that cannot be opened gives an empty loop, so a missing
  // folder counts as 0 files. Each comparison adds 1 or 0.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) n += e.path().extension() == ".sd";
  return n;
}

} // namespace

// Follows one descriptor through a rename, a second name and both deletions, checking the ACEs by
// name and the number of fallback files on the way.
TEST(LargeDescriptor, SurvivesRenameAndHardLinkAndLeavesNothingBehind) {
  makeFolder(L"C:\\big");
  makeFile(L"C:\\big\\f.txt");
  std::vector<BYTE> acl = largeAcl();
  // InitializeAcl was given the whole buffer, so AclSize is 64040 here, whatever the ACEs use of
  // it.
  ASSERT_GT(reinterpret_cast<PACL>(acl.data())->AclSize, 60000);
  wchar_t file[] = L"C:\\big\\f.txt";
  // The protected flag keeps inheritable ACEs of the parent folder out, so the list read back can
  // equal the one set.
  ASSERT_EQ(0u,
            SetNamedSecurityInfoW(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr));
  const std::vector<Ace> expected = acesOf(reinterpret_cast<PACL>(acl.data()));
  EXPECT_EQ(expected, daclOf(file));
  // The count covers the whole machine, so this holds only if nothing else there has a large
  // descriptor at the time.
  EXPECT_EQ(1u, largeDescriptorFiles());

  ASSERT_TRUE(MoveFileW(file, L"C:\\big\\g.txt")) << GetLastError();
  EXPECT_EQ(expected, daclOf(L"C:\\big\\g.txt"));
  ASSERT_TRUE(CreateHardLinkW(L"C:\\big\\h.txt", L"C:\\big\\g.txt", nullptr)) << GetLastError();
  EXPECT_EQ(expected, daclOf(L"C:\\big\\h.txt"));

  // One name gone, the other still has the descriptor.
  ASSERT_TRUE(DeleteFileW(L"C:\\big\\g.txt")) << GetLastError();
  EXPECT_EQ(expected, daclOf(L"C:\\big\\h.txt"));
  // Still one file after a rename, a link and a deletion: the names share it rather than having a
  // copy each.
  EXPECT_EQ(1u, largeDescriptorFiles());
  ASSERT_TRUE(DeleteFileW(L"C:\\big\\h.txt")) << GetLastError();
  EXPECT_EQ(0u, largeDescriptorFiles());
}

// Replaces a large descriptor by a small one, then makes it large again and removes the folder, so
// the fallback file has to go in two different ways.
TEST(LargeDescriptor, ASmallDescriptorAfterALargeOneTakesItsFileAway) {
  makeFolder(L"C:\\shrink");
  wchar_t folder[] = L"C:\\shrink";
  std::vector<BYTE> acl = largeAcl();
  ASSERT_EQ(
      0u, SetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr));
  EXPECT_EQ(1u, largeDescriptorFiles());
  ASSERT_EQ(0u, setDacl(folder, L"D:P(A;OICI;FA;;;BA)"));
  EXPECT_EQ(0u, largeDescriptorFiles());
  // The expected text needs no P, because the comparison is between ACE lists and not between
  // control flags.
  EXPECT_EQ(acesOfSddl(L"D:(A;OICI;FA;;;BA)"), daclOf(folder));
  // A removed folder takes its large descriptor with it.
  ASSERT_EQ(
      0u, SetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr));
  // The large descriptor is set anew so that the removal below has a file to take away.
  EXPECT_EQ(1u, largeDescriptorFiles());
  ASSERT_TRUE(RemoveDirectoryW(folder)) << GetLastError();
  EXPECT_EQ(0u, largeDescriptorFiles());
}

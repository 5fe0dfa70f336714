// The DACLs that files and folders get by inheritance: at creation, after protected and unprotected
// writes of their own or their folder's DACL, after a move, and without a stored descriptor.
#include "filesec.linux.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace filesectest;

namespace {

// Administrators full control on everything below, Users list folders, Everyone read files,
// creators own what they create, Authenticated Users read one level down only; the hosting
// account may add entries to the folder itself.
std::wstring parentSddl(const std::wstring& host) {
  return L"D:P(A;OICI;FA;;;BA)(A;CI;0x1200a9;;;BU)(A;OI;FR;;;WD)(A;OICIIO;GA;;;CO)(A;OICINP;FR;;;AU)(A;;0x100006;;;" +
         host + L")";
}

void expectDacl(const std::wstring& path, const std::wstring& sddl) {
  EXPECT_EQ(acesOfSddl(sddl), daclOf(path)) << narrow(path);
}

} // namespace

TEST(FileInheritance, NewFilesAndFoldersGetWhatTheirFolderPassesOn) {
  HostingAccount host(L"fsinherit");
  makeFolder(L"C:\\inh", parentSddl(host.sid()).c_str());
  host.impersonate();
  makeFile(L"C:\\inh\\f.txt");
  makeFolder(L"C:\\inh\\d");
  HostingAccount::revert();

  const std::wstring h = host.sid();
  // A file takes the object-inherit ACEs, without their flags; CREATOR OWNER becomes its owner.
  expectDacl(L"C:\\inh\\f.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;WD)(A;ID;FA;;;" + h + L")(A;ID;FR;;;AU)");
  // A folder keeps what passes further down: an object-only ACE as inherit-only, the CREATOR
  // OWNER ACE split into its owner's and the inherit-only original; a no-propagate ACE stops here.
  expectDacl(L"C:\\inh\\d", L"D:(A;OICIID;FA;;;BA)(A;CIID;0x1200a9;;;BU)(A;OIIOID;FR;;;WD)(A;ID;FA;;;" + h +
                                L")(A;OICIIOID;GA;;;CO)(A;ID;FR;;;AU)");
  for (const wchar_t* path : {L"C:\\inh\\f.txt", L"C:\\inh\\d"}) {
    Read r = readSecurity(path);
    EXPECT_EQ(h, r.owner);
    EXPECT_TRUE(r.control & SE_DACL_AUTO_INHERITED) << narrow(path);
    EXPECT_FALSE(r.control & SE_DACL_PROTECTED) << narrow(path);
  }
  // One level further down the no-propagate ACE is gone and the rest passes on unchanged.
  makeFile(L"C:\\inh\\d\\g.txt");
  expectDacl(L"C:\\inh\\d\\g.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;WD)(A;ID;FA;;;BA)");
}

TEST(FileInheritance, TheCreatorsDaclComesFirstAndAProtectedOneStandsAlone) {
  makeFolder(L"C:\\cre", L"D:P(A;OICI;FA;;;BA)(A;OI;FR;;;WD)");
  makeFile(L"C:\\cre\\open.txt", L"D:(A;;FW;;;BU)");
  expectDacl(L"C:\\cre\\open.txt", L"D:(A;;FW;;;BU)(A;ID;FA;;;BA)(A;ID;FR;;;WD)");
  makeFile(L"C:\\cre\\closed.txt", L"D:P(A;;FW;;;BU)");
  expectDacl(L"C:\\cre\\closed.txt", L"D:(A;;FW;;;BU)");
  EXPECT_TRUE(readSecurity(L"C:\\cre\\closed.txt").control & SE_DACL_PROTECTED);
  makeFolder(L"C:\\cre\\d", L"D:(A;OICI;FR;;;BU)");
  expectDacl(L"C:\\cre\\d", L"D:(A;OICI;FR;;;BU)(A;OICIID;FA;;;BA)(A;OIIOID;FR;;;WD)");
}

TEST(FileInheritance, AFolderDaclWriteReachesItsUnprotectedChildren) {
  makeFolder(L"C:\\prop", L"D:P(A;OICI;FA;;;BA)");
  makeFile(L"C:\\prop\\f.txt");
  makeFolder(L"C:\\prop\\sub");
  ASSERT_EQ(0u, setDacl(L"C:\\prop\\sub", L"D:(A;;FR;;;WD)"));
  makeFile(L"C:\\prop\\sub\\g.txt");
  makeFolder(L"C:\\prop\\locked", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  makeFile(L"C:\\prop\\locked\\h.txt");

  // A new inheritable ACE reaches every unprotected child, and their children; explicit ACEs stay.
  ASSERT_EQ(0u, setDacl(L"C:\\prop", L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)"));
  expectDacl(L"C:\\prop\\f.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;BU)");
  expectDacl(L"C:\\prop\\sub", L"D:(A;;FR;;;WD)(A;OICIID;FA;;;BA)(A;OICIID;FR;;;BU)");
  expectDacl(L"C:\\prop\\sub\\g.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;BU)");
  // A protected child, and what lies below it, keep their DACLs.
  expectDacl(L"C:\\prop\\locked", L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  expectDacl(L"C:\\prop\\locked\\h.txt", L"D:(A;ID;FA;;;SY)(A;ID;FA;;;BA)");

  // An inheritable ACE removed from the folder goes from the children too.
  ASSERT_EQ(0u, setDacl(L"C:\\prop", L"D:P(A;OICI;FA;;;BA)"));
  expectDacl(L"C:\\prop\\f.txt", L"D:(A;ID;FA;;;BA)");
  expectDacl(L"C:\\prop\\sub", L"D:(A;;FR;;;WD)(A;OICIID;FA;;;BA)");
  expectDacl(L"C:\\prop\\sub\\g.txt", L"D:(A;ID;FA;;;BA)");
}

TEST(FileInheritance, ProtectedAndUnprotectedWritesOfAnEntrysOwnDacl) {
  makeFolder(L"C:\\own", L"D:P(A;OICI;FA;;;BA)");
  makeFolder(L"C:\\own\\sub");
  makeFile(L"C:\\own\\sub\\g.txt");

  // Inherited ACEs that the caller passes in are dropped: the folder's are what count.
  ASSERT_EQ(0u, setDacl(L"C:\\own\\sub", L"D:(A;;FW;;;WD)(A;ID;FA;;;AU)"));
  expectDacl(L"C:\\own\\sub", L"D:(A;;FW;;;WD)(A;OICIID;FA;;;BA)");
  EXPECT_FALSE(readSecurity(L"C:\\own\\sub").control & SE_DACL_PROTECTED);

  // Protected: the DACL stands as written, and the children inherit from it alone.
  ASSERT_EQ(0u, setDacl(L"C:\\own\\sub", L"D:P(A;OICI;FA;;;SY)"));
  expectDacl(L"C:\\own\\sub", L"D:(A;OICI;FA;;;SY)");
  EXPECT_TRUE(readSecurity(L"C:\\own\\sub").control & SE_DACL_PROTECTED);
  expectDacl(L"C:\\own\\sub\\g.txt", L"D:(A;ID;FA;;;SY)");

  // A DACL write without either protection flag keeps the entry protected.
  Sd plain(L"D:(A;OICI;FA;;;BA)");
  wchar_t sub[] = L"C:\\own\\sub";
  ASSERT_EQ(0u, SetNamedSecurityInfoW(sub, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, plain.dacl(),
                                      nullptr));
  EXPECT_TRUE(readSecurity(sub).control & SE_DACL_PROTECTED);
  expectDacl(sub, L"D:(A;OICI;FA;;;BA)");

  // Unprotected again: the folder's ACEs come back, below it too.
  ASSERT_EQ(0u, setDacl(sub, L"D:(A;;FR;;;WD)"));
  expectDacl(sub, L"D:(A;;FR;;;WD)(A;OICIID;FA;;;BA)");
  expectDacl(L"C:\\own\\sub\\g.txt", L"D:(A;ID;FA;;;BA)");
}

TEST(FileInheritance, ANullDaclThatInheritsBecomesTheInheritedAces) {
  makeFolder(L"C:\\nulldacl", L"D:P(A;OICI;FA;;;BA)");
  makeFile(L"C:\\nulldacl\\f.txt");
  wchar_t file[] = L"C:\\nulldacl\\f.txt";
  ASSERT_EQ(0u,
            SetNamedSecurityInfoW(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(readSecurity(file).daclNull);
  ASSERT_EQ(
      0u, SetNamedSecurityInfoW(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr));
  Read r = readSecurity(file);
  EXPECT_FALSE(r.daclNull);
  EXPECT_EQ(acesOfSddl(L"D:(A;ID;FA;;;BA)"), r.aces);
}

TEST(FileInheritance, AMovedEntryKeepsItsAces) {
  makeFolder(L"C:\\from", L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;WD)");
  makeFolder(L"C:\\to", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  makeFile(L"C:\\from\\f.txt");
  makeFolder(L"C:\\from\\d");
  ASSERT_TRUE(MoveFileW(L"C:\\from\\f.txt", L"C:\\to\\f.txt")) << GetLastError();
  ASSERT_TRUE(MoveFileW(L"C:\\from\\d", L"C:\\to\\d")) << GetLastError();
  expectDacl(L"C:\\to\\f.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;WD)");
  expectDacl(L"C:\\to\\d", L"D:(A;OICIID;FA;;;BA)(A;OICIID;FR;;;WD)");
}

TEST(FileInheritance, AnEntryWithoutADescriptorReadsAsItsFolderWouldMakeIt) {
  makeFolder(L"C:\\raw", L"D:P(A;OICI;FA;;;BA)(A;OI;FR;;;WD)");
  // Made behind winsim's back, on the host.
  const std::string root = std::getenv("WINSIM_ROOT");
  std::ofstream(root + "/drives/c/raw/plain.txt") << "x";
  expectDacl(L"C:\\raw\\plain.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;WD)");
  // And it follows its folder.
  ASSERT_EQ(0u, setDacl(L"C:\\raw", L"D:P(A;OICI;FA;;;BA)"));
  expectDacl(L"C:\\raw\\plain.txt", L"D:(A;ID;FA;;;BA)");
  // Moved elsewhere, it keeps what it had, as an entry with a descriptor of its own would.
  std::ofstream(root + "/drives/c/raw/other.txt") << "y";
  makeFolder(L"C:\\raw2", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  ASSERT_TRUE(MoveFileW(L"C:\\raw\\other.txt", L"C:\\raw2\\other.txt")) << GetLastError();
  expectDacl(L"C:\\raw2\\other.txt", L"D:(A;ID;FA;;;BA)");
}

TEST(FileInheritance, EntriesBelowFoldersWithoutDescriptorsFollowTheNearestOneThatHasOne) {
  makeFolder(L"C:\\rawtree", L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;WD)");
  const std::string root = std::string(std::getenv("WINSIM_ROOT")) + "/drives/c/rawtree";
  std::filesystem::create_directories(root + "/a/b");
  std::ofstream(root + "/a/b/deep.txt") << "x";
  std::ofstream(root + "/a/near.txt") << "x";
  expectDacl(L"C:\\rawtree\\a\\b\\deep.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;WD)");
  expectDacl(L"C:\\rawtree\\a\\b", L"D:(A;OICIID;FA;;;BA)(A;OICIID;FR;;;WD)");
  // A folder on the way gets a descriptor of its own: what lies below it reads from it now, what
  // lies beside it still from the top.
  ASSERT_EQ(0u, setDacl(L"C:\\rawtree\\a\\b", L"D:P(A;OICI;FA;;;SY)"));
  expectDacl(L"C:\\rawtree\\a\\b\\deep.txt", L"D:(A;ID;FA;;;SY)");
  expectDacl(L"C:\\rawtree\\a\\near.txt", L"D:(A;ID;FA;;;BA)(A;ID;FR;;;WD)");
  // And the top's change reaches the entries that still read from it.
  ASSERT_EQ(0u, setDacl(L"C:\\rawtree", L"D:P(A;OICI;FA;;;BA)"));
  expectDacl(L"C:\\rawtree\\a\\near.txt", L"D:(A;ID;FA;;;BA)");
  expectDacl(L"C:\\rawtree\\a\\b\\deep.txt", L"D:(A;ID;FA;;;SY)");
}

TEST(FileInheritance, TheDrivesComeWithWindowsDacls) {
  const Read root = readSecurity(L"C:\\");
  ASSERT_EQ(0u, root.status);
  EXPECT_TRUE(root.control & SE_DACL_PROTECTED);
  EXPECT_EQ(acesOfSddl(L"D:(A;OICIIO;GA;;;CO)(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)(A;OICIIO;GA;;;BA)"
                       L"(A;OICI;0x1200a9;;;BU)(A;CI;0x4;;;BU)(A;CIIO;0x2;;;BU)"),
            root.aces);
  // A folder made at the root as the Administrator: full control for SYSTEM, Administrators and its
  // creator, read for Users, and Users may add entries below it.
  makeFolder(L"C:\\site");
  expectDacl(L"C:\\site",
             L"D:(A;ID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)"
             L"(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;OICIID;0x1200a9;;;BU)(A;CIID;0x4;;;BU)"
             L"(A;CIID;0x2;;;BU)");
}

TEST(FileInheritance, AHostingAccountOnTheDefaultDrive) {
  HostingAccount host(L"fsdrive");
  host.impersonate();
  // Users may add folders at the root, and files inside them, but no file at the root itself.
  EXPECT_TRUE(CreateDirectoryW(L"C:\\mine", nullptr)) << GetLastError();
  HANDLE h = CreateFileW(L"C:\\mine\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  CloseHandle(h);
  h = CreateFileW(L"C:\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(5u, GetLastError());
  // The system's folders are read-only to them, the Administrator's profile closed.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\Windows\\System32"));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\Windows\\mine", nullptr));
  EXPECT_EQ(5u, GetLastError());
  EXPECT_FALSE(CreateDirectoryW(L"C:\\Users\\Administrator\\mine", nullptr));
  EXPECT_EQ(5u, GetLastError());
  // What it made is its own, with full control by CREATOR OWNER.
  HostingAccount::revert();
  expectDacl(L"C:\\mine\\f.txt", L"D:(A;ID;FA;;;" + host.sid() + L")(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)");
}

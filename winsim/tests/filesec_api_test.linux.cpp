// The file-security calls themselves: buffer rules of GetFileSecurityW, SetFileSecurityW (no
// propagation), the handle forms, the object types and names they refuse, and the winsim tool's
// mkdir and sd verbs.
#include "filesec.linux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

// Checks the routes to a file's security descriptor: by name, by open handle, and through the
// winsim tool. The tests build entries on the simulated C: drive, change or read a DACL by one
// route, and compare the ACE list with one parsed from SDDL. Those lists leave out the protected
// flag, so it is checked on the control bits. For the tool tests, runTool starts a second process
// that gets this one's environment, WINSIM_ROOT included, and the results are then read back in
// this process.
extern char** environ;

using namespace filesectest;

TEST(FileSecurityCalls, GetFileSecurityReportsTheSizeItNeeds) {
  makeFolder(L"C:\\gfs", L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)");
  DWORD needed = 0;
  EXPECT_FALSE(GetFileSecurityW(L"C:\\gfs", DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  ASSERT_GT(needed, sizeof(SECURITY_DESCRIPTOR_RELATIVE));
  // One byte too few is the boundary case: it must fail just like no buffer at all, and report the
  // full size again, not the one byte that is lacking.
  std::vector<BYTE> small(needed - 1);
  DWORD again = 0;
  EXPECT_FALSE(GetFileSecurityW(L"C:\\gfs", DACL_SECURITY_INFORMATION, small.data(), needed - 1, &again));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(needed, again);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetFileSecurityW(L"C:\\gfs", DACL_SECURITY_INFORMATION, buffer.data(), needed, &again));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(buffer.data(), &control, &revision));
  EXPECT_TRUE(control & SE_SELF_RELATIVE);
  // The folder was made with D:P, and the protected bit comes back although only
  // DACL_SECURITY_INFORMATION was asked for.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(buffer.data(), &present, &dacl, &defaulted));
  EXPECT_EQ(acesOfSddl(L"D:(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)"), acesOf(dacl));
  // Only the parts asked for.
  ASSERT_TRUE(GetSecurityDescriptorOwner(buffer.data(), &owner, &defaulted));
  // A missing owner is not an error: the call above succeeds and hands back a null pointer.
  EXPECT_EQ(nullptr, owner);

  // C:\gfs exists and only the last name does not, hence ERROR_FILE_NOT_FOUND. The null buffer
  // does not matter here, as the name is looked up first.
  EXPECT_FALSE(GetFileSecurityW(L"C:\\gfs\\missing", DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(FileSecurityCalls, SetFileSecurityStoresThePartsAsGivenWithoutPropagating) {
  makeFolder(L"C:\\sfs", L"D:P(A;OICI;FA;;;BA)");
  // Made before the write below, so it holds the one ACE inherited at creation. Made afterwards,
  // it would have the Everyone ACE as well and prove nothing about propagation.
  makeFile(L"C:\\sfs\\f.txt");
  Sd sd(L"D:P(A;OICI;FA;;;BA)(A;OICI;FR;;;WD)");
  ASSERT_TRUE(SetFileSecurityW(L"C:\\sfs", DACL_SECURITY_INFORMATION, sd.get())) << GetLastError();
  EXPECT_EQ(acesOfSddl(L"D:(A;OICI;FA;;;BA)(A;OICI;FR;;;WD)"), daclOf(L"C:\\sfs"));
  EXPECT_EQ(acesOfSddl(L"D:(A;ID;FA;;;BA)"), daclOf(L"C:\\sfs\\f.txt"));
  // An inherited ACE it is given stays as it is.
  Sd inherited(L"D:(A;ID;FR;;;AU)");
  // The folder now passes on ACEs for BA and WD but none for AU, so a DACL recomputed from the
  // folder would differ from the one given.
  ASSERT_TRUE(SetFileSecurityW(L"C:\\sfs\\f.txt", DACL_SECURITY_INFORMATION, inherited.get()));
  EXPECT_EQ(acesOfSddl(L"D:(A;ID;FR;;;AU)"), daclOf(L"C:\\sfs\\f.txt"));
}

TEST(FileSecurityCalls, TheHandleFormsFollowTheHandlesAccessAndPropagate) {
  makeFolder(L"C:\\hnd", L"D:P(A;OICI;FA;;;BA)");
  makeFile(L"C:\\hnd\\f.txt");
  // READ_CONTROL is for GetSecurityInfo and WRITE_DAC for SetSecurityInfo. CreateFileW opens a
  // folder only with FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE folder = CreateFileW(L"C:\\hnd", READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, folder) << GetLastError();
  Sd sd(L"D:(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)");
  // Only the ACL is passed, and protection is no part of an ACL, so the PROTECTED flag has to ask
  // for it.
  EXPECT_EQ(0u, SetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, sd.dacl(), nullptr));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR got = nullptr;
  ASSERT_EQ(0u,
            GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &got));
  EXPECT_EQ(acesOfSddl(L"D:(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)"), acesOf(dacl));
  // dacl points into this block, so the comparison has to come before it is freed.
  LocalFree(got);
  CloseHandle(folder);
  // The file was there before the write, yet it has the new BU ACE: this call propagates, where
  // SetFileSecurityW does not.
  EXPECT_EQ(acesOfSddl(L"D:(A;ID;FA;;;BA)(A;ID;FR;;;BU)"), daclOf(L"C:\\hnd\\f.txt"));

  // A handle without READ_CONTROL reads nothing, whatever the DACL allows.
  HANDLE file = CreateFileW(L"C:\\hnd\\f.txt", FILE_READ_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << GetLastError();
  EXPECT_EQ(5u,
            GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &got));
  CloseHandle(file);
}

TEST(FileSecurityCalls, OtherObjectTypesAndMissingNamesAreRefused) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  // The drive root exists, so it is the object type that is refused, not the name.
  EXPECT_EQ(
      static_cast<DWORD>(ERROR_INVALID_PARAMETER),
      GetNamedSecurityInfoW(L"C:\\", SE_PRINTER, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            GetNamedSecurityInfoW(L"C:\\nothing-here", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &sd));
  // Here a folder on the way is missing, not just the last name, which makes it
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            GetNamedSecurityInfoW(L"C:\\nothing-here\\below", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd));
  // SetNamedSecurityInfoW takes a non-const name, so a string literal cannot be passed directly.
  wchar_t missing[] = L"C:\\nothing-here";
  Sd d(L"D:(A;;FA;;;BA)");
  EXPECT_EQ(
      static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
      SetNamedSecurityInfoW(missing, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, d.dacl(), nullptr));
  // The long form names the same entry.
  ASSERT_EQ(0u, GetNamedSecurityInfoW(L"\\\\?\\C:\\Windows", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &sd));
  LocalFree(sd);
}

namespace {

std::string toolPath() {
  // The link leads to the running test program. The tool is expected one folder above the
  // program's own: from /build/tests/t this gives /build/winsim.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "winsim").string();
}

// Runs the tool; its exit code, with its standard output in out.
int runTool(std::vector<std::string> args, std::string& out) {
  // WINSIM_ROOT must be set, as a std::string cannot be built from a null pointer. Every run
  // writes to this same file, so runs must not overlap.
  const std::string capture = std::string(std::getenv("WINSIM_ROOT")) + "/tool-output.txt";
  std::string tool = toolPath();
  // The array borrows the characters of tool and args, so neither may change or go away before the
  // spawn. The null pointer added last marks its end.
  std::vector<char*> argv = {tool.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 goes to the file; error output still appears with the test's own. O_TRUNC
  // removes what a longer earlier run left.
  posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno. There is no child to wait for then,
  // and out keeps its old content.
  if (rc != 0) return -1;
  int status = 0;
  // The output is complete only once the child has ended, so the file is read after this.
  waitpid(pid, &status, 0);
  out.clear();
  if (FILE* f = std::fopen(capture.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  // A child ended by a signal has no exit code; -1 cannot be confused with a real one, which lies
  // between 0 and 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(FileSecurityTool, MkdirMakesParentsAndGivesTheLastFolderTheSddl) {
  std::string out;
  ASSERT_EQ(0, runTool({"mkdir", "--sddl", "D:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", "C:\\tool\\a\\b"}, out));
  EXPECT_EQ(acesOfSddl(L"D:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"), daclOf(L"C:\\tool\\a\\b"));
  EXPECT_TRUE(readSecurity(L"C:\\tool\\a\\b").control & SE_DACL_PROTECTED);
  // The parents inherit from the drive root.
  Read parent = readSecurity(L"C:\\tool\\a");
  // Checked first because the loop below would pass on an empty ACE list.
  ASSERT_EQ(0u, parent.status);
  EXPECT_FALSE(parent.control & SE_DACL_PROTECTED);
  for (const Ace& a : parent.aces) EXPECT_TRUE(a.flags & INHERITED_ACE) << a;

  // sd shows it as SDDL and changes it; an unprotected DACL inherits again.
  ASSERT_EQ(0, runTool({"sd", "C:\\tool\\a\\b"}, out));
  EXPECT_NE(std::string::npos, out.find("D:P")) << out;
  ASSERT_EQ(0, runTool({"sd", "C:\\tool\\a\\b", "D:(A;;FR;;;WD)"}, out));
  const std::vector<Ace> now = daclOf(L"C:\\tool\\a\\b");
  ASSERT_FALSE(now.empty());
  // The ACE just written is explicit and so comes first; those inherited from C:\tool\a follow it,
  // which is why the size must exceed one.
  EXPECT_EQ(acesOfSddl(L"D:(A;;FR;;;WD)")[0], now[0]);
  EXPECT_GT(now.size(), 1u);
  EXPECT_NE(0, runTool({"sd", "C:\\tool\\missing"}, out));
}

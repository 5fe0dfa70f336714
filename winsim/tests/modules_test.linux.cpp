// Module paths as Windows paths: drive folders of the machine, Z: for the rest of Linux.
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Widens byte by byte, so it is right for ASCII paths only. A multibyte UTF-8 character would
// become several wrong ones.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring fileName(HMODULE module) {
  wchar_t buffer[4096];
  DWORD n = GetModuleFileNameW(module, buffer, 4096);
  return std::wstring(buffer, n);
}

} // namespace

// The expected name is the target of /proc/self/exe with Z: in front and the slashes turned, so
// /a/b becomes Z:\a\b.
TEST(ModulesLinux, TheProgramShowsOnDriveZ) {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::wstring expected = L"Z:" + widen(exe);
  for (auto& c : expected) {
    if (c == L'/') c = L'\\';
  }
  EXPECT_EQ(expected, fileName(nullptr));
}

// Copies the test library into the folder that stands for drive C: and loads it from there. The
// copy has a name of its own, so it cannot be taken for winsim_testlib.dll.
TEST(ModulesLinux, ALibraryOnDriveCLoadsByItsWindowsPath) {
  namespace fs = std::filesystem;
  const char* root = std::getenv("WINSIM_ROOT");
  ASSERT_NE(nullptr, root);
  fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  fs::path dir = fs::path(root) / "drives" / "c" / "ModuleTest";
  fs::create_directories(dir);
  // Overwriting lets the test run again on a machine folder that still has the copy.
  fs::copy_file(exeDir / "winsim_testlib.dll", dir / "moved_testlib.dll", fs::copy_options::overwrite_existing);

  HMODULE lib = LoadLibraryW(L"C:\\ModuleTest\\moved_testlib.dll");
  ASSERT_NE(nullptr, lib) << GetLastError();
  EXPECT_EQ(L"C:\\ModuleTest\\moved_testlib.dll", fileName(lib));
  // The bare name without extension and the full Windows path must both lead to the loaded module.
  EXPECT_EQ(lib, GetModuleHandleW(L"moved_testlib"));
  EXPECT_EQ(lib, GetModuleHandleW(L"C:\\ModuleTest\\moved_testlib.dll"));
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST(ModulesLinux, ACommandLineWithoutTheEntryAdapterComesFromProc) {
  std::wstring line = GetCommandLineW();
  // Only the file name is looked for, as the program may have been started by a relative path.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(std::wstring::npos, line.find(widen(exe))) << line;
  // ctest runs each case with a filter argument, which the line carries too.
  EXPECT_NE(std::wstring::npos, line.find(L"--gtest_filter=")) << line;
}

// Five slots hold four characters and a terminator. The return value is the buffer size 5, not the
// 4 characters copied.
TEST(ModulesLinux, ACutModuleFileNameIsTerminatedInsideTheBuffer) {
  wchar_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(5u, GetModuleFileNameW(nullptr, buffer, 5));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // Building the string from the bare buffer stops at the terminator, so this fails if the cut
  // text has none.
  EXPECT_EQ(fileName(nullptr).substr(0, 4), std::wstring(buffer));
  EXPECT_EQ(L'#', buffer[5]);
}

// The `winsim reg` verb against the test's machine: what it writes the API reads, and back.
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The tool is built beside this test's folder.
std::string tool() {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "winsim").string();
}

// Runs the tool with the arguments (each single-quoted) and returns its output; rc gets the status.
std::string run(const std::string& args, int& rc) {
  std::string out;
  FILE* p = popen((tool() + " " + args + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  int status = pclose(p);
  rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(RegVerb, SetGetListDeleteInTheSystemsView) {
  ASSERT_TRUE(std::filesystem::exists(tool())) << tool();
  int rc = -1;
  const std::string key = "'HKLM\\SOFTWARE\\Tarvo\\TRV Config\\Config'";
  EXPECT_EQ("", run("reg set " + key + " Debug REG_DWORD 0x10", rc));
  EXPECT_EQ(0, rc);
  run("reg set " + key + " PRODUCT_ROOT_D REG_SZ 'C:\\Program Files (x86)\\Tarvo'", rc);
  EXPECT_EQ(0, rc);
  run("reg set " + key + " Dirs REG_MULTI_SZ one 'two three'", rc);
  EXPECT_EQ(0, rc);

  // The tool wrote what a 32-bit process reads without a view flag.
  HKEY k = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\TRV Config\\Config", 0, KEY_QUERY_VALUE, &k));
  DWORD d = 0, size = 4, type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, L"Debug", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size));
  EXPECT_EQ(16u, d);
  RegCloseKey(k);
  EXPECT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Tarvo", 0, KEY_READ | KEY_WOW64_64KEY, &k));
  RegCloseKey(k);

  EXPECT_EQ("C:\\Program Files (x86)\\Tarvo\n", run("reg get " + key + " PRODUCT_ROOT_D", rc));
  EXPECT_EQ("one\ntwo three\n", run("reg get " + key + " Dirs", rc));
  EXPECT_EQ(
      "Debug REG_DWORD 16\nPRODUCT_ROOT_D REG_SZ C:\\Program Files (x86)\\Tarvo\nDirs REG_MULTI_SZ one | two three\n",
      run("reg list " + key, rc));
  EXPECT_EQ("TRV Config\\\n", run("reg --64 list 'HKLM\\SOFTWARE\\Wow6432Node\\Tarvo'", rc));
  run("reg get 'HKLM\\SOFTWARE\\Tarvo' Missing", rc);
  EXPECT_EQ(1, rc);

  run("reg delete " + key + " Debug", rc);
  EXPECT_EQ(0, rc);
  run("reg delete 'HKLM\\SOFTWARE\\Tarvo'", rc);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo", 0, KEY_READ, &k));
  run("reg frobnicate " + key, rc);
  EXPECT_EQ(2, rc);
}

} // namespace

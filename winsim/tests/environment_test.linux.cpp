// The variables every Windows process has from its logon, which the Linux environment lacks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::wstring(L"<unset>") : std::wstring(buffer, n);
}

} // namespace

TEST(EnvironmentLinux, AProcessHasTheWindowsFoldersAndATemporaryFolder) {
  // Only where the Linux environment leaves them out; a value it gives wins.
  for (const char* name : {"SystemRoot", "windir", "SystemDrive", "TEMP", "TMP"}) {
    ASSERT_EQ(nullptr, std::getenv(name)) << name << " is set in the environment the test runs in";
  }
  EXPECT_EQ(L"C:\\Windows", variable(L"SystemRoot"));
  EXPECT_EQ(L"C:\\Windows", variable(L"WINDIR"));
  EXPECT_EQ(L"C:", variable(L"SystemDrive"));
  EXPECT_EQ(L"C:\\Windows\\Temp", variable(L"TEMP"));
  EXPECT_EQ(L"C:\\Windows\\Temp", variable(L"tmp"));
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  EXPECT_EQ(std::wstring(L"C:\\Windows\\Temp\\"), temp);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(temp));
}

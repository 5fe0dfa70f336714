// System facts of a 32-bit process on 64-bit Windows: processor information, the system time, the
// Windows folders, special folders by CSIDL, the profiles folder and the temporary folder.
#include <windows.h>

#include <shlobj.h>
#include <userenv.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// Compares what the system reports about processor, time, folders and temporary path with fixed
// values or with a second source. Paths are lower-cased on both sides, because their case carries
// no meaning on Windows. The folder from windowsFolder is the base of several expected paths. The
// temporary path test changes three environment variables through ScopedVariable, which puts them
// back after each row, so rows do not affect one another.
std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring windowsFolder() {
  WCHAR buffer[MAX_PATH];
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  EXPECT_GT(n, 0u);
  return std::wstring(buffer, n);
}

std::wstring special(int csidl, BOOL create = FALSE) {
  WCHAR buffer[MAX_PATH];
  // Emptied first, so that a failed call gives an empty string instead of uninitialised memory.
  buffer[0] = 0;
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer, csidl, create)) << csidl;
  return buffer;
}

// An environment variable set (or removed) for the scope, put back at its end.
class ScopedVariable {
public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name) {
    WCHAR buffer[32768];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    // When nothing was read, m_saved stays without a value and the destructor removes the
    // variable.
    if (n > 0 && n < 32768) m_saved = std::wstring(buffer, n);
    // A null value removes the variable.
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(m_name.c_str(), m_saved ? m_saved->c_str() : nullptr); }
  // A copy would put the old value back a second time, at the end of its own scope.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  std::wstring m_name;
  std::optional<std::wstring> m_saved;
};

std::wstring tempPath() {
  // The size query counts the terminator, while the call that fills the buffer returns the length
  // without it, so the two differ by one.
  DWORD n = GetTempPathW(0, nullptr);
  EXPECT_GT(n, 0u);
  std::vector<WCHAR> buffer(n + 1, L'#');
  DWORD written = GetTempPathW(n, buffer.data());
  EXPECT_EQ(n - 1, written);
  return std::wstring(buffer.data(), written);
}

TEST(SystemInfo, ThirtyTwoBitProcessOnX64) {
  SYSTEM_INFO process{};
  GetSystemInfo(&process);
  SYSTEM_INFO native{};
  GetNativeSystemInfo(&native);
  // The first call describes the processor as the 32-bit process sees it, the second the real one.
  EXPECT_EQ(PROCESSOR_ARCHITECTURE_INTEL, process.wProcessorArchitecture);
  EXPECT_EQ(PROCESSOR_ARCHITECTURE_AMD64, native.wProcessorArchitecture);
  for (const SYSTEM_INFO* info : {&process, &native}) {
    EXPECT_EQ(4096u, info->dwPageSize);
    EXPECT_EQ(65536u, info->dwAllocationGranularity);
    EXPECT_GE(info->dwNumberOfProcessors, 1u);
    EXPECT_NE(0u, info->dwActiveProcessorMask);
  }
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
  // Callers find the function at run time in kernel32.
  EXPECT_NE(nullptr, GetProcAddress(GetModuleHandleW(L"Kernel32"), "GetNativeSystemInfo"));
}

TEST(SystemInfo, SystemTimeIsUtcNow) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  std::time_t t = std::time(nullptr);
  std::tm utc = *std::gmtime(&t);
  // Compared as minutes of the day across a possible minute boundary.
  const int mine = now.wHour * 60 + now.wMinute;
  const int theirs = utc.tm_hour * 60 + utc.tm_min;
  // tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and months
  // from 1. Both number the weekdays from Sunday as 0.
  EXPECT_EQ(utc.tm_year + 1900, now.wYear);
  EXPECT_EQ(utc.tm_mon + 1, now.wMonth);
  EXPECT_EQ(utc.tm_mday, now.wDay);
  EXPECT_EQ(utc.tm_wday, now.wDayOfWeek);
  EXPECT_LE(std::abs(mine - theirs), 1);
  EXPECT_LT(now.wSecond, 60);
  EXPECT_LT(now.wMilliseconds, 1000);
}

TEST(SystemInfo, WindowsFoldersAndTheirBufferRule) {
  const std::wstring windows = windowsFolder();
  EXPECT_EQ(L"c:\\windows", lower(windows));
  const struct {
    // The functions share one signature and one buffer rule, so a single loop covers them.
    UINT(WINAPI* get)(LPWSTR, UINT);
    std::wstring expected;
  } cases[] = {{GetWindowsDirectoryW, windows},
               {GetSystemWindowsDirectoryW, windows},
               {GetSystemDirectoryW, windows + L"\\system32"},
               {GetSystemWow64DirectoryW, windows + L"\\SysWOW64"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.expected.begin(), c.expected.end()));
    const UINT length = static_cast<UINT>(c.expected.size());
    // C:\Windows has 10 characters: a size of 10 is too small and returns 11, the size needed,
    // while a size of 11 succeeds and returns 10.
    std::vector<WCHAR> buffer(length + 1, L'#');
    EXPECT_EQ(length + 1, c.get(buffer.data(), length)) << "too small: the size with the terminator";
    EXPECT_EQ(length + 1, c.get(nullptr, 0));
    ASSERT_EQ(length, c.get(buffer.data(), length + 1));
    EXPECT_EQ(lower(c.expected), lower(buffer.data()));
  }
}

TEST(SystemInfo, SpecialFoldersOfAThirtyTwoBitProcess) {
  const std::wstring windows = windowsFolder();
  WCHAR system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  // CSIDL_SYSTEM gives the system32 name even in a 32-bit process, and only CSIDL_SYSTEMX86 names
  // SysWOW64. Both program folder numbers lead to the x86 folder.
  const struct {
    int csidl;
    std::wstring expected;
  } cases[] = {
      {CSIDL_WINDOWS, windows},
      {CSIDL_SYSTEM, system},
      {CSIDL_SYSTEMX86, windows + L"\\SysWOW64"},
      {CSIDL_PROGRAM_FILES, L"C:\\Program Files (x86)"},
      {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"},
      {CSIDL_PROGRAM_FILES_COMMON, L"C:\\Program Files (x86)\\Common Files"},
      {CSIDL_FONTS, windows + L"\\Fonts"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.expected), lower(special(c.csidl))) << c.csidl;

  // Virtual folders have no path.
  WCHAR buffer[MAX_PATH];
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer, 0x0011 /* CSIDL_DRIVES */, FALSE));
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buffer, 0x0003 /* CSIDL_CONTROLS */, FALSE));
}

TEST(SystemInfo, SpecialFolderCreatedOnRequest) {
  // TRUE asks for the folder to be created if it is missing, so it must exist by the next line.
  const std::wstring path = special(CSIDL_COMMON_ADMINTOOLS, TRUE);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The invalid value has all bits set and would pass the directory check below, so it is ruled
  // out first.
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
  EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(SystemInfo, ProfilesDirectory) {
  WCHAR buffer[MAX_PATH];
  DWORD size = MAX_PATH;
  ASSERT_TRUE(GetProfilesDirectoryW(buffer, &size));
  EXPECT_EQ(L"c:\\users", lower(buffer));
  // A size of 0 with no buffer is refused as too small.
  size = 0;
  EXPECT_FALSE(GetProfilesDirectoryW(nullptr, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(SystemInfo, TempPathTakesTmpTempUserProfileThenTheWindowsFolder) {
  WCHAR current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  std::wstring here = current;
  // The current directory ends in a backslash only at a drive root; adding one elsewhere makes
  // here ready to take a relative name.
  if (here.back() != L'\\') here.push_back(L'\\');
  // Stands for a variable that is removed for the row, so the search moves on to the next one.
  const wchar_t* none = nullptr;
  const struct {
    const char* name;
    const wchar_t* tmp;
    const wchar_t* temp;
    const wchar_t* profile;
    std::wstring expected;
  } cases[] = {
      {"TMP first", L"C:\\tmp-a", L"C:\\temp-b", L"C:\\profile-c", L"C:\\tmp-a\\"},
      {"TEMP next", none, L"C:\\temp-b\\", L"C:\\profile-c", L"C:\\temp-b\\"},
      {"USERPROFILE next", none, none, L"C:\\profile-c", L"C:\\profile-c\\"},
      {"the Windows folder last", none, none, none, windowsFolder() + L"\\"},
      {"a relative value is made full", L"rel", none, none, here + L"rel\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These live for one pass of the loop and are undone in reverse order before the next row sets
    // its own values.
    ScopedVariable tmp(L"TMP", c.tmp);
    ScopedVariable temp(L"TEMP", c.temp);
    ScopedVariable profile(L"USERPROFILE", c.profile);
    EXPECT_EQ(lower(c.expected), lower(tempPath()));
  }
}

} // namespace

// The standard handles and the console mode of handles that are no console.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that a standard handle stays the same between calls, and that an unknown handle number
// and console mode calls on a disk file are refused. Standard error is written through a
// duplicate, the duplicate is closed, and a second write through the original shows that it is
// still open. The last error is cleared before the refused calls, so a code left by an earlier
// call cannot pass for theirs.
TEST(StdHandles, StableHandlesAndRefusals) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), output);
  EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), output);

  SetLastError(0);
  EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A duplicate writes where the original does and closes on its own.
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &duplicate, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  const char text[] = "standard error through a duplicate\n";
  DWORD written = 0;
  // sizeof counts the terminator of the literal, which must not be written.
  EXPECT_TRUE(WriteFile(duplicate, text, sizeof text - 1, &written, nullptr));
  EXPECT_EQ(written, sizeof text - 1);
  EXPECT_TRUE(CloseHandle(duplicate));
  EXPECT_TRUE(WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr));
}

TEST(StdHandles, NoConsoleModeOnAFile) {
  wchar_t name[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, name), 0u);
  const std::wstring path = std::wstring(name) + L"\\stdhandles-mode.tmp";
  // The file goes away when its handle is closed, so no separate deletion is needed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD mode = 12345;
  SetLastError(0);
  EXPECT_FALSE(GetConsoleMode(file, &mode));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(SetConsoleMode(file, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(file);
}

} // namespace

// VFileName's path-name functions and their failures.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/fs/filename.h"
#include "base/runtime/vexception.h"

namespace {

// Checks path functions that take a path and return the changed text, along with the exceptions
// they raise when the underlying call fails. Some cases need no more than the strings given. The
// environment test sets a variable of this process, and the long-name test creates a real file in
// the current directory and deletes it again to provoke the failure.
TEST(FileName, Combine) {
  EXPECT_EQ(L"C:\\dir\\file.txt", VFileName::combine(L"C:\\dir\\", L"\\file.txt"));
  EXPECT_EQ(L"C:\\dir\\file.txt", VFileName::combine(L"C:\\dir//", L"//file.txt"));
  EXPECT_EQ(L"C:\\x", VFileName::combine(L"C:\\", L"x"));
  EXPECT_EQ(L"C:\\a\\c", VFileName::combine(L"C:\\a\\b", L"..\\c"));
  const std::wstring tooLong(MAX_PATH, L'n');
  try {
    VFileName::combine(L"C:\\dir\\", tooLong);
    FAIL() << "no exception";
  } catch (const vexception& e) {
    EXPECT_EQ(L"PathCombine failed for dir C:\\dir\\ and fileName " + tooLong, e.messageText());
    ASSERT_EQ(1u, e.locations().size());
    EXPECT_EQ("VFileName::combine", e.locations()[0].function);
  }
}

TEST(FileName, InPlaceShellFunctions) {
  EXPECT_EQ(L"C:\\", VFileName::root(L"C:\\dir\\file"));
  // For a network path the root is the server together with the share.
  EXPECT_EQ(L"\\\\server\\share", VFileName::root(L"\\\\server\\share\\dir"));
  try {
    // A relative path has no root to strip down to, so this fails.
    VFileName::root(L"relative\\path");
    FAIL() << "no exception";
  } catch (const vexception& e) {
    EXPECT_EQ(L"PathStripToRoot failed for fileName=relative\\path", e.messageText());
  }
  EXPECT_EQ(L"C:\\dir", VFileName::removeFileSpec(L"C:\\dir\\file"));
  // A bare root has no last part to remove and comes back unchanged.
  EXPECT_EQ(L"C:\\", VFileName::removeFileSpec(L"C:\\"));
  EXPECT_EQ(L"C:\\db\\panel", VFileName::removeExtension(L"C:\\db\\panel.mdb"));
  EXPECT_EQ(L"C:\\Program Files\\x", VFileName::unquoteSpaces(L"\"C:\\Program Files\\x\""));
  // "." disappears and ".." cancels the "b" before it.
  EXPECT_EQ(L"C:\\a\\c", VFileName::canonicalize(L"C:\\a\\.\\b\\..\\c"));
  EXPECT_THROW(VFileName::canonicalize(L"C:\\" + std::wstring(MAX_PATH, L'n')), vexception);
  // Both kinds of slash are removed from the front, while the one at the end stays.
  EXPECT_EQ(L"file\\", removeLeadingSlashes(L"\\/\\file\\"));
  EXPECT_EQ(L"", removeLeadingSlashes(L"\\\\"));
}

TEST(FileName, ExpandEnvironmentStrings) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"DWTEST_EXPAND", L"value"));
  // A name that is not set stays in the text with its percent signs.
  EXPECT_EQ(L"[value] %DWTEST_UNSET_NAME%",
            VFileName::expandEnvironmentStrings(L"[%DWTEST_EXPAND%] %DWTEST_UNSET_NAME%"));
  EXPECT_EQ(L"", VFileName::expandEnvironmentStrings(L""));
}

TEST(FileName, LongFileName) {
  // The process id keeps test runs in the same directory from sharing a file.
  const std::string narrow = "dwtest-longfile-" + std::to_string(GetCurrentProcessId()) + ".ini";
  // The leading ".\" matters: given a bare file name, the profile call would write to the Windows
  // directory. Widening character by character works because the name is plain ASCII.
  const std::wstring path = L".\\" + std::wstring(narrow.begin(), narrow.end());
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", path.c_str()));
  EXPECT_EQ(path, VFileName::longFileName(path));
  // The file has to be gone before the second lookup, which expects "file not found".
  std::remove(narrow.c_str());
  try {
    VFileName::longFileName(path);
    FAIL() << "no exception";
  } catch (const VFileNotFoundException& e) {
    const std::wstring tail = L" (Error code 2) at GetLongPathName('" + path + L"')";
    // Only the end is compared, as the system text before it depends on the language.
    EXPECT_EQ(tail, e.messageText().substr(e.messageText().size() - tail.size()));
  }
}

} // namespace

// The long-path helpers' lexical operations: resolution, parents, containment and comparison.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/fs/longpath.h"
#include "base/runtime/runtimeerrors.h"
#include "fstestfolder.h"

namespace {

// Runs tables of paths through the long-path helpers and compares the resulting text, relation
// code or failure message. Most cases are pure string work on drives and servers that need not
// exist; the last two tests use a real folder from FsTestFolder, because attributes and directory
// creation depend on the disk. Failure messages are matched exactly where the helper writes the
// whole text, and only up to the error code where the system's wording follows.
struct ResolveCase {
  const wchar_t* base;
  const wchar_t* path;
  const wchar_t* expected;
};

TEST(LongPath, ResolvePathForms) {
  const ResolveCase cases[] = {
      // A drive path ignores the base.
      {L"", L"C:", L"\\\\?\\C:\\"},
      {L"D:\\other", L"C:\\", L"\\\\?\\C:\\"},
      {L"", L"\\\\?\\C:", L"\\\\?\\C:\\"},
      {L"D:\\other", L"C:/x//y/", L"\\\\?\\C:\\x\\y"},
      {L"C:\\b", L"..\\x", L"\\\\?\\C:\\x"},
      {L"C:\\b", L".\\x\\.", L"\\\\?\\C:\\b\\x"},
      {L"C:\\b", L"", L"\\\\?\\C:\\b"},
      // A leading separator is not the drive root.
      {L"C:\\b", L"\\x", L"\\\\?\\C:\\b\\x"},
      {L"C:/a//b", L"x", L"\\\\?\\C:\\a\\b\\x"},
      {L"C:\\a\\.\\", L"x", L"\\\\?\\C:\\a\\x"},
      {L"\\\\?\\C:\\b", L"x\\..\\y", L"\\\\?\\C:\\b\\y"},
      {L"", L"conout$", L"conout$"},
      {L"", L"CONIN$", L"CONIN$"},
      {L"C:\\b", L"conout$", L"\\\\?\\C:\\b\\conout$"},
      // Two leading backslashes: only trailing separators go, ".." stays as written.
      {L"C:\\b", L"\\\\server\\share\\..\\x\\\\", L"\\\\server\\share\\..\\x"},
      {L"", L"\\\\?\\C:\\a\\.\\", L"\\\\?\\C:\\a"},
      {L"C:\\", L"a..b\\.x\\x.\\...", L"\\\\?\\C:\\a..b\\.x\\x.\\..."},
      {L"\\\\server\\share", L"..\\x", L"\\\\server\\x"},
      {L"C:\\", L"x\\..", L"\\\\?\\C:\\"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(resolvePath(c.base, c.path), c.expected)
        << "base '" << std::string(c.base, c.base + wcslen(c.base)) << "' path '"
        << std::string(c.path, c.path + wcslen(c.path)) << "'";
  }
}

TEST(LongPath, ResolvePathRefusals) {
  const struct {
    const wchar_t* base;
    const wchar_t* path;
    const char* message;
  } cases[] = {
      {L"C:\\b", L"..\\..\\x", "Invalid input path (C:\\b) + (..\\..\\x)"},
      {L"\\\\?\\C:\\b", L"x\\..\\..\\..", "Invalid input path (C:\\b) + (x\\..\\..\\..)"},
      {L"D:\\x", L"C:\\..", "Invalid input path (D:\\x) + (C:\\..)"},
      // ".." never takes the server away from a UNC base.
      {L"\\\\server\\share", L"..\\..", "Invalid input path (\\\\server\\share) + (..\\..)"},
  };
  for (const auto& c : cases) {
    try {
      resolvePath(c.base, c.path);
      // ADD_FAILURE does not return from the test, so the remaining rows still run.
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  try {
    resolvePath(L"", L"");
    ADD_FAILURE() << "an empty path resolved";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 is a prefix test; the system's own wording after the code is left out
    // of the comparison.
    EXPECT_EQ(std::string(e.what()).rfind("Empty input path: (87) ", 0), 0u) << e.what();
  }
}

TEST(LongPath, EmptyBaseIsTheCurrentDirectory) {
  const std::wstring current = currentDirectory();
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(current.find(L'/'), std::wstring::npos);
  EXPECT_EQ(currentDirectoryLong(), L"\\\\?\\" + current);
  // If the current directory is a drive root it ends in a backslash, so it is trimmed before \x\y
  // is appended; otherwise the expected text would hold two in a row.
  EXPECT_EQ(absolutePath(L"x\\.\\y"), trimTrailingBackslashes(L"\\\\?\\" + current) + L"\\x\\y");
}

TEST(LongPath, TrimmingAndPrefixes) {
  const struct {
    const wchar_t* path;
    const wchar_t* trimmed;
  } trims[] = {
      {L"", L""},           {L"\\", L"\\"},           {L"C:\\a\\.\\", L"C:\\a"}, {L"\\\\?\\", L"\\\\?"},
      {L"a\\..", L"a\\.."}, {L"C:\\a\\\\", L"C:\\a"}, {L"\\\\", L"\\"},          {L".\\", L"."},
  };
  for (const auto& t : trims) EXPECT_EQ(trimTrailingBackslashes(t.path), t.trimmed);

  EXPECT_EQ(stripTrailingDots(L"a.b..."), L"a.b");
  EXPECT_EQ(stripTrailingDots(L"..."), L"");
  EXPECT_TRUE(hasLongPathPrefix(L"\\\\?\\C:"));
  EXPECT_FALSE(hasLongPathPrefix(L"\\??\\C:"));
  EXPECT_EQ(stripLongPathPrefix(L"\\\\?\\C:\\x"), L"C:\\x");
  EXPECT_EQ(stripLongPathPrefix(L"\\??\\C:\\x"), L"\\??\\C:\\x");
  EXPECT_EQ(stripPathPrefix(L"\\??\\C:\\x"), L"C:\\x");
  EXPECT_EQ(stripPathPrefix(L"\\\\?\\C:\\x"), L"C:\\x");
  EXPECT_EQ(stripPathPrefix(L"\\\\.\\C:\\x"), L"\\\\.\\C:\\x");
  EXPECT_FALSE(endsWithBackslash(L""));
  EXPECT_TRUE(endsWithBackslash(L"C:\\"));
  EXPECT_TRUE(prefixEqualNoCase(L"C:\\ABC\\d", L"c:\\abc"));
  EXPECT_FALSE(prefixEqualNoCase(L"C:\\ABD", L"c:\\abc"));
  // An empty first argument counts as equal, so a true result does not prove that the first path
  // is as long as the second.
  EXPECT_TRUE(prefixEqualNoCase(L"", L"x"));
  // The non-ASCII capital U+00C4 comes back unchanged.
  EXPECT_EQ(toLower(L"AbC\u00C4"), L"abc\u00C4");
}

TEST(LongPath, ParentPath) {
  EXPECT_EQ(parentPath(L"C:\\"), L"");
  EXPECT_EQ(parentPath(L"C:\\", true), L"");
  EXPECT_EQ(parentPath(L"C:\\a"), L"\\\\?\\C:");
  EXPECT_EQ(parentPath(L"C:\\a", true), L"C:");
  EXPECT_EQ(parentPath(L"C:\\a\\b\\"), L"\\\\?\\C:\\a");
  EXPECT_EQ(parentPath(L"\\\\?\\C:\\a\\b\\.."), L"\\\\?\\C:\\a\\b");
  EXPECT_EQ(parentPath(L"\\\\server\\share\\x"), L"\\\\server\\share");
}

// The match must end at a component boundary, so C:\ab is not under C:\a, and a root counts as
// under itself. A ".." is resolved before comparing: C:\a\..\b is really C:\b and lies outside
// C:\a.
TEST(LongPath, IsPathUnder) {
  const struct {
    const wchar_t* root;
    const wchar_t* path;
    bool under;
  } cases[] = {
      {L"C:\\a", L"C:\\A\\b", true},      {L"C:\\a", L"C:\\ab", false}, {L"C:\\", L"D:\\x", false},
      {L"C:\\", L"c:\\x\\y", true},       {L"C:\\a\\", L"C:\\a", true}, {L"C:\\a\\b", L"C:\\a", false},
      {L"C:\\a", L"C:\\a\\..\\b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPathUnder(c.root, c.path), c.under)
        << std::string(c.root, c.root + wcslen(c.root)) << " / " << std::string(c.path, c.path + wcslen(c.path));
  }
}

TEST(LongPath, ComparePaths) {
  const struct {
    const wchar_t* first;
    const wchar_t* second;
    int result;
  } cases[] = {
      {L"\\\\?\\C:\\A\\b", L"c:/a", 1}, {L"C:\\a", L"C:\\a\\b\\", 2}, {L"C:\\a", L"C:\\ab", 3},      {L"", L"\\\\", 0},
      {L"\\??\\C:\\x", L"C:\\X\\", 0},  {L"C:\\a\\..", L"C:\\", 1},   {L"C:\\a\\b", L"C:\\a\\c", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comparePaths(c.first, c.second), c.result) << std::string(c.first, c.first + wcslen(c.first)) << " / "
                                                         << std::string(c.second, c.second + wcslen(c.second));
  }
}

TEST(LongPath, AttributesOfPresentAndMissingEntries) {
  FsTestFolder folder;
  FsTestFolder::writeFile(folder / L"file", "x");
  EXPECT_TRUE(pathExists(folder / L"file"));
  EXPECT_FALSE(isDirectory(folder / L"file"));
  EXPECT_TRUE(isDirectory(folder.path() + L"\\"));
  EXPECT_EQ(pathAttributes(folder.path(), L"file", 15) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(pathExists(folder / L"none"));
  // A missing parent folder is also answered with false, not with an exception.
  EXPECT_FALSE(pathExists(folder / L"none\\deeper"));
  EXPECT_EQ(pathAttributesIfAny(folder.path(), L"none", 0), INVALID_FILE_ATTRIBUTES);
  try {
    // A negative count still makes one attempt, and its failure arrives as the typed exception.
    pathAttributes(folder.path(), L"none", -1);
    ADD_FAILURE();
  } catch (const RunTime::PathNotFoundException& e) {
    const std::string expected =
        "Unable to get file (" + std::string(folder.path().begin(), folder.path().end()) + "\\none) attributes: (2) ";
    EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
  }
}

TEST(LongPath, FolderCreation) {
  FsTestFolder folder;
  // The trailing dots are dropped, so the directory on disk is named "made".
  createDirectory(folder.path(), L"made...", nullptr, 15);
  EXPECT_TRUE(isDirectory(folder / L"made"));
  try {
    createDirectory(L"", folder / L"made", nullptr, 0);
    ADD_FAILURE();
  } catch (const RunTime::AlreadyExistsException& e) {
    const std::string expected =
        "Unable to create directory (" + std::string(folder.path().begin(), folder.path().end()) + "\\made): (183) ";
    EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
  }
  // createDirectory makes one level only, and a missing parent is an error even with 15 attempts
  // allowed.
  EXPECT_THROW(createDirectory(L"", folder / L"none\\x", nullptr, 15), RunTime::PathNotFoundException);

  FsTestFolder::makeFolder(folder / L"x");
  createDirectories(folder / L"x\\y/z\\", nullptr, 15);
  EXPECT_TRUE(isDirectory(folder / L"x\\y"));
  EXPECT_TRUE(isDirectory(folder / L"x\\y\\z"));
  // When every level exists already, createDirectories succeeds, whereas createDirectory raises
  // for an existing folder.
  createDirectories(folder / L"x\\y\\z", nullptr, 15);

  FsTestFolder::writeFile(folder / L"file", "x");
  // A file in the middle of the path cannot become a folder, so the call has to raise instead of
  // stopping quietly.
  EXPECT_THROW(createDirectories(folder / L"file\\sub", nullptr, 15), std::runtime_error);
}

} // namespace

// The Shell's path functions and long names, with their documented odd cases.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <type_traits>

namespace {

// The text an in-place path function leaves of a copy of in (and its result, when it has one).
template <class F>
std::wstring applied(F f, const wchar_t* in, BOOL* result = nullptr) {
  // The input may have at most MAX_PATH - 1 characters, since the terminator needs a place too.
  wchar_t buffer[MAX_PATH];
  std::wstring text(in);
  // Runs one step past the text so that the terminator is written as well.
  for (std::size_t i = 0; i <= text.size(); ++i) buffer[i] = i < text.size() ? text[i] : 0;
  // The branch is chosen at compile time, because the result of a void call could not be stored;
  // *result then stays as it was.
  if constexpr (std::is_void_v<decltype(f(buffer))>) {
    f(buffer);
  } else {
    BOOL r = f(buffer);
    if (result != nullptr) *result = r;
  }
  return buffer;
}

// The first two lambdas pass on the BOOL of the call and the last two return nothing, which
// decides the branch taken in applied.
const auto stripToRoot = [](LPWSTR p) { return PathStripToRootW(p); };
const auto removeFileSpec = [](LPWSTR p) { return PathRemoveFileSpecW(p); };
const auto unquoteSpaces = [](LPWSTR p) { PathUnquoteSpacesW(p); };
const auto quoteSpaces = [](LPWSTR p) { PathQuoteSpacesW(p); };

// Dots are resolved after joining: C:\dir with ..\other\.\f loses dir and the single dot and gives
// C:\other\f. A file part that starts with a backslash keeps only the drive of dir, and one with
// its own drive replaces dir altogether.
TEST(ShellPaths, Combine) {
  struct Case {
    const wchar_t *dir, *file, *expected;
  } cases[] = {
      {L"C:\\dir", L"file.txt", L"C:\\dir\\file.txt"},
      {L"C:\\dir\\", L"file.txt", L"C:\\dir\\file.txt"},
      {L"C:\\dir", L"..\\other\\.\\f", L"C:\\other\\f"},
      {L"C:\\dir\\sub", L"\\rooted", L"C:\\rooted"},
      {L"C:\\dir", L"D:\\abs", L"D:\\abs"},
      {L"C:\\dir", L"", L"C:\\dir"},
      {L"", L"rel", L"rel"},
  };
  for (const Case& c : cases) {
    wchar_t out[MAX_PATH];
    // Success returns the destination pointer itself; the ASSERT stops the test before an unfilled
    // buffer is compared.
    ASSERT_EQ(out, PathCombineW(out, c.dir, c.file)) << c.dir << L" + " << c.file;
    EXPECT_EQ(std::wstring(c.expected), std::wstring(out)) << c.dir << L" + " << c.file;
  }
  wchar_t out[MAX_PATH];
  EXPECT_EQ(nullptr, PathCombineW(out, nullptr, nullptr));
  std::wstring longName(MAX_PATH, L'a');
  // The name alone has MAX_PATH characters, so the joined path cannot fit and the call returns
  // null.
  EXPECT_EQ(nullptr, PathCombineW(out, L"C:\\", longName.c_str()));
}

TEST(ShellPaths, RootsAndFileSpecs) {
  BOOL r = FALSE;
  EXPECT_EQ(L"C:\\", applied(stripToRoot, L"C:\\dir\\file", &r));
  EXPECT_TRUE(r);
  EXPECT_EQ(L"\\\\server\\share", applied(stripToRoot, L"\\\\server\\share\\dir\\f", &r));
  EXPECT_TRUE(r);
  EXPECT_EQ(L"\\", applied(stripToRoot, L"\\dir\\f", &r));
  // A relative path has no root, so nothing is left of the text and the call reports FALSE.
  EXPECT_EQ(L"", applied(stripToRoot, L"dir\\file", &r));
  EXPECT_FALSE(r);

  EXPECT_EQ(L"C:\\dir", applied(removeFileSpec, L"C:\\dir\\file", &r));
  EXPECT_TRUE(r);
  // The backslash of a drive root stays, since C: alone would mean the current directory on that
  // drive.
  EXPECT_EQ(L"C:\\", applied(removeFileSpec, L"C:\\file", &r));
  EXPECT_EQ(L"C:\\dir", applied(removeFileSpec, L"C:\\dir\\", &r));
  EXPECT_EQ(L"C:\\", applied(removeFileSpec, L"C:\\", &r));
  // FALSE means here that there was nothing to remove, not that the path was bad.
  EXPECT_FALSE(r);
  EXPECT_EQ(L"", applied(removeFileSpec, L"file.txt", &r));
  EXPECT_TRUE(r);

  EXPECT_TRUE(PathIsRootW(L"C:\\"));
  EXPECT_TRUE(PathIsRootW(L"\\"));
  EXPECT_TRUE(PathIsRootW(L"\\\\server\\share"));
  EXPECT_FALSE(PathIsRootW(L"C:\\dir"));
  // A share is a root only while nothing follows it.
  EXPECT_FALSE(PathIsRootW(L"\\\\server\\share\\dir"));

  EXPECT_TRUE(PathIsRelativeW(L"dir\\f"));
  EXPECT_TRUE(PathIsRelativeW(L""));
  EXPECT_FALSE(PathIsRelativeW(L"\\dir"));
  // A drive letter is enough to count as not relative, even though C:dir still depends on the
  // current directory of that drive.
  EXPECT_FALSE(PathIsRelativeW(L"C:dir"));
}

// In the table, .. drops the component before it but stops at the root: C:\a\..\..\b loses a, has
// nothing more to lose and gives C:\b. An empty path becomes a single backslash.
TEST(ShellPaths, CanonicalizeQuotesAndNames) {
  struct Case {
    const wchar_t *in, *expected;
  } cases[] = {
      {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
      {L"C:\\a\\..\\..\\b", L"C:\\b"},
      {L"C:\\a\\b\\..", L"C:\\a"},
      {L"\\a\\.\\b", L"\\a\\b"},
      {L"", L"\\"},
  };
  for (const Case& c : cases) {
    wchar_t out[MAX_PATH];
    ASSERT_TRUE(PathCanonicalizeW(out, c.in)) << c.in;
    EXPECT_EQ(std::wstring(c.expected), std::wstring(out)) << c.in;
  }

  EXPECT_EQ(L"C:\\Program Files\\x", applied(unquoteSpaces, L"\"C:\\Program Files\\x\""));
  // Quotes are removed only as a pair, so a lone opening one stays.
  EXPECT_EQ(L"\"half", applied(unquoteSpaces, L"\"half"));
  EXPECT_EQ(L"\"C:\\a b\"", applied(quoteSpaces, L"C:\\a b"));
  EXPECT_EQ(L"C:\\ab", applied(quoteSpaces, L"C:\\ab"));

  EXPECT_EQ(std::wstring(L"file.txt"), PathFindFileNameW(L"C:\\dir\\file.txt"));
  // After a trailing backslash there is no empty name; the last folder comes back together with
  // its backslash.
  EXPECT_EQ(std::wstring(L"dir\\"), PathFindFileNameW(L"C:\\dir\\"));
  EXPECT_EQ(std::wstring(L"name"), PathFindFileNameW(L"name"));
  // Only the last dot of the last component counts, so .tar stays in the name and the dot of a.b
  // is passed over. Without an extension the result is an empty string, not null.
  EXPECT_EQ(std::wstring(L".gz"), PathFindExtensionW(L"C:\\a.b\\x.tar.gz"));
  EXPECT_EQ(std::wstring(L""), PathFindExtensionW(L"C:\\a.b\\x"));

  wchar_t buffer[MAX_PATH] = L"C:\\arc";
  EXPECT_TRUE(PathAddExtensionW(buffer, L".zip"));
  EXPECT_EQ(std::wstring(L"C:\\arc.zip"), buffer);
  // A name that already has an extension is refused and keeps .zip, which the removal below then
  // takes off.
  EXPECT_FALSE(PathAddExtensionW(buffer, L".rar"));
  PathRemoveExtensionW(buffer);
  EXPECT_EQ(std::wstring(L"C:\\arc"), buffer);
}

TEST(ShellPaths, Backslashes) {
  wchar_t buffer[MAX_PATH] = L"C:\\dir";
  LPWSTR end = PathAddBackslashW(buffer);
  EXPECT_EQ(std::wstring(L"C:\\dir\\"), buffer);
  EXPECT_EQ(buffer + 7, end);
  EXPECT_EQ(buffer + 7, PathAddBackslashW(buffer));
  LPWSTR at = PathRemoveBackslashW(buffer);
  EXPECT_EQ(std::wstring(L"C:\\dir"), buffer);
  // The result points at index 6, where the backslash stood.
  EXPECT_EQ(buffer + 6, at);
  wchar_t root[MAX_PATH] = L"C:\\";
  PathRemoveBackslashW(root);
  EXPECT_EQ(std::wstring(L"C:\\"), root);
}

// Components that could be short (8.3) names come back as stored; longer ones stay as given.
TEST(LongPathName, StoredNamesAndSizeRules) {
  // The process id keeps parallel runs apart. Its last five digits at most are used, so 1234567
  // gives Dw34567.ini, and the base name of up to 7 characters fits the 8 of a short name.
  const std::string shortForm = "Dw" + std::to_string(GetCurrentProcessId() % 100000) + ".ini";
  const std::string longForm = "dwtest-LongName-" + std::to_string(GetCurrentProcessId()) + ".ini";
  const std::wstring storedShort = L".\\" + std::wstring(shortForm.begin(), shortForm.end());
  const std::wstring storedLong = L".\\" + std::wstring(longForm.begin(), longForm.end());
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", storedShort.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", storedLong.c_str()));
  auto upper = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towupper(c));
    return s;
  };
  wchar_t out[MAX_PATH];
  const std::wstring askedShort = upper(storedShort);
  ASSERT_EQ(storedShort.size(), GetLongPathNameW(askedShort.c_str(), out, MAX_PATH));
  EXPECT_EQ(storedShort, std::wstring(out));
  const std::wstring askedLong = upper(storedLong);
  EXPECT_TRUE(PathFileExistsW(askedLong.c_str()));
  // A size query counts the terminator, while a successful call returns the length without it;
  // hence needed here and needed - 1 further down.
  DWORD needed = GetLongPathNameW(askedLong.c_str(), nullptr, 0);
  EXPECT_EQ(askedLong.size() + 1, needed);
  // The mark shows that a call with a buffer one unit too small leaves its first character alone.
  out[0] = L'#';
  EXPECT_EQ(needed, GetLongPathNameW(askedLong.c_str(), out, needed - 1));
  EXPECT_EQ(L'#', out[0]);
  EXPECT_EQ(needed - 1, GetLongPathNameW(askedLong.c_str(), out, needed));
  EXPECT_EQ(askedLong, std::wstring(out));
  // Both files must be gone before the checks below, which ask for a missing name.
  std::remove(shortForm.c_str());
  std::remove(longForm.c_str());

  EXPECT_FALSE(PathFileExistsW(askedLong.c_str()));
  SetLastError(0);
  EXPECT_EQ(0u, GetLongPathNameW(askedLong.c_str(), out, MAX_PATH));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  SetLastError(0);
  // A missing folder gives the same error as a missing file, not ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(0u, GetLongPathNameW(L".\\no-such-folder-dw\\file", out, MAX_PATH));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

} // namespace

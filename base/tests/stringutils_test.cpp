// String and path utilities.
#include "base/runtime/stringutils.h"

#include <gtest/gtest.h>

#include <vector>

using Pieces = std::vector<std::wstring>;

TEST(StringUtils, TrimRightAndTrailingSlashes) {
  EXPECT_EQ(L"abc", removeTrailingSlashes(L"abc\\\\//"));
  EXPECT_EQ(L"", removeTrailingSlashes(L"//\\/"));
  EXPECT_EQ(L"", removeTrailingSlashes(L""));
  EXPECT_EQ(L"a/b", removeTrailingSlashes(L"a/b"));
  EXPECT_EQ(L"x y", trimRight(L"x y  \t", L" \t"));
  // A null pointer counts as an empty text.
  EXPECT_EQ(L"", trimRight(static_cast<const wchar_t*>(nullptr), L" "));
  // The set is a set of characters, not a suffix.
  EXPECT_EQ(L"a", trimRight(std::wstring(L"abcbcc"), L"cb"));
  // Trimming stops at the last character outside the set, so the b and c in the middle stay.
  EXPECT_EQ(L"abca", trimRight(std::wstring(L"abca"), L"cb"));
}

TEST(StringUtils, SplitDropsEmptyPieces) {
  struct Case {
    std::wstring text, separator;
    // True cuts at the separator as one whole string, false at each of its characters. With "::"
    // taken whole, "a:::b" is cut at the first two colons and the third stays with the next piece,
    // giving "a" and ":b".
    bool whole;
    Pieces pieces;
  } cases[] = {
      {L"\\a\\\\b\\", L"\\", false, {L"a", L"b"}},
      {L"a,b;c", L",;", false, {L"a", L"b", L"c"}},
      {L"a,;b", L",;", true, {L"a", L"b"}},
      {L",;a,b,;", L",;", true, {L"a,b"}},
      {L"a::::b", L"::", true, {L"a", L"b"}},
      {L"a:::b", L"::", true, {L"a", L":b"}},
      {L"", L",", false, {}},
      {L",,,", L",", false, {}},
      {L"abc", L",", false, {L"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pieces, split(c.text, c.separator, c.whole)) << c.text;
  EXPECT_EQ((Pieces{L"a", L"b"}), splitAny(L"/a\\/b", L"\\/"));
  // An empty separator cannot cut anything (and must not loop forever).
  EXPECT_EQ(Pieces{L"ab"}, split(L"ab", L"", true));
}

TEST(StringUtils, NormalizePath) {
  // Both kinds of slash become a backslash, and ".." removes the name before it. In
  // "x\.\y\..\..\..\z" the "." goes, the first ".." removes y, the second removes x, and the third
  // finds nothing to remove and stays, giving "..\z". Names that merely start with dots, such as
  // ".DIR" and "...", are ordinary.
  struct Case {
    const wchar_t* path;
    const wchar_t* normal;
  } cases[] = {
      {L"a/b/../c/", L"a\\c\\"},
      {L"..\\x", L"..\\x"},
      {L"x\\.\\y\\..\\..\\..\\z", L"..\\z"},
      {L"..\\..\\a\\..", L"..\\.."},
      {L"\\\\server\\share\\f", L"\\server\\share\\f"},
      {L"\\\\?\\C:\\a\\.\\b", L"\\?\\C:\\a\\b"},
      {L"\\", L"\\\\"},
      {L"", L""},
      {L"C:\\A\\.\\B\\..", L"C:\\A"},
      {L"a\\.DIR\\..\\b", L"a\\b"},
      {L"a\\...\\b", L"a\\...\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.normal, normalizePath(c.path)) << c.path;
}

TEST(StringUtils, ReplaceAllNeverSearchesInsertedText) {
  // Searching the result again would never end here, because each inserted "aa" contains another
  // "a".
  EXPECT_EQ(L"aaaaaa", replaceAll(L"aaa", L"a", L"aa"));
  // Four quotes are two pairs, and each pair becomes one quote. A second pass over the result
  // would wrongly join those two into one.
  EXPECT_EQ(L"\"\"", replaceAll(L"\"\"\"\"", L"\"\"", L"\""));
  EXPECT_EQ(L"x-y-z", replaceAll(L"x, y, z", L", ", L"-"));
  // An empty search text matches nothing, so the text comes back unchanged.
  EXPECT_EQ(L"abc", replaceAll(L"abc", L"", L"x"));
  EXPECT_EQ(L"", replaceAll(L"", L"a", L"b"));
}

TEST(StringUtils, DecimalText) {
  EXPECT_EQ(L"0", longToWstr(0));
  EXPECT_EQ(L"-1", longToWstr(-1));
  EXPECT_EQ(L"2147483647", longToWstr(2147483647));
  // The lowest LONG has no positive counterpart, so a conversion that simply negated it would
  // overflow.
  EXPECT_EQ(L"-2147483648", longToWstr(static_cast<LONG>(0x80000000u)));
  EXPECT_EQ(L"4294967295", ulongToWstr(0xFFFFFFFFu));
  EXPECT_EQ(L"10", ulongToWstr(10));
}

TEST(StringUtils, ToUpperChangesOnlyWhatTheRuntimeChanges) {
  EXPECT_EQ(L"ABC-XYZ 09", toUpper(L"abc-xyz 09"));
  // The runtime library's "C" locale upper-cases the ASCII letters only.
  const std::wstring others = {0x00E9, 0x00DF, 0x00B5, 0x0430, 0x03B1, 0xFF41, 0xD801, 0xDC28};
  // The list ends with a surrogate pair, so a character stored in two units must pass through
  // unchanged as well.
  EXPECT_EQ(others, toUpper(others));
}

TEST(StringUtils, FileNameOfAPath) {
  EXPECT_EQ(L"file.txt", getFileName(L"C:\\dir\\file.txt"));
  EXPECT_EQ(L"file.txt", getFileName(L"dir/file.txt"));
  EXPECT_EQ(L"name", getFileName(L"name"));
  EXPECT_EQ(L"", getFileName(L""));
}

// equalNoCase: same length, equal after Unicode upper-casing.
#include <gtest/gtest.h>

#include "base/fs/equalnocase.h"

TEST(EqualNoCase, SameLengthAndUnicodeUpperCase) {
  EXPECT_TRUE(equalNoCase(L"INSERT", L"insert"));
  EXPECT_TRUE(equalNoCase(L"", L""));
  EXPECT_TRUE(equalNoCase(L"CON", L"con"));
  // Beyond ASCII: U+00E9 and U+00C9, Cyrillic U+0434 and U+0414.
  EXPECT_TRUE(equalNoCase(L"caf\u00e9", L"CAF\u00c9"));
  EXPECT_TRUE(equalNoCase(L"\u0434", L"\u0414"));
  EXPECT_FALSE(equalNoCase(L"insert", L"inserts"));
  EXPECT_FALSE(equalNoCase(L"insert", L"insurt"));
  // Only upper-casing takes part: the sharp s has no single upper-case unit.
  EXPECT_FALSE(equalNoCase(L"stra\u00dfe", L"STRASSE"));
}

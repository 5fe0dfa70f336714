// compareVersions: dotted version texts in order.
#include <gtest/gtest.h>

#include "base/runtime/versions.h"

// Feeds compareVersions pairs of wide texts and expects -1, 0 or 1. Parts compare as numbers, so
// 4.10 ranks above 4.9, and a missing part ranks below a zero one: 1.2 comes before 1.2.0.
TEST(CompareVersions, DottedPartsAsNumbers) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int result;
  } cases[] = {
      {L"5.0", L"10", -1},     {L"6.0.2", L"6.0.2", 0},    {L"6.1", L"6.0.9", 1},
      {L"1.2", L"1.2.0", -1},  {L"1.2.0", L"1.2", 1},      {L"abc", L"def", 0},
      {L"4.1", L"4.1", 0},     {L"4.0.27", L"4.1", -1},    {L"10.11.19-MariaDB-0+deb12u1", L"4.1", 1},
      {L"5.1-log", L"5.1", 0}, {L"5.1-log", L"5.1.3", -1}, {L"", L"0", 0},
      {L"4.10", L"4.9", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, compareVersions(c.a, c.b))
        << std::string(c.a, c.a + wcslen(c.a)) << " vs " << std::string(c.b, c.b + wcslen(c.b));
  }
}

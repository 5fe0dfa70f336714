// Internationalised domain names to Unicode (libidn is linked on Linux; the Windows build loads
// it at run time when present).
#include "base/runtime/idn.h"

#include "base/runtime/vexception.h"

#include <gtest/gtest.h>

TEST(Idn, AceNamesBecomeUnicode) {
  EXPECT_EQ("m\xC3\xBCller.example", idnToUtf8(std::string("xn--mller-kva.example")));
  EXPECT_EQ(std::wstring(L"m\u00FCller.example"), idnToUnicode(L"xn--mller-kva.example"));
  EXPECT_EQ(L"www.Example.com", idnToUnicode(L"www.Example.com"));
  EXPECT_EQ(L"", idnToUnicode(L""));
}

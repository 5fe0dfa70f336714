// vformatString, formatString, vaformat and format: growth, limits and refused formats.
#include "base/runtime/format.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(Format, ShortAndGrownTexts) {
  EXPECT_EQ(L"getString(Debug)", format(L"getString(%s)", L"Debug"));
  EXPECT_EQ(L"", format(L""));
  // Past 255 characters vformatString grows its target; the result has exactly the text's length.
  std::wstring long1000(1000, L'x');
  std::wstring grown = formatString(L"<%s>", long1000.c_str());
  EXPECT_EQ(L"<" + long1000 + L">", grown);
  EXPECT_EQ(1002u, grown.size());
  std::string narrow;
  formatString(narrow, "%s=%d", std::string(600, 'n').c_str(), 5);
  EXPECT_EQ(std::string(600, 'n') + "=5", narrow);
}

TEST(Format, VaformatBuffersDoubleUpToTheirLimit) {
  // 99 characters fit the first buffer of 100; 100 need the next one; the largest buffer
  // (6,553,600 characters) holds at most 6,553,599.
  for (std::size_t length : {99u, 100u, 255u, 256u, 6553599u}) {
    std::wstring text(length, L'a');
    EXPECT_EQ(text, format(L"%s", text.c_str())) << length;
  }
  std::wstring tooLong(6553600, L'a');
  EXPECT_EQ(L"Error on try call vaformat", format(L"%s", tooLong.c_str()));
}

TEST(Format, RefusedFormatsEndWithoutEndlessGrowth) {
  int n = 0;
  EXPECT_EQ(L"Error on try call vaformat", format(L"%d%n", 1, &n));
  EXPECT_THROW(formatString(L"%n", &n), std::runtime_error);
  std::string narrow;
  EXPECT_THROW(formatString(narrow, "%n", &n), std::runtime_error);
  EXPECT_EQ(0, n);
  // Growth is bounded too: a text that would need a target of 10,485,760 characters is refused.
  std::wstring huge(9000000, L'h');
  EXPECT_THROW(formatString(L"%s", huge.c_str()), std::runtime_error);
  EXPECT_EQ(7999999u, formatString(L"%s", huge.c_str() + 1000001).size());
}

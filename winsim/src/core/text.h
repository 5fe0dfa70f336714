// UTF-8 / UTF-16 conversions between Linux's narrow strings and winsim's wide strings
// (a std::wstring holds UTF-16 code units on both builds). Internal to winsim.
#pragma once

#include <string>
#include <string_view>

namespace winsim {

// Invalid input becomes U+FFFD; never fails.
std::wstring utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::wstring_view text);

// Length of a null-terminated wide string, in code units.
inline std::size_t wideLength(const wchar_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

} // namespace winsim

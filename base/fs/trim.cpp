// trimRight and trim.
#include "base/fs/trim.h"

#include <cwchar>

namespace {

// The "C" locale's white space: tab, line feed, vertical tab, form feed, carriage return, space.
bool isSpace(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

} // namespace

std::wstring trimRight(const wchar_t* text) {
  std::size_t length = std::wcslen(text);
  while (length > 0 && isSpace(text[length - 1])) --length;
  return std::wstring(text, length);
}

std::wstring trim(const wchar_t* text) {
  while (*text != 0 && isSpace(*text)) ++text;
  return trimRight(text);
}

std::wstring trim(const std::wstring& text) {
  return trim(text.c_str());
}

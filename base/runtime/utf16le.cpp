// UTF-16LE conversions.
#include "base/runtime/utf16le.h"

// Converts between wide text and little-endian UTF-16 bytes, independent of the machine's own byte
// order. The output grows once, then is filled through a pointer: 0x20AC becomes the bytes AC 20,
// after whatever the string already held.
void appendUtf16le(std::string& out, std::wstring_view text) {
  const std::size_t start = out.size();
  out.resize(start + 2 * text.size());
  char* p = out.data() + start;
  for (wchar_t c : text) {
    const unsigned unit = static_cast<unsigned>(c) & 0xFFFFu;
    *p++ = static_cast<char>(unit & 0xFFu);
    *p++ = static_cast<char>(unit >> 8);
  }
}

std::string toUtf16le(std::wstring_view text) {
  std::string out;
  appendUtf16le(out, text);
  return out;
}

std::wstring fromUtf16le(const void* bytes, std::size_t byteCount) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  std::wstring text(byteCount / 2, L'\0');
  // Reading through unsigned char keeps bytes from 0x80 up from sign-extending into the high half.
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<wchar_t>(p[2 * i] | (p[2 * i + 1] << 8));
  }
  return text;
}

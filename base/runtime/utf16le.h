// UTF-16LE bytes of wide text and wide text of UTF-16LE bytes, for wire formats and files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends two bytes per UTF-16 code unit, low byte first (wchar_t may be 16 or 32 bits wide).
void appendUtf16le(std::string& out, std::wstring_view text);
std::string toUtf16le(std::wstring_view text);
// byteCount / 2 code units; an odd last byte is no unit of its own and is left out.
std::wstring fromUtf16le(const void* bytes, std::size_t byteCount);

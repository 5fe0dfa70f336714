// equalNoCase: the comparison of two texts without regard to case, as the file system makes it.
#pragma once

#include <string_view>

// Same length and every UTF-16 unit equal after RtlUpcaseUnicodeChar.
bool equalNoCase(std::wstring_view a, std::wstring_view b);

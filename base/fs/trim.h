// Trimming white space (iswspace in the runtime library's "C" locale) from NUL-terminated texts.
#pragma once

#include <string>

std::wstring trimRight(const wchar_t* text);
std::wstring trim(const wchar_t* text);
std::wstring trim(const std::wstring& text);

// printf-style formatting into strings (the Windows runtime's rules): vformatString, formatString,
// vaformat, format.
#pragma once

#include <cstdarg>
#include <string>

void vformatString(std::wstring& target, const wchar_t* format, va_list args);
std::wstring formatString(const wchar_t* format, ...);
void vformatString(std::string& target, const char* format, va_list args);
std::string& formatString(std::string& target, const char* format, ...);

// The library's main formatter. A text too long for its largest buffer (6,553,600 characters)
// gives "Error on try call vaformat" instead.
std::wstring vaformat(const wchar_t* format, va_list args);
std::wstring format(const wchar_t* format, ...);

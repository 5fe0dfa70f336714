// Conversions between wide strings and a code page: wideToMultiByte/multiByteToWide raise RunTime
// errors, cstr/wstr raise vexception.
#pragma once

#include <windows.h>

#include <string>

std::string wideToMultiByte(const std::wstring& text, UINT codePage);
std::wstring multiByteToWide(const std::string& text, UINT codePage);

std::string cstr(const std::wstring& text, UINT codePage);
std::wstring wstr(const std::string& text, UINT codePage);
// For callers whose text may already be wide: a copy, whatever the code page.
std::wstring wstr(const std::wstring& text, UINT codePage);

// Small string and path utilities: upper-casing, trimming, splitting, replacing, path
// normalisation, file names of paths and decimal text.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// Every UTF-16 unit through the runtime library's towupper.
std::wstring toUpper(const std::wstring& text);

// The longest prefix that does not end in a character of the set.
std::wstring trimRight(const std::wstring& text, std::wstring_view set);
std::wstring trimRight(const wchar_t* text, std::wstring_view set);

// The path without its trailing "\" and "/" characters.
std::wstring removeTrailingSlashes(const std::wstring& path);

// The non-empty pieces between separators: the whole separator text with wholeSeparator, any one
// of its characters otherwise. The separator must not be empty.
std::vector<std::wstring> split(const std::wstring& text, const std::wstring& separator, bool wholeSeparator);
std::vector<std::wstring> splitAny(const std::wstring& text, const std::wstring& separators);

// "/" turned into "\", empty and "." pieces dropped, ".." taking away the piece before it (kept
// when there is none or it is ".." itself); one leading and one trailing "\" kept when present.
std::wstring normalizePath(const std::wstring& path);

// Every occurrence of the needle replaced; inserted text is not searched again. The needle must
// not be empty.
std::wstring replaceAll(const std::wstring& text, const std::wstring& needle, const std::wstring& replacement);

// Decimal text.
std::wstring longToWstr(LONG value);
std::wstring ulongToWstr(ULONG value);

// The part of the path after its last separator (PathFindFileNameW).
std::wstring getFileName(const std::wstring& path);

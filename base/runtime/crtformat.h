// The project's printf-style formatter with the Windows C runtime's rules, in both widths.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace crt {

// Like _vsnprintf / _vsnwprintf: writes at most count units; returns the length of the text when
// it fits (terminated when shorter than count, unterminated when exactly count) and -1 when it does
// not fit or the format is refused ("%n"). In a wide format "%s" and "%c" take wide arguments
// (UTF-16 units) and "%S"/"%C" narrow ones in the ANSI code page; in a narrow format the other way
// round. "%hs"/"%ls"/"%ws" fix the width. "%ld"/"%lu"/"%lx" are 32-bit, "%I64d"/"%lld" 64-bit,
// "%Id"/"%zd" pointer-sized.
int vsnprintf(char* buffer, std::size_t count, const char* format, va_list args);
int vsnwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);

// Like _vscprintf / _vscwprintf: the length the text needs, or -1 for a refused format.
int vscprintf(const char* format, va_list args);
int vscwprintf(const wchar_t* format, va_list args);

int snprintf(char* buffer, std::size_t count, const char* format, ...);
int snwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);

} // namespace crt

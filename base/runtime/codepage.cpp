// wideToMultiByte, multiByteToWide (RunTime family) and cstr, wstr (V family).
#include "base/runtime/codepage.h"

#include <cstdlib>

#include "base/runtime/buffers.h"
#include "base/runtime/raise.h"

// Converts text between UTF-16 and a code page in two Win32 calls: the first, given no output
// buffer, asks for the length, and the second fills a block of that length. The two pairs of
// functions do the same work and differ in how they report failure: one goes through raiseError
// with the system's code, the other throws a vexception that names the function. Empty text
// returns early, because the Win32 calls reject a length of 0.
std::string wideToMultiByte(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  int length = static_cast<int>(text.size());
  // Passing the length explicitly keeps the terminator out of the result and carries embedded
  // nulls across: "abc" in an ANSI code page gives 3, not 4.
  int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    raiseError(L"Map a wide-character (Unicode) string to a character string failed", GetLastError());
  }
  MallocBuffer buffer(static_cast<std::size_t>(size));
  int done = WideCharToMultiByte(codePage, 0, text.data(), length, buffer.data(), size, nullptr, nullptr);
  if (done <= 0) {
    raiseError(L"Map a wide-character (Unicode) string to a character string failed", GetLastError());
  }
  return std::string(buffer.data(), static_cast<std::size_t>(done));
}

std::wstring multiByteToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  int length = static_cast<int>(text.size());
  // The count is in UTF-16 units, not characters: one UTF-8 sequence of 4 bytes gives 2 units.
  int count = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (count <= 0) {
    raiseError(L"Map a character string to a wide-character (Unicode) string failed", GetLastError());
  }
  WideMallocBuffer buffer(static_cast<std::size_t>(count));
  int done = MultiByteToWideChar(codePage, 0, text.data(), length, buffer.data(), count);
  if (done <= 0) {
    raiseError(L"Map a character string to a wide-character (Unicode) string failed", GetLastError());
  }
  return std::wstring(buffer.data(), static_cast<std::size_t>(done));
}

std::string cstr(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  int length = static_cast<int>(text.size());
  int size = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    throw vexception(L"Maps a wide-character (Unicode) string to a character stringz",
                     SourceLocation(L"", "cstr", __LINE__));
  }
  char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
  if (buffer == nullptr) raiseOutOfMemory();
  int done = WideCharToMultiByte(codePage, 0, text.data(), length, buffer, size, nullptr, nullptr);
  // The block is freed before the outcome is tested, so the throw below cannot leak it; a failed
  // call yields an empty string for that moment.
  std::string result(buffer, done > 0 ? static_cast<std::size_t>(done) : 0);
  std::free(buffer);
  if (done <= 0) {
    throw vexception(L"Maps a wide-character (Unicode) string to a character stringz",
                     SourceLocation(L"", "cstr", __LINE__));
  }
  return result;
}

// The catch ladder calls this while converting a std::exception, so a failure here leaves the
// ladder as this function's vexception, in place of the original error.
std::wstring wstr(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  int length = static_cast<int>(text.size());
  int count = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (count <= 0) {
    throw vexception(L"Maps a character string to a wide-character (Unicode) string failed",
                     SourceLocation(L"", "wstr", __LINE__));
  }
  wchar_t* buffer = static_cast<wchar_t*>(std::malloc(static_cast<std::size_t>(count) * sizeof(wchar_t)));
  if (buffer == nullptr) raiseOutOfMemory();
  int done = MultiByteToWideChar(codePage, 0, text.data(), length, buffer, count);
  std::wstring result(buffer, done > 0 ? static_cast<std::size_t>(done) : 0);
  std::free(buffer);
  if (done <= 0) {
    throw vexception(L"Maps a character string to a wide-character (Unicode) string failed",
                     SourceLocation(L"", "wstr", __LINE__));
  }
  return result;
}

std::wstring wstr(const std::wstring& text, UINT) {
  return text;
}

// String lengths and case mapping of kernel32, user32 and ntdll.
#include <windows.h>

#include <cstdint>

#include "strings/casemap.h"

extern "C" {

int WINAPI lstrlenW(LPCWSTR lpString) {
  if (lpString == nullptr) return 0;
  int n = 0;
  while (lpString[n] != 0) ++n;
  return n;
}

int WINAPI lstrlenA(LPCSTR lpString) {
  return lpString == nullptr ? 0 : static_cast<int>(std::strlen(lpString));
}

// A pointer whose high word is zero stands for a single character (in its low word).
LPWSTR WINAPI CharUpperW(LPWSTR lpsz) {
  auto bits = reinterpret_cast<std::uintptr_t>(lpsz);
  if ((bits >> 16) == 0) {
    return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(winsim::simpleUpper(static_cast<char16_t>(bits))));
  }
  for (wchar_t* p = lpsz; *p != 0; ++p) *p = winsim::simpleUpper(static_cast<char16_t>(*p));
  return lpsz;
}

LPWSTR WINAPI CharLowerW(LPWSTR lpsz) {
  auto bits = reinterpret_cast<std::uintptr_t>(lpsz);
  if ((bits >> 16) == 0) {
    return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(winsim::simpleLower(static_cast<char16_t>(bits))));
  }
  for (wchar_t* p = lpsz; *p != 0; ++p) *p = winsim::simpleLower(static_cast<char16_t>(*p));
  return lpsz;
}

DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (lpsz == nullptr) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = winsim::simpleUpper(static_cast<char16_t>(lpsz[i]));
  return cchLength;
}

DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) {
  if (lpsz == nullptr) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = winsim::simpleLower(static_cast<char16_t>(lpsz[i]));
  return cchLength;
}

// ntdll's, looked up by name through GetProcAddress; not declared in any Windows header.
__attribute__((visibility("default"))) WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR SourceCharacter) {
  return winsim::simpleUpper(static_cast<char16_t>(SourceCharacter));
}

} // extern "C"

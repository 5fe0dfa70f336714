// moduleName.
#include "base/runtime/modulename.h"

#include "base/runtime/raise.h"

// Asks Windows for the path and builds the string from the returned length; a zero length raises
// the last error.
std::wstring moduleName(HMODULE module) {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH + 1);
  if (length == 0) {
    DWORD error = GetLastError();
    raiseOsError(L"GetModuleFileName", error, SourceLocation(L"", "moduleName", __LINE__));
  }
  return std::wstring(buffer, length);
}

// VDirectory::current.
#include "base/fs/vdirectory.h"

#include <windows.h>

#include <vector>

#include "base/runtime/raise.h"

// Asks for the needed size, then fetches the text, and starts again if the directory grew between
// the two calls. A fetch that fits returns the length without the NUL; one that does not returns
// the size needed, which fails the length test.
std::wstring VDirectory::current() {
  for (;;) {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
      const DWORD code = GetLastError();
      raiseOsError(L"get current directory", code, SourceLocation(std::wstring(), "VDirectory::current", __LINE__));
    }
    std::vector<WCHAR> buffer(size + 1);
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) {
      const DWORD code = GetLastError();
      raiseOsError(L"get current directory", code, SourceLocation(std::wstring(), "VDirectory::current", __LINE__));
    }
    // Another thread may have changed it to a longer one in between.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
  }
}

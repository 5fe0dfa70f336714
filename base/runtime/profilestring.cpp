// getProfileString: reads into a buffer that grows while the answer fills it.
#include "base/runtime/profilestring.h"

#include <windows.h>

#include <vector>

std::wstring getProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                              const std::wstring& def) {
  const wchar_t* sectionArg = section.empty() ? nullptr : section.c_str();
  const wchar_t* keyArg = key.empty() ? nullptr : key.c_str();
  // A full buffer is one whose answer came back cut: one character short of the size passed for
  // a value, two short for a list of names.
  const DWORD fullMargin = sectionArg != nullptr && keyArg != nullptr ? 2 : 3;
  std::vector<wchar_t> buffer(260);
  DWORD n = 0;
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    n = GetPrivateProfileStringW(sectionArg, keyArg, def.c_str(), buffer.data(), size - 1, file.c_str());
    if (n != size - fullMargin) break;
    if (size + 260 >= 67600) break;
    buffer.assign(size + 260, 0);
  }
  return std::wstring(buffer.data(), n);
}

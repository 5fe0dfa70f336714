// getRegistryDword: the file manager's DWORD switches, failing with the RunTime classes.
#include "base/runtime/registrydword.h"

#include "base/runtime/raise.h"

RegistryKeyHolder::~RegistryKeyHolder() {
  if (m_key != nullptr) RegCloseKey(m_key);
}

DWORD getRegistryDword(HKEY root, const std::wstring& subKey, const std::wstring& value, DWORD def) {
  RegistryKeyHolder key;
  LSTATUS rc = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, key.out());
  if (rc != ERROR_SUCCESS) raiseError(L"Unable to open key (%s)", static_cast<DWORD>(rc), subKey.c_str());
  // Four bytes, with room for a string-typed value of that size.
  union {
    DWORD number;
    WCHAR units[2];
  } buffer{};
  DWORD type = 0, size = 4;
  rc = RegQueryValueExW(key.get(), value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buffer), &size);
  if (rc == ERROR_SUCCESS) {
    if (type != REG_DWORD) raiseError(L"Value (%s) isn't dword", 0, value.c_str());
    return buffer.number;
  }
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return def;
  raiseError(L"Unable to query value (%s)", static_cast<DWORD>(rc), value.c_str());
}

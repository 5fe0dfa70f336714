// getRegistryDword, the file manager's DWORD switch reader (RunTime failures), and its key holder.
#pragma once

#include <windows.h>

#include <string>

// Closes its key when it goes away.
class RegistryKeyHolder {
public:
  RegistryKeyHolder() = default;
  ~RegistryKeyHolder();
  RegistryKeyHolder(const RegistryKeyHolder&) = delete;
  RegistryKeyHolder& operator=(const RegistryKeyHolder&) = delete;
  HKEY* out() { return &m_key; }
  HKEY get() const { return m_key; }

private:
  HKEY m_key = nullptr;
};

// A REG_DWORD of root\subKey, or def when the value is missing; a missing key, a value of another
// type or a failed read raise through raiseError.
DWORD getRegistryDword(HKEY root, const std::wstring& subKey, const std::wstring& value, DWORD def);

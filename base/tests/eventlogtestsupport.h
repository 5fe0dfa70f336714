// Registry helpers of the event-log tests: the panel's log key, the message-file value and
// plain reads and writes of HKEY_LOCAL_MACHINE values.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace eventlogtest {

// Prepares and inspects the registry values that event-log tests depend on. The setters go through
// createKey, so they make missing keys themselves and record a failed write as a non-fatal test
// failure. The readers open existing keys only and turn an absent key or value into a result that
// a test can assert. The message-file value is shared by the tests that use the same registry, so
// each should set or remove it before relying on it.
inline const std::wstring kEventLogKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\";
inline const wchar_t kConfigKey[] = L"SOFTWARE\\Tarvo\\TRV Config\\Config";
inline const wchar_t kMessageFile[] = L"C:\\Program Files\\Tarvo\\admin\\bin\\trvmsg.dll";

// The caller closes the returned handle, which is null if the call failed, since EXPECT does not
// stop the test.
inline HKEY createKey(const std::wstring& path) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}

inline void setDword(const std::wstring& path, const wchar_t* name, DWORD value) {
  HKEY key = createKey(path);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  RegCloseKey(key);
}

inline void setString(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  HKEY key = createKey(path);
  // Bytes, not characters, with the terminator included: "abc" takes (3 + 1) * 2 = 8.
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * 2)));
  RegCloseKey(key);
}

inline void setMessageFile() {
  setString(kConfigKey, L"TarvoService", kMessageFile);
}

// Deleting a value that is not there is fine, so the result is not checked.
inline void removeMessageFile() {
  HKEY key = createKey(kConfigKey);
  RegDeleteValueW(key, L"TarvoService");
  RegCloseKey(key);
}

// The out parameter is meaningful only when the result is true.
inline bool readDword(const std::wstring& path, const wchar_t* name, DWORD& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 4;
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD;
}

// A REG_SZ value, or "<missing>".
inline std::wstring readString(const std::wstring& path, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return L"<missing>";
  std::vector<WCHAR> buffer(1024);
  // A value of more than 2048 bytes does not fit and reads as "<missing>".
  DWORD type = 0, size = static_cast<DWORD>(buffer.size() * 2);
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return L"<missing>";
  return std::wstring(buffer.data());
}

inline std::wstring programPath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

} // namespace eventlogtest

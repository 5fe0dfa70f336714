// registry: one open registry key, its value readers and writers, and the static one-call
// lookups with a choice of 32-bit, 64-bit or native view.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class registry {
public:
  // openExisting: RegOpenKeyExW, else RegCreateKeyExW (non-volatile); the view bits, if any, are
  // part of sam. Failures raise the vosexception family.
  registry(HKEY root, const std::wstring& subKey, REGSAM sam, bool openExisting);
  registry(HKEY root, const wchar_t* subKey, REGSAM sam, bool openExisting);
  ~registry();
  registry(const registry&) = delete;
  registry& operator=(const registry&) = delete;

  void open(HKEY root, const wchar_t* subKey, REGSAM sam);
  void create(HKEY root, const wchar_t* subKey, REGSAM sam);
  HKEY key() const { return m_key; }

  // A REG_DWORD of four bytes; anything else raises.
  void get(const std::wstring& value, DWORD& number);
  DWORD get(const std::wstring& value);
  // A REG_SZ or REG_EXPAND_SZ (every string reader expands REG_EXPAND_SZ); anything else raises.
  void get(const std::wstring& value, std::wstring& text);
  // The number, or def for anything but a REG_DWORD of four bytes; never raises.
  DWORD getDword(const std::wstring& value, DWORD def);
  bool hasValue(const std::wstring& value);
  // A REG_SZ or REG_EXPAND_SZ, or def; only a failed allocation raises.
  std::wstring getstr(const std::wstring& value, const std::wstring& def);
  // A REG_SZ or REG_EXPAND_SZ: 0, else the failing call's code; another type raises.
  DWORD lookup(const std::wstring& value, std::wstring& text);
  void set(const std::wstring& value, DWORD number);
  void set(const std::wstring& value, const std::wstring& text);
  // The names of the key's values in enumeration order, appended.
  void subValues(std::vector<std::wstring>& names);
  // The names of the subkeys, appended; never raises.
  void subKeys(std::vector<std::wstring>& names);

  // One-call reads of HKEY root\subKey in a view (viewFlags): 0 or the failing call's code; a
  // value of the wrong type or size raises. The string form treats REG_SZ and REG_EXPAND_SZ as
  // one type.
  static DWORD lookup(HKEY root, const std::wstring& subKey, const std::wstring& value, DWORD& number, int view);
  static DWORD lookup(HKEY root, const std::wstring& subKey, const std::wstring& value, std::wstring& text, DWORD type,
                      int view);
  static DWORD lookup(HKEY root, const std::wstring& subKey, const std::wstring& value,
                      std::vector<std::wstring>& texts, int view);
  // A failed lookup raises with its code.
  static std::wstring getstr(HKEY root, const std::wstring& subKey, const std::wstring& value, DWORD type,
                             int view = 0);
  static std::wstring getstr(HKEY root, const std::wstring& subKey, const std::wstring& value);
  static std::vector<std::wstring> getMulti(HKEY root, const std::wstring& subKey, const std::wstring& value);
  // Creates the key when missing and writes a REG_SZ: 0 or the first failing code; never raises.
  static DWORD setstr(HKEY root, const std::wstring& subKey, const std::wstring& value, const std::wstring& text);
  static bool exists(HKEY root, const std::wstring& subKey);
  static bool exists64(HKEY root, const std::wstring& subKey);
  static void closeKey(HKEY key);
  // 1: KEY_WOW64_32KEY, 2: KEY_WOW64_64KEY, 3: the native view of the machine, others: none.
  static REGSAM viewFlags(int view);

private:
  HKEY m_key = nullptr;
};

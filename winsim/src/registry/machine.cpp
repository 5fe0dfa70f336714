// The registry of a fresh machine: the structure a Windows Server 2008 R2 (64-bit) has where the
// system reads it.
#include <windows.h>

#include "registry/machine_registry.h"
#include "registry/store.h"

#include <stdexcept>
#include <string>

namespace winsim {
namespace {

// Fills the registry of a new machine with the version details and folder paths that programs read
// from Windows. initRegistryMachine first opens a MachineRegistryScope, so the ordinary Reg* calls
// made by the helpers land in the database of the given directory. Keys with values are created,
// filled and closed in turn; keys that only have to exist are created and closed at once. A failed
// create or write throws and ends the setup.
HKEY createKey(const wchar_t* path, REGSAM view) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view,
                               nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot create a registry key of the new machine");
  return key;
}

// The size passed is in bytes and includes the terminating null: "6.1" has three characters, so (3
// + 1) * 2 = 8.
void setString(HKEY key, const wchar_t* name, const std::wstring& text) {
  LSTATUS rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * 2));
  if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot write a registry value of the new machine");
}

void makeKey(const wchar_t* path, REGSAM view) {
  RegCloseKey(createKey(path, view));
}

} // namespace

void initRegistryMachine(const std::string& dir) {
  MachineRegistryScope scope(dir);
  // 64-bit Windows keeps a separate SOFTWARE subtree for 32-bit programs, so both views are
  // written; only the two program folder values differ between them.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    const bool is64 = view == KEY_WOW64_64KEY;
    HKEY nt = createKey(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", view);
    setString(nt, L"ProductName", L"Windows Server 2008 R2 Enterprise");
    setString(nt, L"CurrentVersion", L"6.1");
    setString(nt, L"CurrentBuildNumber", L"7601");
    setString(nt, L"CSDVersion", L"Service Pack 1");
    setString(nt, L"SystemRoot", L"C:\\Windows");
    RegCloseKey(nt);
    HKEY cv = createKey(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", view);
    setString(cv, L"ProgramFilesDir", is64 ? L"C:\\Program Files" : L"C:\\Program Files (x86)");
    setString(cv, L"CommonFilesDir",
              is64 ? L"C:\\Program Files\\Common Files" : L"C:\\Program Files (x86)\\Common Files");
    RegCloseKey(cv);
  }
  makeKey(L"SOFTWARE\\Classes", KEY_WOW64_64KEY);
  makeKey(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", KEY_WOW64_64KEY);
  makeKey(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", KEY_WOW64_64KEY);
  makeKey(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System", KEY_WOW64_64KEY);
  makeKey(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", KEY_WOW64_64KEY);
}

} // namespace winsim

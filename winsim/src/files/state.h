// The file system's per-process state and shared helpers of its API functions (internal to winsim).
#pragma once

#include <windows.h>

#include <string>

namespace winsim::files {

// The process's current directory, "X:\..." with stored names (a root keeps its "\").
std::wstring currentDirectory();
void setCurrentDirectory(const std::wstring& path);

// Sets the last error to code (when not NO_ERROR) and answers whether it was NO_ERROR.
inline bool succeed(DWORD code) {
  if (code == NO_ERROR) return true;
  SetLastError(code);
  return false;
}

// The Win32 code of a failed host call's errno.
DWORD errorOfHostCall(int e);

// A name this process added to or removed from a host folder (keeps the name cache of large
// folders current).
void noteNameChange(const std::string& folder, const std::string& name, bool added);
// The same for an entry's host path.
inline void noteEntry(const std::string& host, bool added) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return;
  noteNameChange(slash == 0 ? std::string("/") : host.substr(0, slash), host.substr(slash + 1), added);
}

// The volume serial number of a drive.
DWORD volumeSerial(wchar_t drive);

} // namespace winsim::files

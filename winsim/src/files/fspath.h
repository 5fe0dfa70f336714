// Resolution of Win32 paths to the host entries that hold them, and folder listings (internal to winsim).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winsim::files {

// What a Win32 path names once resolved. Components that exist are replaced by their stored
// names (compared without case; an 8.3 short name finds its entry too), so host is the entry's
// real host path; a missing last component keeps the name as the caller wrote it (normalised).
struct HostPath {
  std::wstring full;      // the normalised Windows path ("C:\a\b"; a drive root keeps its "\")
  std::string host;       // host path of the entry (whether or not it exists)
  std::string parentHost; // host path of the parent folder; empty for a drive root
  std::wstring name;      // last component as stored (or as given when missing); empty for a root
  wchar_t drive = 0;      // the drive letter, upper case ('C', 'D', ... 'Z')
  bool exists = false;
  bool directory = false;         // an existing folder
  bool driveRoot = false;         // the path is a drive's root folder
  bool trailingSeparator = false; // the caller wrote a separator after the last component
  bool device = false;            // a reserved device name (NUL, CON, COM1 ...) in a plain form; host empty
  // The last component is a junction: host is the link itself (directory and exists are true, even
  // when its target is missing); junctions earlier in the path are followed by the host.
  bool junction = false;
  bool targetExists = false; // for a junction: whether its target exists
};

// Resolves any path CreateFileW takes: plain forms ("C:\x", "C:x", "\x", "x", "/" separators,
// "." and "..", trailing dots and spaces) against the process's current directory, and the
// "\\?\" forms taken literally. Answers NO_ERROR with out filled (the entry may be missing), or:
// ERROR_PATH_NOT_FOUND (a folder on the way is missing or a file, a missing drive, a plain form
// longer than MAX_PATH), ERROR_INVALID_NAME (bad characters, "." or ".." after "\\?\", a
// separator after a file's name), ERROR_BAD_NETPATH (UNC names: no server here).
DWORD resolvePath(LPCWSTR path, HostPath& out);

// The host path of a drive's root folder ("C:" is <machine>/drives/c, Z: the host's "/"); empty
// for a letter that is not a drive.
std::string driveHost(wchar_t letter);

// The names of a host folder's entries, "." and ".." left out, in the host's order (unsorted).
// False when the folder cannot be read (errno kept).
bool listHostFolder(const std::string& host, std::vector<std::string>& names);

} // namespace winsim::files

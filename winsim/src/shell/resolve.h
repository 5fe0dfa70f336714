// Finding an existing path's entries, names compared without case (internal to winsim).
#pragma once

#include <windows.h>

#include <string>

namespace winsim {

struct ResolvedPath {
  std::wstring windowsPath; // the long form: components of short-name form as stored
  std::string hostPath;     // where it lives on Linux
};

// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (a component is missing), ERROR_PATH_NOT_FOUND (a folder
// on the way is a file or the root does not exist), ERROR_ACCESS_DENIED (a folder cannot be listed) or
// ERROR_BAD_NETPATH (a UNC name, which no machine here serves).
DWORD resolveStoredCase(const std::wstring& path, ResolvedPath& out);

} // namespace winsim

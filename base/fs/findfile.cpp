// The find operations with self-repair.
#include "base/fs/findfile.h"

#include "base/fs/longpath.h"
#include "base/runtime/raise.h"

namespace {

// A grant that was made but did not help is not repeated without end.
constexpr int kFindAttempts = 15;

HANDLE findWithRepair(const std::wstring& target, const std::wstring& repairPath, WIN32_FIND_DATAW& data, bool repair) {
  for (int attempt = 1;; ++attempt) {
    const HANDLE handle = FindFirstFileW(target.c_str(), &data);
    if (handle != INVALID_HANDLE_VALUE || !repair) return handle;
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && attempt < kFindAttempts) {
      const std::wstring object = pathAttributesIfAny(std::wstring(), repairPath, 15) != INVALID_FILE_ATTRIBUTES
                                      ? repairPath
                                      : parentPath(repairPath);
      if (!object.empty() && tryGrantSelfAccess(object, GENERIC_ALL)) continue;
    }
    raiseError(L"Unable to read directory (%s)", code, stripLongPathPrefix(repairPath).c_str());
  }
}

} // namespace

HANDLE findFirstFileLong(const std::wstring& path, WIN32_FIND_DATAW& data, bool repair) {
  return findWithRepair(path, path, data, repair);
}

HANDLE findFirstFile(const std::wstring& base, const std::wstring& pattern, WIN32_FIND_DATAW& data, bool repair) {
  // The long form goes to the system as it is: in the plain form names such as "..." or "x." would be
  // rewritten, and a folder would list its parent or itself.
  return findWithRepair(resolvePath(base, pattern), base, data, repair);
}

void closeFindHandle(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  handle = INVALID_HANDLE_VALUE;
}

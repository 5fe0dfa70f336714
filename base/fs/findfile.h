// The find operations with self-repair: findFirstFileLong, findFirstFile, closeFindHandle.
#pragma once

#include <windows.h>

#include <string>

// FindFirstFileW(path). Without repair a failure answers INVALID_HANDLE_VALUE with the thread's last
// error kept; with repair an access denial grants GENERIC_ALL on the path (or its parent when the
// path cannot be found) and tries again, and every other failure raises "Unable to read directory
// (%s)".
HANDLE findFirstFileLong(const std::wstring& path, WIN32_FIND_DATAW& data, bool repair);
// The same for resolvePath(base, pattern); the repair is made on base.
HANDLE findFirstFile(const std::wstring& base, const std::wstring& pattern, WIN32_FIND_DATAW& data, bool repair);
// FindClose unless the handle is INVALID_HANDLE_VALUE; the handle is INVALID_HANDLE_VALUE after.
void closeFindHandle(HANDLE& handle);

// Owns a find handle and closes it with FindClose.
class FindHandle {
public:
  explicit FindHandle(HANDLE handle) : m_handle(handle) {}
  ~FindHandle() { closeFindHandle(m_handle); }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return m_handle; }

private:
  HANDLE m_handle;
};

// VFileFinder.
#include "base/fs/vfilefinder.h"

#include <cstring>

#include "base/runtime/logger.h"
#include "base/runtime/raise.h"

namespace {

// Walks a Win32 file search: first opens it and loads the first match, next replaces that with the
// following one, and close ends it. The find data is shared by these steps, so a caller must use
// or copy an entry before moving on. It is zeroed when there is no current entry.
SourceLocation at(const char* function, int line) {
  return SourceLocation(std::wstring(), function, line);
}

} // namespace

VFileFinder::VFileFinder() {
  std::memset(&m_data, 0, sizeof m_data);
}

VFileFinder::~VFileFinder() {
  try {
    close();
  }
  V_CATCH_LOG("VFileFinder::~VFileFinder", std::wstring())
}

bool VFileFinder::first(const std::wstring& pattern) {
  close();
  m_handle = FindFirstFileW(pattern.c_str(), &m_data);
  if (m_handle != INVALID_HANDLE_VALUE) return true;
  const DWORD code = GetLastError();
  std::memset(&m_data, 0, sizeof m_data);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
  raiseOsError((L"FindFirstFile(" + pattern + L")").c_str(), code, at("VFileFinder::first", __LINE__));
}

bool VFileFinder::next() {
  // Before a successful first, or after close, there is no search to continue and the answer is
  // simply false.
  if (m_handle == INVALID_HANDLE_VALUE) return false;
  if (FindNextFileW(m_handle, &m_data)) return true;
  const DWORD code = GetLastError();
  // Running out of entries is the normal end; another code raises, so a broken listing is not
  // mistaken for a complete one. The handle stays open until close.
  if (code != ERROR_NO_MORE_FILES) raiseOsError(L"FindNextFile", code, at("VFileFinder::next", __LINE__));
  std::memset(&m_data, 0, sizeof m_data);
  return false;
}

void VFileFinder::close() {
  if (m_handle != INVALID_HANDLE_VALUE) {
    if (!FindClose(m_handle)) {
      const DWORD code = GetLastError();
      raiseOsError(L"FindClose", code, at("VFileFinder::close", __LINE__));
    }
  }
  m_handle = INVALID_HANDLE_VALUE;
  std::memset(&m_data, 0, sizeof m_data);
}

// VFileFinder: an enumeration of the entries a find pattern matches. Callers skip "." and ".."
// themselves.
#pragma once

#include <windows.h>

#include <string>

class VFileFinder {
public:
  VFileFinder();
  ~VFileFinder();
  VFileFinder(const VFileFinder&) = delete;
  VFileFinder& operator=(const VFileFinder&) = delete;

  // False when nothing matches (a missing file or path); the first entry is current otherwise.
  bool first(const std::wstring& pattern);
  // False after the last entry, with the find data zeroed.
  bool next();
  void close();

  std::wstring fileName() const { return m_data.cFileName; }
  const WIN32_FIND_DATAW& data() const { return m_data; }

private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW m_data;
};

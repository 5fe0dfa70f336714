// DirEntry, the facts about one file-system entry, and how a find or readDirEntry gives one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct DirEntry {
  // The long name as found; for a volume root the whole resolved path.
  std::wstring name;
  DWORD attributes = 0;
  // A reparse point whose tag has the name-surrogate bit (junctions, mount points, symbolic links).
  bool nameSurrogate = false;
  bool reparsePoint = false;
  // Seconds since 1970-01-01 00:00 UTC.
  long long creationTime = 0;
  long long lastWriteTime = 0;
  long long lastAccessTime = 0;
  std::uint64_t size = 0;
};

// The entry a find returned.
DirEntry dirEntryOf(const WIN32_FIND_DATAW& data);

// The entry of path resolved against the current directory. A volume root, which no find can
// return, gives its resolved path as name, its attributes and zero times and size.
DirEntry readDirEntry(const std::wstring& path);

// dirEntryOf and readDirEntry.
#include "base/fs/direntry.h"

#include "base/fs/filetimes.h"
#include "base/fs/findfile.h"
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"

// Turns what the file system reports about one entry into a DirEntry. dirEntryOf converts a find
// record; readDirEntry resolves a path, runs one find and passes the record to dirEntryOf, with a
// separate route through the attributes for a volume root.
DirEntry dirEntryOf(const WIN32_FIND_DATAW& data) {
  DirEntry entry;
  entry.name = data.cFileName;
  entry.attributes = data.dwFileAttributes;
  entry.reparsePoint = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // dwReserved0 holds the reparse tag only when the reparse attribute is set, so that flag is
  // tested first.
  entry.nameSurrogate = entry.reparsePoint && (data.dwReserved0 & 0x20000000) != 0;
  entry.creationTime = fileTimeToLocalTime(data.ftCreationTime);
  entry.lastWriteTime = fileTimeToLocalTime(data.ftLastWriteTime);
  entry.lastAccessTime = fileTimeToLocalTime(data.ftLastAccessTime);
  entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return entry;
}

DirEntry readDirEntry(const std::wstring& path) {
  const std::wstring full = resolvePath(std::wstring(), path);
  WIN32_FIND_DATAW data;
  // Without repair, a failure leaves the last error for the test below.
  FindHandle find(findFirstFileLong(full, data, false));
  DirEntry entry;
  if (find.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
      const DWORD attributes = pathAttributes(std::wstring(), full, 15);
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.name = full;
        entry.attributes = attributes;
        // Without a find record there is no tag to test, so the attribute decides both flags.
        entry.reparsePoint = entry.nameSurrogate = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return entry;
      }
    }
    raiseError(L"Unable to get file information for the (%s)", code, stripLongPathPrefix(full).c_str());
  }
  return dirEntryOf(data);
}

// directorySize and fileSize over the find operations.
#include "base/fs/filesize.h"

#include <windows.h>

#include <cwchar>

#include "base/fs/findfile.h"
#include "base/fs/longpath.h"

namespace {

// Adds up sizes from find records without opening the files. directorySize resolves the path once
// and gives folderSize a name ending in a backslash; folderSize then calls itself for each
// subfolder it enters, while fileSize reads a single record. The finds run with repair, so one
// that cannot start raises.
std::uint64_t sizeOf(const WIN32_FIND_DATAW& data) {
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

std::uint64_t folderSize(const std::wstring& dir, bool recursive) {
  WIN32_FIND_DATAW data;
  // Each level owns its find handle, which is closed even when a deeper level raises.
  FindHandle find(findFirstFile(dir, L"*.*", data, true));
  std::uint64_t total = 0;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || !recursive) {
      total += sizeOf(data);
      // In a do-while loop, continue still evaluates the condition, so FindNextFileW moves on.
      continue;
    }
    // These name the folder itself and its parent; entering them would recurse without end.
    if (isDotOrDotDot(data.cFileName)) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (data.dwReserved0 & 0x20000000) != 0) continue;
    // dir is already resolved and ends in "\": the child needs no second resolution.
    std::wstring child = dir;
    child += data.cFileName;
    child += L'\\';
    total += folderSize(child, true);
  } while (FindNextFileW(find.get(), &data));
  return total;
}

} // namespace

std::wstring withTrailingBackslash(const std::wstring& path) {
  return endsWithBackslash(path) ? path : path + L'\\';
}

std::uint64_t directorySize(const std::wstring& path, bool recursive) {
  return folderSize(withTrailingBackslash(resolvePath(std::wstring(), path)), recursive);
}

std::uint64_t fileSize(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  FindHandle find(findFirstFileLong(resolvePath(std::wstring(), path), data, true));
  return sizeOf(data);
}

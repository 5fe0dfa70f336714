// removeDir.
#include "base/fs/removedir.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "base/fs/filename.h"
#include "base/fs/fileutils.h"
#include "base/fs/vfile.h"
#include "base/runtime/guid.h"
#include "base/runtime/raise.h"
#include "base/security/dacl.h"

namespace {

// Deletes a folder tree depth first: a folder is listed completely, its files go, its subfolders
// are handled by recursion, and the emptied folder goes last. With a trash folder an entry is
// renamed into it before being deleted, so one that is still in use no longer keeps its parent
// from becoming empty. In forced mode a refused step is repaired and tried once more. Errors leave
// as exceptions, with no rollback.
SourceLocation at(int line) {
  return SourceLocation(std::wstring(), "removeDir", line);
}

// The grant comes first because changing the attributes needs FILE_WRITE_ATTRIBUTES; DELETE serves
// the move or removal that is tried next.
void repair(const std::wstring& object) {
  grantSelfAccess(object, SE_FILE_OBJECT, DELETE | FILE_WRITE_ATTRIBUTES);
  setFileAttributes(object, getFileAttributes(object) & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

std::wstring trashName(const std::wstring& trashDir) {
  return VFileName::combine(trashDir, guidString(false));
}

// Moves the entry into the trash folder (the name it has there is returned), or leaves it where it is
// without a trash folder.
std::wstring moveToTrash(const std::wstring& entry, bool force, const std::wstring& trashDir) {
  if (trashDir.empty()) return entry;
  const std::wstring target = trashName(trashDir);
  // With flags 0 the move neither replaces an existing target nor copies a file to another volume,
  // so the trash folder has to be on the volume of the tree.
  if (!MoveFileExW(entry.c_str(), target.c_str(), 0)) {
    const DWORD code = GetLastError();
    if (!force) raiseOsError((L"Move file '" + entry + L"' to '" + target + L"'").c_str(), code, at(__LINE__));
    repair(entry);
    VFile::moveEx(entry, target, 0);
  }
  return target;
}

// The callable must leave its failure code in GetLastError, which is read straight after it. A
// second refusal replaces the first code, so the error raised describes the state after the
// repair.
template <class Remove>
void removeEntry(const std::wstring& target, bool force, const std::wstring& trashDir, Remove remove,
                 const wchar_t* failure) {
  if (remove(target.c_str())) return;
  DWORD code = GetLastError();
  if (force) {
    repair(target);
    if (remove(target.c_str())) return;
    code = GetLastError();
  }
  // In the trash folder an entry that cannot go yet is left for later.
  if (trashDir.empty()) raiseOsError((failure + target).c_str(), code, at(__LINE__));
}

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

void removeFolder(const std::wstring& path, bool force, const std::wstring& trashDir, bool enter) {
  if (enter) {
    std::vector<std::wstring> files;
    std::vector<std::pair<std::wstring, bool>> folders;
    const std::wstring pattern = VFileName::combine(path, L"*.*");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE && force) {
      const DWORD code = GetLastError();
      // These two codes report a folder without entries, so there is no access to repair.
      if (code != ERROR_NO_DATA && code != ERROR_NO_MORE_FILES) {
        repair(path);
        find = FindFirstFileW(pattern.c_str(), &data);
      }
    }
    // A folder that cannot be listed counts as empty.
    if (find != INVALID_HANDLE_VALUE) {
      do {
        // "." and ".." are the folder and its parent, never entries to remove.
        if (isDotOrDotDot(data.cFileName)) continue;
        std::wstring full = VFileName::combine(path, data.cFileName);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          // The flag becomes enter in the recursive call: true for a real folder, false for a
          // reparse point, which is then removed without listing what it leads to.
          folders.emplace_back(std::move(full), (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
        } else {
          files.push_back(std::move(full));
        }
      } while (FindNextFileW(find, &data));
      // An open search handle would keep the folder from being removed, so it is closed before the
      // removals begin.
      FindClose(find);
    }

    for (const std::wstring& file : files) {
      const std::wstring target = moveToTrash(file, force, trashDir);
      removeEntry(
          target, force, trashDir, [](const wchar_t* name) { return DeleteFileW(name) != FALSE; }, L"delete file ");
    }
    for (const auto& folder : folders) removeFolder(folder.first, force, trashDir, folder.second);
  }

  // RemoveDirectoryW refuses a read-only folder, so the bit is cleared in both modes, before the
  // move.
  setFileAttributes(path, getFileAttributes(path) & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  const std::wstring target = moveToTrash(path, force, trashDir);
  removeEntry(
      target, force, trashDir, [](const wchar_t* name) { return RemoveDirectoryW(name) != FALSE; },
      L"delete directory ");
}

} // namespace

void removeDir(const std::wstring& path, bool force, const std::wstring& trashDir) {
  removeFolder(path, force, trashDir, true);
}

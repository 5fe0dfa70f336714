// Moving files and folder trees: one rename when the file system allows it, else entry by entry,
// with a rollback that gives the source back everything a failed move had taken from it.
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/directoryhandle.h"
#include "dirwarden/fileops/removal.h"
#include "dirwarden/fileops/transfer.h"

#include "base/fs/longpath.h"
#include "base/runtime/cancelunwind.h"
#include "base/runtime/raise.h"
#include "base/runtime/vexception.h"
#include "base/security/tokens.h"

#include <windows.h>

#include <exception>

namespace {

constexpr DWORD kFileMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
// Putting an entry back never replaces one that appeared in the source meanwhile.
constexpr DWORD kPutBackFlags = MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

bool holdsAnything(const DirectoryContent& content) {
  if (!content.files.empty()) return true;
  for (const DirEntry& folder : content.folders) {
    if (isChildFolder(folder)) return true;
  }
  return false;
}

// Moves everything under moved (a destination the failed move created, so all it holds came from
// the source) back into source, folder by folder; afterwards moved holds empty folders only.
void putBack(const std::wstring& moved, const std::wstring& source) {
  const DirectoryContent content(moved);
  for (const DirEntry& file : content.files) {
    moveFileWithRetry(resolvePath(content.path, file.name), resolvePath(source, file.name), kPutBackFlags, 15);
  }
  for (const DirEntry& folder : content.folders) {
    // A link was never made by the move; removing it later spares its target.
    if (!isChildFolder(folder) || folder.reparsePoint) continue;
    const std::wstring from = resolvePath(content.path, folder.name);
    const std::wstring to = resolvePath(source, folder.name);
    const DWORD attributes = pathAttributesIfAny(std::wstring(), to, 15);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      createDirectory(std::wstring(), to, nullptr, 15);
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // The source's junction stayed where it was; the move only made an empty folder for it, and
      // anything else found there is not the move's to throw away.
      if (holdsAnything(DirectoryContent(from))) {
        raiseError(L"Unable to move (%s) to (%s)", ERROR_DIR_NOT_EMPTY, stripLongPathPrefix(from).c_str(),
                   stripLongPathPrefix(to).c_str());
      }
      continue;
    }
    putBack(from, to);
  }
}

// A failed entry-by-entry move into a destination it created: the source gets its entries back,
// then the destination goes. When either fails, the destination stays with what it still holds.
void rollBack(const std::wstring& source, const std::wstring& destination, int attempts,
              const std::exception& failure) {
  try {
    putBack(destination, source);
    DirectoryContent(destination).removeAll(attempts);
  } catch (const std::exception& rollback) {
    raiseError("At %s\n rollback failed: Unable to remove file: (%s)", 0, failure.what(), rollback.what());
  }
}

// The source tree is removed once, by the outermost level, after the whole tree has moved: until
// then a failure can still be rolled back onto an untouched source skeleton, junctions included.
void moveTree(DirectoryContent& content, const std::wstring& destination, int attempts, bool outermost) {
  try {
    moveFileWithRetry(content.path, destination, 0, attempts);
    return;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    // Another volume, an existing destination or missing rights: entry by entry instead.
  }
  const bool existed = pathExists(destination);
  try {
    ensureDirectory(std::wstring(), destination, attempts);
    for (const DirEntry& file : content.files) moveEntry(content.path, destination, file.name, 15);
    for (const DirEntry& folder : content.folders) {
      if (!isChildFolder(folder)) continue;
      ensureDirectory(destination, folder.name, attempts);
      // A junction is neither followed nor re-created: the destination keeps an empty folder.
      if (folder.nameSurrogate) continue;
      DirectoryContent child(content.path, folder.name);
      moveTree(child, childPath(destination, folder.name), attempts, false);
    }
  } catch (const std::exception& failure) {
    if (!existed && pathExists(destination)) rollBack(content.path, destination, attempts, failure);
    throw;
  }
  // A fresh listing: the one taken before the move still names every file that has gone, and each
  // would be looked for again in a folder whose blocks the file system never shrinks.
  if (outermost) DirectoryContent(content.path).removeAll(attempts);
}

} // namespace

void moveFileWithRetry(const std::wstring& source, const std::wstring& destination, DWORD flags, int attempts) {
  const std::wstring s = resolvePath(std::wstring(), source);
  const std::wstring d = resolvePath(std::wstring(), destination);
  const int repairs = attempts < 1 ? 1 : attempts;
  DWORD code = NO_ERROR;
  for (int repaired = 0;; ++repaired) {
    if (MoveFileExW(s.c_str(), d.c_str(), flags)) return;
    code = GetLastError();
    if (repaired >= repairs || !repairAccessForMove(s, d, code)) break;
  }
  raiseError(L"Unable to move (%s) to (%s)", code, stripLongPathPrefix(s).c_str(), stripLongPathPrefix(d).c_str());
}

void moveEntry(const std::wstring& sourceFolder, const std::wstring& destinationFolder, const std::wstring& name,
               int attempts) {
  moveFileWithRetry(resolvePath(sourceFolder, name), resolvePath(destinationFolder, name), kFileMoveFlags, attempts);
}

void DirectoryContent::moveTo(const std::wstring& destination) {
  moveTree(*this, destination, isProcessAdministrator() ? 15 : 0, true);
}

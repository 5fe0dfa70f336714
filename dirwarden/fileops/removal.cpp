// Removal through the per-volume staging folder, and DirectoryContent::removeAll.
#include "dirwarden/fileops/removal.h"

#include "base/fs/createfile.h"
#include "base/fs/longpath.h"
#include "base/runtime/cancelunwind.h"
#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "base/security/absolutesecuritydescriptor.h"
#include "base/security/vaccount.h"
#include "base/security/vace.h"
#include "base/security/vacl.h"
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/pathnames.h"
#include "dirwarden/fileops/tempname.h"

#include <windows.h>

#include <memory>

namespace {

const wchar_t* const kStagingName = L"{86066D57-9347-46a7-B4DB-971D9EF36D29}";

// Everyone may put entries in, list and delete them, but not read what they hold; administrators
// and the system keep full control.
constexpr ACCESS_MASK kEveryoneOnFolders = 0x1300E7;
constexpr ACCESS_MASK kEveryoneOnFiles = 0x130080;

std::unique_ptr<AbsoluteSecurityDescriptor> stagingDescriptor() {
  const VAce administrators(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL,
                            administratorsSid());
  const VAce system(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, systemSid());
  const VAce everyoneFolders(ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, kEveryoneOnFolders, everyoneSid());
  const VAce everyoneFiles(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE, kEveryoneOnFiles,
                           everyoneSid());
  const VAcl dacl = administrators + system + everyoneFolders + everyoneFiles;
  // Owned by the Administrators, never by the hosting account that happens to remove something
  // first: an owner may rewrite the DACL, and what it makes inheritable there would reach the other
  // accounts' entries left in the folder. An identity that may not name that owner makes no staging
  // folder and deletes in place.
  return std::make_unique<AbsoluteSecurityDescriptor>(dacl, administratorsSid(), VAccount(), false);
}

// Creates the folder when missing; another process may create it at the same moment.
void ensureStagingLevel(const std::wstring& folder, std::unique_ptr<AbsoluteSecurityDescriptor>& descriptor) {
  if (pathExists(folder)) return;
  if (!descriptor) descriptor = stagingDescriptor();
  try {
    createDirectory(std::wstring(), folder, descriptor->attributes(), 15);
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    if (!pathExists(folder)) throw;
  }
}

// The folder that holds the entry, a drive root with its "\".
std::wstring containingFolder(const std::wstring& path) {
  std::wstring parent = parentPath(path);
  if (!parent.empty() && parent.back() == L':') parent += L'\\';
  return parent;
}

bool isLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The tree below a folder lies on the folder's volume (junctions inside go as links and are never
// entered), so one staging folder serves the whole walk.
// An entry that went away since the listing is passed over by removePath's own existence test.
void removeTree(const DirectoryContent& content, const std::wstring& staging, int attempts) {
  for (const DirEntry& file : content.files) removePath(content.path, file.name, staging, attempts);
  for (const DirEntry& folder : content.folders) {
    if (!isChildFolder(folder)) continue;
    if (folder.reparsePoint) {
      removePath(content.path, folder.name, staging, attempts);
    } else {
      removeTree(DirectoryContent(content.path, folder.name), staging, attempts);
    }
  }
  removePath(std::wstring(), content.path, staging, attempts);
}

} // namespace

std::wstring getStagingFolder(const std::wstring& path) {
  try {
    std::wstring at = resolvePath(std::wstring(), path);
    // A link lies on the volume of the folder that holds it, not on its target's.
    const DWORD attributes = pathAttributesIfAny(std::wstring(), at, 15);
    if (attributes != INVALID_FILE_ATTRIBUTES && isLink(attributes)) {
      const std::wstring parent = containingFolder(at);
      if (!parent.empty()) at = parent;
    }
    const std::wstring recycler = volumeRoot(at) + L"Recycler";
    std::unique_ptr<AbsoluteSecurityDescriptor> descriptor;
    ensureStagingLevel(recycler, descriptor);
    const std::wstring staging = resolvePath(recycler, kStagingName);
    ensureStagingLevel(staging, descriptor);
    return staging;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    // Without a staging folder removals delete in place.
    return std::wstring();
  }
}

std::wstring moveToStaging(const std::wstring& path, const std::wstring& staging, int attempts) {
  return moveToTempName(std::wstring(), path, staging, std::wstring(), attempts);
}

void removePath(const std::wstring& base, const std::wstring& name, const std::wstring& staging, int attempts) {
  const std::wstring p = resolvePath(base, name);
  int remaining = attempts < 1 ? 1 : attempts;
  // A single read counts an entry whose attributes were refused, and then granted, as missing: the
  // existence test repairs as often as every other one here, so that no refusal passes for success.
  const DWORD attributes = pathAttributesIfAny(std::wstring(), p, 15);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  for (;;) {
    if (!staging.empty()) {
      try {
        const std::wstring moved = moveToStaging(p, staging, remaining);
        // An entry that cannot be deleted yet (read-only, still open) stays in the staging folder.
        if (folder) {
          RemoveDirectoryW(moved.c_str());
        } else {
          DeleteFileW(moved.c_str());
        }
        return;
      } catch (const RunTime::AccessDeniedException&) {
        // Deleted in place below, with the access repair.
      }
    }
    if (folder ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str())) return;
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && tryGrantSelfAccess(p, GENERIC_ALL) && clearAttributesForWrite(p, true) &&
        --remaining > 0) {
      continue;
    }
    raiseError(L"Unable to remove path (%s)", code, stripLongPathPrefix(p).c_str());
  }
}

void DirectoryContent::removeAll(int attempts) {
  const DWORD attributes = pathAttributesIfAny(std::wstring(), path, 15);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A listed junction goes as the link: its target's content is not this folder's to remove.
  if (isLink(attributes)) {
    removePath(std::wstring(), path, getStagingFolder(path), attempts);
    return;
  }
  removeTree(*this, getStagingFolder(path), attempts);
}

// DirectoryContent and listDirectory.
#include "dirwarden/fileops/directorycontent.h"

#include "base/fs/direntry.h"
#include "base/fs/filesize.h"
#include "base/fs/findfile.h"
#include "base/fs/longpath.h"
#include "base/runtime/runtimeerrors.h"

namespace {

// Kind 2 passes both tests, and their order puts the folders first: 3 folders and 2 files add 5
// entries after whatever list already held.
void appendKind(const DirectoryContent& content, std::vector<DirEntry>& list, int kind) {
  if (kind == 0 || kind == 2) list.insert(list.end(), content.folders.begin(), content.folders.end());
  if (kind == 1 || kind == 2) list.insert(list.end(), content.files.begin(), content.files.end());
}

} // namespace

DirectoryContent::DirectoryContent(const std::wstring& path) : path(resolvePath(std::wstring(), path)) {
  read();
}

DirectoryContent::DirectoryContent(const std::wstring& base, const std::wstring& child)
    : path(resolvePath(base, child)) {
  read();
}

void DirectoryContent::read() {
  if (!isDirectory(path)) return;
  try {
    WIN32_FIND_DATAW data;
    FindHandle find(findFirstFile(withTrailingBackslash(resolvePath(std::wstring(), path)), L"*.*", data, true));
    if (find.get() == INVALID_HANDLE_VALUE) return;
    // findFirstFile has already filled data with the first entry, so the body runs once before
    // FindNextFileW is asked for another.
    do {
      DirEntry entry = dirEntryOf(data);
      // A junction carries the directory attribute too and lands in folders; walkers must test its
      // reparse flags before going into it.
      if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        folders.push_back(std::move(entry));
      } else {
        files.push_back(std::move(entry));
      }
    } while (FindNextFileW(find.get(), &data));
  } catch (const RunTime::PathNotFoundException&) {
    // The folder went away after the test, or a volume root holds no entry at all.
  }
}

// Listings keep "." and "..", so a recursive walk without this test would enter the same folder
// again or climb to its parent.
bool isChildFolder(const DirEntry& entry) {
  return !entry.name.empty() && entry.name != L"." && entry.name != L"..";
}

std::wstring childPath(const std::wstring& folder, const std::wstring& name) {
  return trimTrailingBackslashes(folder) + L'\\' + name;
}

void listDirectory(const std::wstring& path, std::vector<DirEntry>& list, int kind) {
  // The listing is a temporary that ends with this statement, which is why appendKind copies the
  // entries.
  appendKind(DirectoryContent(path), list, kind);
}

void listDirectory(const std::wstring& base, const std::wstring& child, std::vector<DirEntry>& list, int kind) {
  appendKind(DirectoryContent(base, child), list, kind);
}

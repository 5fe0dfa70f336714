// FindFirstFileW/FindNextFileW/FindClose: one listing per find, in NTFS order, "." and ".." first.
#include "core/kernel.h"
#include "core/text.h"
#include "files/fspath.h"
#include "files/meta.h"
#include "files/names.h"
#include "files/reparse.h"
#include "files/security_hooks.h"
#include "files/state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace winsim;
using namespace winsim::files;

namespace {

// Names, short names and metadata are captured when the find starts. Unless the listing also took
// facts, the size and times are read only when fillData reports the entry, so they can be newer
// than the name.
struct FoundEntry {
  std::string host;
  std::wstring name;
  std::wstring shortName;
  EntryMeta meta;
  EntryFacts facts; // taken with the listing, when it took them
  bool hasFacts = false;
  bool self = false; // "." and "..": the folders themselves, followed when they are junctions
};

// The entries stay unchanged once the handle exists; only next moves, under lock.
class FindObject : public KernelObject {
public:
  std::mutex lock;
  std::vector<FoundEntry> entries;
  std::size_t next = 0;
};

void fillData(const FoundEntry& e, WIN32_FIND_DATAW* data) {
  std::memset(data, 0, sizeof *data);
  EntryFacts facts;
  // "." and ".." are looked at through a junction, other entries first as the link itself. In the
  // next condition the comma expression yields 0, so facts from the listing count as a successful
  // stat.
  if (e.self) {
    statEntry(e.host, facts);
    data->dwFileAttributes = visibleAttributes(e.meta, facts.directory);
  } else if ((e.hasFacts ? (facts = e.facts, 0) : statEntry(e.host, facts, false)) == 0 && facts.link &&
             isJunctionPath(e.host)) {
    // A junction: the link's own facts, its tag where the reserved word carries it.
    data->dwFileAttributes = junctionAttributes(e.host);
    data->dwReserved0 = static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT);
  } else {
    // A host link that is no junction is reported with the size, times and kind of its target.
    if (facts.link) statEntry(e.host, facts);
    data->dwFileAttributes = visibleAttributes(e.meta, facts.directory);
  }
  // A stored creation time wins; zero means none is stored, and the host's is used.
  data->ftCreationTime = toFileTime(e.meta.creation ? e.meta.creation : facts.creation);
  data->ftLastAccessTime = toFileTime(facts.lastAccess);
  data->ftLastWriteTime = toFileTime(facts.lastWrite);
  // A size of 5 GiB (0x140000000) gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(facts.size);
  // Stopping one short of the array leaves a zero from the memset as terminator; the 13 below does
  // the same for the short name.
  std::size_t n = std::min<std::size_t>(e.name.size(), MAX_PATH - 1);
  for (std::size_t i = 0; i < n; ++i) data->cFileName[i] = e.name[i];
  std::size_t s = std::min<std::size_t>(e.shortName.size(), 13);
  for (std::size_t i = 0; i < s; ++i) data->cAlternateFileName[i] = e.shortName[i];
}

HANDLE fail(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

} // namespace

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (pattern == nullptr || data == nullptr) return fail(ERROR_INVALID_PARAMETER);
  std::wstring text(pattern);
  if (text.empty()) return fail(ERROR_PATH_NOT_FOUND);
  // The folder is everything before the last separator; the rest is the name or pattern.
  const bool literal = text.compare(0, 4, L"\\\\?\\") == 0;
  // "C:\dir\*.txt" is cut at 6 into "C:\dir\" and "*.txt". The folder keeps its separator, so
  // "C:\*" searches the root and not the drive-relative "C:". In a literal path "/" does not
  // separate.
  std::size_t cut = literal ? text.rfind(L'\\') : text.find_last_of(L"\\/");
  std::wstring spec = cut == std::wstring::npos ? text : text.substr(cut + 1);
  std::wstring folderText = cut == std::wstring::npos ? std::wstring(L".") : text.substr(0, cut + 1);
  // "C:*.txt" has no separator: the folder is "C:", the pattern "*.txt".
  if (cut == std::wstring::npos && text.size() >= 2 && text[1] == L':') {
    folderText = text.substr(0, 2);
    spec = text.substr(2);
  }
  if (spec.empty()) return fail(ERROR_FILE_NOT_FOUND);
  HostPath folder;
  DWORD rc = resolvePath(folderText.c_str(), folder);
  if (rc != NO_ERROR) return fail(rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc);
  if (!folder.exists || folder.device) return fail(ERROR_PATH_NOT_FOUND);
  if (!folder.directory) return fail(ERROR_DIRECTORY);
  // resolvePath reports a junction as an existing directory even when its target is gone, so the
  // target is checked separately.
  if (folder.junction && !folder.targetExists) return fail(ERROR_PATH_NOT_FOUND);
  if (!literal) {
    // Plain forms lose trailing dots and spaces of the name, as every plain path does.
    while (!spec.empty() && spec.back() == L' ') spec.pop_back();
    // A pattern keeps its trailing dots for matchesPattern. A plain name loses them, so "C:\dir\."
    // ends up empty and fails below.
    if (!hasWildcards(spec)) {
      while (!spec.empty() && (spec.back() == L'.' || spec.back() == L' ')) spec.pop_back();
    }
    if (spec.empty()) return fail(ERROR_FILE_NOT_FOUND);
  }
  if (checkOpenAccess != nullptr) {
    DWORD granted = 0;
    rc = checkOpenAccess(folder.host, true, FILE_LIST_DIRECTORY | SYNCHRONIZE, 0, granted);
    if (rc != NO_ERROR) return fail(rc);
  }
  auto find = std::make_shared<FindObject>();
  const bool all = spec == L"*" || spec == L"*.*";
  if (!hasWildcards(spec)) {
    // One name: found through the resolution, short names included.
    HostPath entry;
    std::wstring full = folder.full;
    if (full.back() != L'\\') full.push_back(L'\\');
    full += spec;
    // resolvePath also returns NO_ERROR when only the last name is missing, hence the check of
    // exists.
    if (resolvePath(full.c_str(), entry) != NO_ERROR || !entry.exists || entry.device)
      return fail(ERROR_FILE_NOT_FOUND);
    FoundEntry e;
    e.host = entry.host;
    e.name = entry.name;
    readMeta(entry.host, e.meta);
    e.shortName = shortNameOf(entry.parentHost, utf16ToUtf8(entry.name));
    find->entries.push_back(std::move(e));
  } else {
    std::vector<NamedEntry> listing = namedListing(folder.host, true);
    auto add = [&](const std::string& host, const std::wstring& name) {
      FoundEntry e;
      e.host = host;
      e.name = name;
      e.self = true;
      readMeta(host, e.meta);
      find->entries.push_back(std::move(e));
    };
    // A drive root has no "." or ".." entries.
    if (!folder.driveRoot) {
      if (matchesPattern(spec, L".")) add(folder.host, L".");
      if (matchesPattern(spec, L"..")) add(folder.parentHost, L"..");
    }
    for (auto& n : listing) {
      // An entry whose long name does not match is still found when its short name does.
      if (!all && !matchesPattern(spec, n.name) &&
          (n.meta.shortName.empty() || !matchesPattern(spec, n.meta.shortName))) {
        continue;
      }
      FoundEntry e;
      e.host = folder.host == "/" ? "/" + n.hostName : folder.host + "/" + n.hostName;
      e.name = std::move(n.name);
      // This must follow the move of the name and precede the move of the metadata. A name already
      // valid as a short one gets no alternate.
      e.shortName = isShortNameValid(e.name) ? std::wstring() : n.meta.shortName;
      e.meta = std::move(n.meta);
      e.facts = n.facts;
      e.hasFacts = n.hasFacts;
      find->entries.push_back(std::move(e));
    }
  }
  if (find->entries.empty()) return fail(ERROR_FILE_NOT_FOUND);
  fillData(find->entries[0], data);
  // The first entry is already delivered, so FindNextFileW starts at 1. No lock is needed before
  // insertHandle publishes the object.
  find->next = 1;
  HANDLE handle = insertHandle(find);
  SetLastError(NO_ERROR);
  return handle;
}

BOOL WINAPI FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto find = lookupHandleAs<FindObject>(handle);
  if (!find) return succeed(ERROR_INVALID_HANDLE);
  if (data == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  // Held over both the end check and the increment, so threads sharing a handle get different
  // entries.
  std::lock_guard<std::mutex> guard(find->lock);
  if (find->next >= find->entries.size()) return succeed(ERROR_NO_MORE_FILES);
  fillData(find->entries[find->next++], data);
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
  // The type check keeps FindClose from closing a handle of another kind, which CloseHandle would
  // accept.
  if (!lookupHandleAs<FindObject>(handle)) return succeed(ERROR_INVALID_HANDLE);
  return CloseHandle(handle);
}
}

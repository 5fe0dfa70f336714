// Long and short path names and the root of the volume that really holds a path.
#include "dirwarden/fileops/pathnames.h"

#include "base/fs/createfile.h"
#include "base/fs/direntry.h"
#include "base/fs/longpath.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/panelconfig.h"
#include "base/runtime/raise.h"
#include "base/runtime/registrydword.h"
#include "dirwarden/fileops/allowedpaths.h"
#include "dirwarden/fileops/directoryhandle.h"

#include <windows.h>

namespace {

// A folder the administrator may not list keeps being refused however often its ancestors are
// walked; past this many walks the denial is reported instead of asked about forever.
constexpr int kAccessDeniedWalks = 3;

// READ_CONTROL, SYNCHRONIZE, FILE_READ_ATTRIBUTES and FILE_READ_EA: enough for an id and reparse
// data, and granted where hardly anything else is.
constexpr DWORD kInspectAccess = 0x120088;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

using NameQuery = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);

struct NameKind {
  NameQuery query;
  const wchar_t* lengthMessage;
  const wchar_t* fillMessage;
};

const NameKind kLongName = {GetLongPathNameW, L"Unable to get a long path for (%s)", L"Unable to get a long path (%s)"};
const NameKind kShortName = {GetShortPathNameW, L"Unable to get a short path for (%s)",
                             L"Unable to get a short path (%s)"};

std::wstring withOneTrailingBackslash(const std::wstring& path) {
  return trimTrailingBackslashes(path) + L'\\';
}

std::wstring pathName(const NameKind& kind, const std::wstring& base, const std::wstring& path) {
  std::wstring p = resolvePath(base, path);
  if (isVolumeRootPath(std::wstring(), p)) return withOneTrailingBackslash(p);
  if (!endsWithBackslash(p) && isDirectory(p)) p += L'\\';

  const bool plain = plainFormNamesTheSame(p);
  const wchar_t* query = p.c_str() + (plain ? 4 : 0);
  int deniedWalks = 0;
  DWORD length = kind.query(query, nullptr, 0);
  while (length == 0) {
    const DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED || ++deniedWalks > kAccessDeniedWalks) {
      raiseError(kind.lengthMessage, code, stripLongPathPrefix(p).c_str());
    }
    listAncestors(std::wstring(), p);
    length = kind.query(query, nullptr, 0);
  }

  std::wstring name;
  // The name may grow between the two calls (a folder renamed meanwhile): ask again with the new size.
  for (;;) {
    name.assign(length, L'\0');
    const DWORD written = kind.query(query, name.data(), length);
    if (written == 0) raiseError(kind.fillMessage, GetLastError(), stripLongPathPrefix(p).c_str());
    if (written < length) {
      name.resize(written);
      break;
    }
    length = written;
  }
  return trimTrailingBackslashes(plain ? L"\\\\?\\" + name : name);
}

// Length of the root part: "\\?\C:\" (7), "\\?\UNC\server\share\" or "\\?\Volume{guid}\"; 0 when
// there is none.
std::size_t rootLength(const std::wstring& path) {
  const std::size_t start = hasLongPathPrefix(path) ? 4 : 0;
  if (path.compare(start, 7, L"Volume{") == 0) {
    const std::size_t slash = path.find(L'\\', start);
    return slash == std::wstring::npos ? path.size() : slash + 1;
  }
  if (path.compare(start, 4, L"UNC\\") == 0) {
    const std::size_t server = path.find(L'\\', start + 4);
    if (server == std::wstring::npos) return 0;
    const std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? 0 : share + 1;
  }
  if (path.size() >= start + 2 && path[start + 1] == L':') return start + 2 + (path.size() > start + 2 ? 1 : 0);
  return 0;
}

// The folder that holds the entry, keeping a root's "\"; empty above the root.
std::wstring containingFolder(const std::wstring& path) {
  const std::wstring p = trimTrailingBackslashes(path);
  const std::size_t root = rootLength(p);
  if (root == 0 || p.size() <= root) return std::wstring();
  const std::size_t slash = p.rfind(L'\\');
  if (slash == std::wstring::npos || slash + 1 < root) return std::wstring();
  return slash + 1 == root ? p.substr(0, root) : p.substr(0, slash);
}

// The drive root (or UNC share root) read from the text of the path.
std::wstring textualRoot(const std::wstring& path) {
  const std::size_t root = rootLength(path);
  if (root == 0) return withOneTrailingBackslash(path);
  return withOneTrailingBackslash(path.substr(0, root));
}

// Opens the entry itself (a junction as the link) for its id.
void openForId(HandleHolder& holder, const std::wstring& path) {
  createFile(holder, std::wstring(), path, kInspectAccess, kShareReadWrite, nullptr, OPEN_EXISTING,
             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 15);
}

} // namespace

bool plainFormNamesTheSame(const std::wstring& path) {
  if (!hasLongPathPrefix(path) || path.size() - 4 >= MAX_PATH || path.compare(4, 4, L"UNC\\") == 0) return false;
  for (std::size_t at = path.find(L'\\', 4); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    if (path[at - 1] == L'.' || path[at - 1] == L' ') return false;
  }
  return path.back() != L'.' && path.back() != L' ';
}

std::wstring longPathName(const std::wstring& base, const std::wstring& path) {
  return pathName(kLongName, base, path);
}

std::wstring longPathName(const std::wstring& path) {
  return longPathName(std::wstring(), path);
}

std::wstring shortPathName(const std::wstring& base, const std::wstring& path) {
  return pathName(kShortName, base, path);
}

std::wstring shortPathName(const std::wstring& path) {
  return shortPathName(std::wstring(), path);
}

std::wstring volumeRoot(const std::wstring& base, const std::wstring& path) {
  std::wstring p = resolvePath(base, path);
  // A path that does not exist yet lies on the volume of its nearest existing ancestor; a drive
  // that does not exist ends the walk at its root.
  while (pathAttributesIfAny(std::wstring(), p, 15) == INVALID_FILE_ATTRIBUTES) {
    const std::wstring up = containingFolder(p);
    if (up.empty()) return textualRoot(p);
    p = up;
  }

  if (getRegistryDword(HKEY_LOCAL_MACHINE, panelConfigKey, L"CheckVolumeName", 1) == 0) return textualRoot(p);

  HandleHolder start;
  openForId(start, p);
  const std::uint64_t startId = fileId(start);

  // Only the first junction met on the way up is followed: its target names the volume.
  for (std::wstring at = p; !at.empty(); at = containingFolder(at)) {
    if (at.size() <= rootLength(at)) break;
    if (!readDirEntry(at).nameSurrogate) continue;
    HandleHolder link;
    openDirectory(link, std::wstring(), at, kInspectAccess, kShareReadWrite, nullptr, kOpenDirectory, false, true, 15);
    const std::wstring target = reparseTarget(link);
    HandleHolder reached;
    openDirectory(reached, std::wstring(), target, kInspectAccess, kShareReadWrite, nullptr, kOpenDirectory, false,
                  true, 15);
    if (fileId(reached) == startId) {
      raiseError(L"Recursive reparse point path (%s)", 0, stripLongPathPrefix(target).c_str());
    }
    return textualRoot(target);
  }
  return textualRoot(p);
}

std::wstring volumeRoot(const std::wstring& path) {
  return volumeRoot(std::wstring(), path);
}

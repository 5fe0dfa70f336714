// Resolution of Win32 paths to host entries, the current directory, and host folder listings.
#include "files/fspath.h"

#include "core/paths.h"
#include "core/text.h"
#include "files/meta.h"
#include "files/names.h"
#include "files/reparse.h"
#include "files/state.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace winsim::files {
namespace {

std::mutex& cwdLock() {
  static std::mutex lock;
  return lock;
}

std::wstring& cwdText() {
  static std::wstring text;
  return text;
}

std::string& cwdHost() {
  static std::string host;
  return host;
}

DWORD errorOfErrno(int e, bool last) {
  switch (e) {
    case ENOENT:
      return last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Names of folders, upper-cased, so that creating many entries in one folder (or moving many into
// a staging folder) does not read it whole for each one. Valid while the folder's change time,
// size and link count stay as seen (a change by another process after our look gets a new change
// time); the calls of this process that add or remove names keep it current.
constexpr std::size_t kCachedFolders = 8;

struct FolderNames {
  struct timespec mtime, ctime;
  ino_t inode;
  off_t size;
  nlink_t links;
  std::unordered_map<std::wstring, std::string> byUpper;
};

std::mutex& namesLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<std::string, FolderNames>& namesCache() {
  static std::unordered_map<std::string, FolderNames> cache;
  return cache;
}

bool sameState(const FolderNames& f, const struct stat& st) {
  return f.inode == st.st_ino && f.size == st.st_size && f.links == st.st_nlink &&
         f.mtime.tv_sec == st.st_mtim.tv_sec && f.mtime.tv_nsec == st.st_mtim.tv_nsec &&
         f.ctime.tv_sec == st.st_ctim.tv_sec && f.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

void recordState(FolderNames& f, const struct stat& st) {
  f.inode = st.st_ino;
  f.size = st.st_size;
  f.links = st.st_nlink;
  f.mtime = st.st_mtim;
  f.ctime = st.st_ctim;
}

// The stored name of an entry of folder matching name without case, or by its short name.
// folderStat: the folder's stat when the caller has just taken it.
bool findNoCase(const std::string& folder, const std::wstring& name, std::string& stored,
                const struct stat* folderStat = nullptr) {
  struct stat st;
  if (folderStat != nullptr) {
    st = *folderStat;
  } else if (stat(folder.c_str(), &st) != 0) {
    return false;
  }
  const std::wstring wanted = upperCase(name);
  {
    std::lock_guard<std::mutex> guard(namesLock());
    auto& cache = namesCache();
    auto it = cache.find(folder);
    if (it != cache.end() && sameState(it->second, st)) {
      auto hit = it->second.byUpper.find(wanted);
      if (hit != it->second.byUpper.end()) {
        stored = hit->second;
        return true;
      }
      if (name.find(L'~') != std::wstring::npos && isShortNameValid(name)) return findByShortName(folder, name, stored);
      return false;
    }
  }
  std::vector<std::string> names;
  if (!listHostFolder(folder, names)) return false;
  bool found = false;
  FolderNames scanned;
  for (auto& n : names) {
    std::wstring upper = upperCase(utf8ToUtf16(n));
    if (!found && upper == wanted) {
      stored = n;
      found = true;
    }
    scanned.byUpper.emplace(std::move(upper), n);
  }
  recordState(scanned, st);
  {
    std::lock_guard<std::mutex> guard(namesLock());
    auto& cache = namesCache();
    if (cache.size() >= kCachedFolders) cache.clear();
    cache[folder] = std::move(scanned);
  }
  if (found) return true;
  if (name.find(L'~') != std::wstring::npos && isShortNameValid(name)) return findByShortName(folder, name, stored);
  return false;
}

// After an lstat of the last component: a junction stays as it is (out marks it); any other host
// link is followed. False (errno set) when a followed link leads nowhere.
bool followUnlessJunction(const std::string& host, struct stat& st, HostPath& out) {
  out.junction = false;
  if (!S_ISLNK(st.st_mode)) return true;
  if (isJunction(st)) {
    struct stat target;
    out.junction = true;
    out.targetExists = stat(host.c_str(), &target) == 0;
    return true;
  }
  return stat(host.c_str(), &st) == 0;
}

// A component of the walk: followed on the way, the last one looked at as followUnlessJunction does.
bool statComponent(const std::string& host, bool last, struct stat& st, HostPath& out) {
  if (!last) return stat(host.c_str(), &st) == 0;
  return lstat(host.c_str(), &st) == 0 && followUnlessJunction(host, st, out);
}

std::string childHost(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

std::wstring currentDirectory() {
  // The host's directory may have been changed under us (chdir): it decides.
  char buffer[4096];
  const char* host = getcwd(buffer, sizeof buffer);
  std::lock_guard<std::mutex> guard(cwdLock());
  std::wstring& text = cwdText();
  std::string& seen = cwdHost();
  if (host != nullptr && (text.empty() || seen != host)) {
    text = linuxToWindowsPath(host);
    seen = host;
  }
  if (text.empty()) text = L"C:\\";
  return text;
}

void setCurrentDirectory(const std::wstring& path) {
  char buffer[4096];
  const char* host = getcwd(buffer, sizeof buffer);
  std::lock_guard<std::mutex> guard(cwdLock());
  cwdText() = path;
  cwdHost() = host != nullptr ? host : "";
}

std::string driveHost(wchar_t letter) {
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z') return {};
  if (letter == L'Z') return "/";
  const wchar_t text[3] = {letter, L':', 0};
  return windowsToLinuxPath(text);
}

DWORD resolvePath(LPCWSTR path, HostPath& out) {
  out = HostPath();
  if (path == nullptr) return ERROR_PATH_NOT_FOUND;
  ParsedPath parsed;
  DWORD rc = parsePath(path, parsed);
  if (rc != NO_ERROR) return rc;
  out.full = joinParsed(parsed);
  if (parsed.device) {
    out.device = true;
    out.exists = true;
    out.name = parsed.deviceName;
    return NO_ERROR;
  }
  // Plain forms stop at MAX_PATH, as on a system without long-path support.
  if (!parsed.literal && out.full.size() >= MAX_PATH) return ERROR_PATH_NOT_FOUND;
  out.drive = parsed.drive;
  out.trailingSeparator = parsed.trailingSeparator;
  const std::string root = driveHost(parsed.drive);
  if (root.empty()) return ERROR_PATH_NOT_FOUND;
  // A missing drive is a missing path; an entry found on the drive shows it is there.
  auto driveMissing = [&root] {
    struct stat rootStat;
    return stat(root.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode);
  };
  struct stat st;
  if (parsed.components.empty()) {
    if (driveMissing()) return ERROR_PATH_NOT_FOUND;
    out.host = root;
    out.driveRoot = out.exists = out.directory = true;
    return NO_ERROR;
  }
  const std::size_t n = parsed.components.size();
  std::vector<std::string> stored;
  stored.reserve(n);
  for (const auto& c : parsed.components) stored.push_back(utf16ToUtf8(c));
  // The exact-case path first: one call when the caller wrote the stored names.
  std::string host = root;
  for (const auto& s : stored) host = childHost(host, s);
  // The last component is looked at without following it: a junction there is the link itself.
  bool exactMissing = false; // the exact-case path's last name is not there at all
  if (lstat(host.c_str(), &st) == 0) {
    if (followUnlessJunction(host, st, out)) out.exists = true;
  } else {
    exactMissing = errno == ENOENT;
  }
  if (!out.exists) {
    std::string cur = root;
    std::size_t first = 0;
    // A new entry in a folder named as stored (a copy's every file): the folder as written leads
    // there (so the drive is there too), and only the last name is looked for without case.
    struct stat parentStat;
    bool parentKnown = false;
    if (n > 1) {
      const std::string parent = host.substr(0, host.rfind('/'));
      if (stat(parent.c_str(), &parentStat) == 0 && S_ISDIR(parentStat.st_mode)) {
        cur = parent;
        first = n - 1;
        parentKnown = true;
      }
    }
    if (!parentKnown && driveMissing()) return ERROR_PATH_NOT_FOUND;
    for (std::size_t i = first; i < n; ++i) {
      const bool last = i + 1 == n;
      std::string candidate = childHost(cur, stored[i]);
      // The first name looked at here may be the exact-case path's last, just found missing.
      const bool knownMissing = last && i == first && exactMissing;
      if (knownMissing || !statComponent(candidate, last, st, out)) {
        int e = knownMissing ? ENOENT : errno;
        if (e != ENOENT) return errorOfErrno(e, last);
        std::string found;
        bool present = findNoCase(cur, parsed.components[i], found, parentKnown && i == first ? &parentStat : nullptr);
        if (present) {
          candidate = childHost(cur, found);
          if (!statComponent(candidate, last, st, out)) {
            if (errno != ENOENT) return errorOfErrno(errno, last);
            present = false;
            candidate = childHost(cur, stored[i]);
          }
        }
        if (present) {
          stored[i] = found;
        } else if (last) {
          cur = candidate;
          break;
        } else {
          return ERROR_PATH_NOT_FOUND;
        }
      }
      if (!last && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
      if (last) out.exists = true;
      cur = candidate;
    }
    host = cur;
  }
  out.host = host;
  out.parentHost = host.substr(0, host.rfind('/'));
  if (out.parentHost.empty()) out.parentHost = "/";
  out.name = utf8ToUtf16(stored.back());
  out.directory = out.exists && (out.junction || S_ISDIR(st.st_mode));
  if (out.exists && out.trailingSeparator && !out.directory) return ERROR_INVALID_NAME;
  // The full path with the stored names.
  std::wstring full;
  full.push_back(parsed.drive);
  full += L":\\";
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) full.push_back(L'\\');
    full += (i + 1 == n && !out.exists) ? parsed.components[i] : utf8ToUtf16(stored[i]);
  }
  out.full = full;
  return NO_ERROR;
}

void noteNameChange(const std::string& folder, const std::string& name, bool added) {
  std::lock_guard<std::mutex> guard(namesLock());
  auto& cache = namesCache();
  auto it = cache.find(folder);
  if (it == cache.end()) return;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    cache.erase(it);
    return;
  }
  const std::wstring upper = upperCase(utf8ToUtf16(name));
  if (added) {
    it->second.byUpper[upper] = name;
  } else {
    it->second.byUpper.erase(upper);
  }
  recordState(it->second, st);
}

bool listHostFolder(const std::string& host, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(host.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return true;
}

} // namespace winsim::files

// Resolution of Win32 paths to host entries, the current directory, and host folder listings.
#include "files/fspath.h"

#include "core/paths.h"
#include "core/text.h"
#include "files/meta.h"
#include "files/names.h"
#include "files/state.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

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

// The stored name of an entry of folder matching name without case, or by its short name.
bool findNoCase(const std::string& folder, const std::wstring& name, std::string& stored) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  bool found = false;
  const std::string direct = utf16ToUtf8(name);
  while (dirent* e = readdir(d)) {
    // UTF-8 lengths differ only when the case mapping changes a character's width: rare, so the
    // cheap length test comes first only for ASCII names.
    if (equalNoCase(utf8ToUtf16(e->d_name), name)) {
      stored = e->d_name;
      found = true;
      break;
    }
  }
  closedir(d);
  if (found) return true;
  if (name.find(L'~') != std::wstring::npos && isShortNameValid(name)) return findByShortName(folder, name, stored);
  return false;
}

std::string childHost(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

std::wstring currentDirectory() {
  std::lock_guard<std::mutex> guard(cwdLock());
  std::wstring& text = cwdText();
  if (text.empty()) {
    char buffer[4096];
    text = getcwd(buffer, sizeof buffer) != nullptr ? linuxToWindowsPath(buffer) : std::wstring(L"C:\\");
  }
  return text;
}

void setCurrentDirectory(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(cwdLock());
  cwdText() = path;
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
  DWORD rc = parsePath(path, currentDirectory(), parsed);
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
  struct stat st;
  if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (parsed.components.empty()) {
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
  if (stat(host.c_str(), &st) == 0) {
    out.exists = true;
  } else {
    std::string cur = root;
    for (std::size_t i = 0; i < n; ++i) {
      const bool last = i + 1 == n;
      std::string candidate = childHost(cur, stored[i]);
      if (stat(candidate.c_str(), &st) != 0) {
        int e = errno;
        if (e != ENOENT) return errorOfErrno(e, last);
        std::string found;
        if (findNoCase(cur, parsed.components[i], found)) {
          stored[i] = found;
          candidate = childHost(cur, found);
          if (stat(candidate.c_str(), &st) != 0) return errorOfErrno(errno, last);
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
  out.directory = out.exists && S_ISDIR(st.st_mode);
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

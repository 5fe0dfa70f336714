// Long names of existing paths: components of short-name form replaced by the stored names.
#include "shell/resolve.h"

#include "core/paths.h"
#include "core/text.h"
#include "strings/casemap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace winsim {
namespace {

bool sameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && simpleUpper(static_cast<char16_t>(a[i])) != simpleUpper(static_cast<char16_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Whether a name has the form of a short (8.3) name: only such components are looked up and
// replaced by their stored long name; a name already long is kept as the caller wrote it.
bool couldBeShortName(const std::wstring& name) {
  std::size_t dot = name.find(L'.');
  std::wstring base = name.substr(0, dot);
  std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find(L'.') != std::wstring::npos) return false;
  for (wchar_t c : name) {
    if (c <= L' ' || c > 0x7E || std::wstring(L"\"*+,/:;<=>?[]|").find(c) != std::wstring::npos) return false;
  }
  return true;
}

// The stored name of an entry of dir matching name without case; errno-like failure otherwise.
int findEntry(const std::string& dir, const std::wstring& name, std::string& stored) {
  const std::string direct = utf16ToUtf8(name);
  struct stat st;
  if (lstat((dir + "/" + direct).c_str(), &st) == 0) {
    stored = direct;
    return 0;
  }
  if (errno == ENOTDIR) return ENOTDIR;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  int result = ENOENT;
  while (dirent* e = readdir(d)) {
    if (sameNoCase(utf8ToUtf16(e->d_name), name)) {
      stored = e->d_name;
      result = 0;
      break;
    }
  }
  closedir(d);
  return result;
}

} // namespace

DWORD resolveStoredCase(const std::wstring& path, ResolvedPath& out) {
  std::size_t pos = 0;
  std::wstring prefix;
  if (path.compare(0, 4, L"\\\\?\\") == 0) {
    prefix = path.substr(0, 4);
    pos = 4;
    if (path.compare(pos, 4, L"UNC\\") == 0) return ERROR_BAD_NETPATH;
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    return ERROR_BAD_NETPATH;
  }
  // The root: "X:\", "X:" or a leading separator, kept as written.
  std::size_t rootEnd = pos;
  if (path.size() >= pos + 2 && path[pos + 1] == L':') {
    rootEnd = pos + 2;
    if (path.size() > rootEnd && isSeparator(path[rootEnd])) ++rootEnd;
  } else if (path.size() > pos && isSeparator(path[pos])) {
    rootEnd = pos + 1;
  }
  const std::wstring root = path.substr(pos, rootEnd - pos);
  std::string host = windowsToLinuxPath(root.empty() ? std::wstring(L".") : root);
  if (host.empty()) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;

  std::wstring result = prefix + root;
  std::size_t i = rootEnd;
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::wstring component = path.substr(i, end - i);
    if (component == L"." || component == L"..") {
      host += "/" + utf16ToUtf8(component);
      result += component;
    } else if (!component.empty()) {
      std::string stored;
      int rc = findEntry(host, component, stored);
      if (rc == ENOENT) return ERROR_FILE_NOT_FOUND;
      if (rc == ENOTDIR) return ERROR_PATH_NOT_FOUND;
      if (rc != 0) return ERROR_ACCESS_DENIED;
      host += "/" + stored;
      result += couldBeShortName(component) ? utf8ToUtf16(stored) : component;
    }
    if (end < path.size()) result += path[end];
    i = end + 1;
  }
  out.windowsPath = result;
  out.hostPath = host;
  return ERROR_SUCCESS;
}

} // namespace winsim

extern "C" {

DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  if (lpszShortPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (*lpszShortPath == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  winsim::ResolvedPath resolved;
  DWORD rc = winsim::resolveStoredCase(lpszShortPath, resolved);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return 0;
  }
  const std::wstring& text = resolved.windowsPath;
  // Too small a buffer: the size needed, terminator included, and nothing written.
  if (lpszLongPath == nullptr || cchBuffer <= text.size()) return static_cast<DWORD>(text.size() + 1);
  for (std::size_t k = 0; k < text.size(); ++k) lpszLongPath[k] = text[k];
  lpszLongPath[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}
}

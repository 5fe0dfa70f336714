// The Shell's path functions: pure text operations on Windows paths with the documented results,
// odd cases included (roots, UNC names, trailing separators, MAX_PATH limits).
#include <windows.h>

#include <shlwapi.h>

#include "shell/resolve.h"

#include <string>
#include <vector>

namespace {

std::size_t length(const wchar_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

bool isDriveSpec(const wchar_t* p) {
  return ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':';
}

// Writes text.size() + 1 units and has no bound of its own, so each caller compares the length
// with MAX_PATH before calling.
void copyOut(const std::wstring& text, LPWSTR out) {
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  out[text.size()] = 0;
}

// Where the components of a path start: after "X:\", "X:", "\\" (UNC) or "\".
std::size_t rootLength(const std::wstring& p) {
  if (p.size() >= 2 && isDriveSpec(p.c_str())) return p.size() >= 3 && p[2] == L'\\' ? 3 : 2;
  if (p.size() >= 2 && p[0] == L'\\' && p[1] == L'\\') return 2;
  if (!p.empty() && p[0] == L'\\') return 1;
  return 0;
}

// Removes "." and ".." components; a ".." above the root is dropped.
std::wstring canonical(const std::wstring& path) {
  // A length of 2 is ambiguous, since both "C:" and "\\" give it; the first character tells the
  // two apart below.
  std::size_t root = rootLength(path);
  if (root == 2 && path[0] == L'\\') {
    // A UNC name keeps its server as part of the root.
    std::size_t server = path.find(L'\\', 2);
    // For "\\srv\share\.." the root becomes "\\srv\", so ".." can remove the share but not the
    // server.
    root = server == std::wstring::npos ? path.size() : server + 1;
  }
  std::wstring out = path.substr(0, root);
  std::wstring rest = path.substr(root);
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  // The loop drops the empty part behind a final separator, so that separator is remembered here
  // to be put back later.
  const bool trailing = !rest.empty() && rest.back() == L'\\';
  while (start <= rest.size()) {
    std::size_t end = rest.find(L'\\', start);
    if (end == std::wstring::npos) end = rest.size();
    std::wstring part = rest.substr(start, end - start);
    if (part == L"..") {
      // With nothing left to pop, ".." vanishes even when there is no root: "..\a" becomes "a".
      if (!parts.empty()) parts.pop_back();
    } else if (part != L"." && !(part.empty() && end == rest.size())) {
      // Empty parts in the middle are kept, so "a\\b" splits into "a", "", "b" and is joined with
      // its doubled separator intact.
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::wstring body;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) body += L'\\';
    body += parts[i];
  }
  // "dir\" keeps its separator; "dir\." and "dir\.." do not.
  if (trailing && !parts.empty() && (rest.size() < 2 || rest.compare(rest.size() - 2, 2, L".\\") != 0)) body += L'\\';
  out += body;
  // A rootless path that cancels out, such as "a\..", ends as a single backslash, not as empty
  // text.
  if (out.empty()) out = L"\\";
  return out;
}

} // namespace

extern "C" {

BOOL WINAPI PathIsRootW(LPCWSTR pszPath) {
  if (pszPath == nullptr || *pszPath == 0) return FALSE;
  if (pszPath[0] == L'\\') {
    if (pszPath[1] == 0) return TRUE;
    if (pszPath[1] != L'\\') return FALSE;
    // "\\server" and "\\server\share", nothing below.
    int separators = 0;
    for (const wchar_t* p = pszPath + 2; *p != 0; ++p) {
      if (*p == L'\\' && ++separators > 1) return FALSE;
    }
    return TRUE;
  }
  // "C:" alone is no root; the backslash must follow and end the text.
  return isDriveSpec(pszPath) && pszPath[2] == L'\\' && pszPath[3] == 0;
}

BOOL WINAPI PathIsRelativeW(LPCWSTR pszPath) {
  if (pszPath == nullptr || *pszPath == 0) return TRUE;
  if (pszPath[0] == L'\\') return FALSE;
  return pszPath[1] == L':' ? FALSE : TRUE;
}

// Cuts in place at the last separator: "C:\a\b" becomes "C:\a", then "C:\". FALSE means nothing
// was left to cut, which is what stops the loop in PathStripToRootW.
BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath) {
  if (pszPath == nullptr) return FALSE;
  std::wstring p(pszPath);
  std::size_t root = rootLength(p);
  std::size_t last = p.rfind(L'\\');
  std::size_t cut;
  if (last == std::wstring::npos || last < root) {
    cut = root;
  } else if (last + 1 == root) {
    cut = root; // "C:\file" -> "C:\", "\file" -> "\"
  } else {
    cut = last;
  }
  if (cut >= p.size()) return FALSE;
  pszPath[cut] = 0;
  return TRUE;
}

BOOL WINAPI PathStripToRootW(LPWSTR pszPath) {
  if (pszPath == nullptr) return FALSE;
  // Each successful pass shortens the text, so the loop ends. A path without a root, such as
  // "a\b", is cut down to empty text before FALSE is returned.
  while (!PathIsRootW(pszPath)) {
    if (!PathRemoveFileSpecW(pszPath)) return FALSE;
  }
  return TRUE;
}

void WINAPI PathUnquoteSpacesW(LPWSTR lpsz) {
  if (lpsz == nullptr) return;
  std::size_t n = length(lpsz);
  // The length test keeps a lone quote from counting as both the opening and the closing one,
  // which would make n - 2 wrap around.
  if (n < 2 || lpsz[0] != L'"' || lpsz[n - 1] != L'"') return;
  for (std::size_t i = 1; i + 1 < n; ++i) lpsz[i - 1] = lpsz[i];
  lpsz[n - 2] = 0;
}

void WINAPI PathQuoteSpacesW(LPWSTR lpsz) {
  if (lpsz == nullptr) return;
  std::wstring p(lpsz);
  // The 3 covers two quotes and the terminator, so 257 characters is the longest text that gets
  // quoted.
  if (p.find(L' ') == std::wstring::npos || p.size() + 3 > MAX_PATH) return;
  copyOut(L"\"" + p + L"\"", lpsz);
}

BOOL WINAPI PathCanonicalizeW(LPWSTR pszBuf, LPCWSTR pszPath) {
  if (pszBuf == nullptr || pszPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The result is complete before pszBuf is written, so both pointers may name the same buffer.
  std::wstring result = canonical(pszPath);
  if (result.size() >= MAX_PATH) {
    pszBuf[0] = 0;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  copyOut(result, pszBuf);
  return TRUE;
}

LPWSTR WINAPI PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile) {
  if (pszDest == nullptr) return nullptr;
  const bool noDir = pszDir == nullptr || *pszDir == 0;
  const bool noFile = pszFile == nullptr || *pszFile == 0;
  if (pszDir == nullptr && pszFile == nullptr) {
    pszDest[0] = 0;
    return nullptr;
  }
  std::wstring combined;
  if (noFile) {
    combined = noDir ? std::wstring() : std::wstring(pszDir);
  } else if (noDir || !PathIsRelativeW(pszFile)) {
    if (!noDir && pszFile[0] == L'\\' && pszFile[1] != L'\\') {
      // Root-relative: onto the root of the folder.
      std::wstring root(pszDir);
      // The extra zero gives PathStripToRootW a terminated buffer it can shorten in place; the
      // resize then trims the string to what remains.
      root.push_back(0);
      PathStripToRootW(root.data());
      root.resize(length(root.c_str()));
      // Drops the root's separator because pszFile brings its own: "C:\" and "\x" join as "C:\x".
      if (!root.empty() && root.back() == L'\\') root.pop_back();
      combined = root + pszFile;
    } else {
      combined = pszFile;
    }
  } else {
    combined = pszDir;
    if (!combined.empty() && combined.back() != L'\\') combined += L'\\';
    combined += pszFile;
  }
  // The limit applies to the joined text before "." and ".." are removed, so a path that would
  // shrink enough to fit is still refused.
  if (combined.size() >= MAX_PATH) {
    pszDest[0] = 0;
    return nullptr;
  }
  if (!PathCanonicalizeW(pszDest, combined.c_str())) {
    pszDest[0] = 0;
    return nullptr;
  }
  return pszDest;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  const wchar_t* name = pszPath;
  for (const wchar_t* p = pszPath; *p != 0; ++p) {
    // A separator at the end or before another one starts no name, so "C:\a\" yields "a\" and not
    // empty text.
    if ((*p == L'\\' || *p == L':' || *p == L'/') && p[1] != 0 && p[1] != L'\\' && p[1] != L'/') name = p + 1;
  }
  return const_cast<LPWSTR>(name);
}

LPWSTR WINAPI PathFindExtensionW(LPCWSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  const wchar_t* dot = nullptr;
  const wchar_t* p = pszPath;
  for (; *p != 0; ++p) {
    if (*p == L'\\' || *p == L' ')
      dot = nullptr;
    else if (*p == L'.')
      dot = p;
  }
  // Without an extension this points at the terminator, never null, so PathAddExtensionW and
  // PathRemoveExtensionW can dereference it directly. A dot before a later space or backslash does
  // not count.
  return const_cast<LPWSTR>(dot != nullptr ? dot : p);
}

BOOL WINAPI PathAddExtensionW(LPWSTR pszPath, LPCWSTR pszExt) {
  if (pszPath == nullptr) return FALSE;
  if (*PathFindExtensionW(pszPath) != 0) return FALSE;
  std::wstring ext = pszExt == nullptr || *pszExt == 0 ? L".exe" : pszExt;
  std::wstring p(pszPath);
  // The extension is appended as given, without adding a dot; the sum must stay below MAX_PATH to
  // leave room for the terminator.
  if (p.size() + ext.size() >= MAX_PATH) return FALSE;
  copyOut(p + ext, pszPath);
  return TRUE;
}

void WINAPI PathRemoveExtensionW(LPWSTR pszPath) {
  if (pszPath == nullptr) return;
  *PathFindExtensionW(pszPath) = 0;
}

LPWSTR WINAPI PathAddBackslashW(LPWSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  std::size_t n = length(pszPath);
  if (n == 0) return pszPath;
  if (pszPath[n - 1] == L'\\') return pszPath + n;
  if (n + 1 >= MAX_PATH) return nullptr;
  pszPath[n] = L'\\';
  pszPath[n + 1] = 0;
  // Success returns the position of the terminator, as the early return for an existing backslash
  // does, so a caller can append there.
  return pszPath + n + 1;
}

LPWSTR WINAPI PathRemoveBackslashW(LPWSTR pszPath) {
  if (pszPath == nullptr) return nullptr;
  std::size_t n = length(pszPath);
  if (n == 0) return pszPath;
  // The last character either way: the NUL that replaced the backslash, or the one kept.
  LPWSTR last = pszPath + n - 1;
  // A root keeps its backslash, because "C:" would no longer pass PathIsRootW.
  if (*last == L'\\' && !PathIsRootW(pszPath)) *last = 0;
  return last;
}

BOOL WINAPI PathFileExistsW(LPCWSTR pszPath) {
  if (pszPath == nullptr || *pszPath == 0) return FALSE;
  winsim::ResolvedPath resolved;
  // Every failure code counts as not existing, including a UNC name or a folder that cannot be
  // listed.
  return winsim::resolveStoredCase(pszPath, resolved) == ERROR_SUCCESS ? TRUE : FALSE;
}
}

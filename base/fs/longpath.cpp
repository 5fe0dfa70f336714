// The long-path helpers: the lexical operations on paths and the current directory.
#include "base/fs/longpath.h"

#include <windows.h>

#include <vector>

#include "base/runtime/crtctype.h"
#include "base/runtime/raise.h"
#include "base/runtime/stringutils.h"

namespace {

// Brings paths into the "\\?\" form and compares or cuts them as text. Windows does not normalise
// paths in that form, so resolvePath itself handles ".", "..", "/" and repeated separators.
// absolutePath, parentPath and isPathUnder build on it, while comparePaths works on the texts as
// given. Apart from reading the current directory, the work is lexical and does not check that a
// path exists.
const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kNativePrefix[] = L"\\??\\";

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// A drive cut back to "\\?\C:" keeps its root separator.
void restoreDriveRoot(std::wstring& path) {
  // Six characters are exactly the prefix, the letter and the colon. Without the backslash the
  // name would mean the volume and not its root folder.
  if (path.size() == 6 && path[5] == L':') path += L'\\';
}

} // namespace

// Counts what remains without trailing backslashes and "." components: "C:\a\.\" gives 4, the
// length of "C:\a". The first character is never dropped.
std::size_t trimmedPathLength(const std::wstring& path) {
  if (path.size() < 2) return path.size();
  std::size_t i = path.size() - 1;
  while (i > 0) {
    const wchar_t c = path[i];
    // A dot goes only when it directly follows a backslash, so "a." and ".." stay whole.
    if (c == L'\\' || (c == L'.' && i >= 2 && path[i - 1] == L'\\')) {
      --i;
      continue;
    }
    break;
  }
  return i + 1;
}

std::wstring trimTrailingBackslashes(const std::wstring& path) {
  return path.substr(0, trimmedPathLength(path));
}

std::wstring stripTrailingDots(const std::wstring& path) {
  const std::size_t end = path.find_last_not_of(L'.');
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

bool hasLongPathPrefix(const std::wstring& path) {
  return path.compare(0, 4, kLongPrefix) == 0;
}

std::wstring stripLongPathPrefix(const std::wstring& path) {
  return hasLongPathPrefix(path) ? path.substr(4) : path;
}

std::wstring stripPathPrefix(const std::wstring& path) {
  if (path.compare(0, 4, kLongPrefix) == 0 || path.compare(0, 4, kNativePrefix) == 0) return path.substr(4);
  return path;
}

bool endsWithBackslash(const std::wstring& path) {
  return !path.empty() && path.back() == L'\\';
}

// Compares just the common length, so an empty text matches everything; callers must check the
// lengths themselves, as isPathUnder does.
bool prefixEqualNoCase(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  return equalNoCase(a.substr(0, n), b.substr(0, n));
}

std::wstring toLower(const std::wstring& text) {
  std::wstring result(text);
  for (wchar_t& c : result) c = static_cast<wchar_t>(crt::towlower(c));
  return result;
}

std::wstring toLower(const wchar_t* text) {
  return toLower(std::wstring(text));
}

std::wstring currentDirectory() {
  std::vector<WCHAR> buffer(256);
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) raiseError(L"Unable to get current directory", GetLastError());
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed, terminator included. Only a smaller value therefore means the text is complete.
    if (length < buffer.size()) {
      std::wstring result(buffer.data(), length);
      for (wchar_t& c : result) {
        if (c == L'/') c = L'\\';
      }
      return result;
    }
    buffer.resize(buffer.size() * 2 + 2);
  }
}

std::wstring currentDirectoryLong() {
  return kLongPrefix + currentDirectory();
}

// Chooses a starting folder, gives it one trailing backslash and then applies path component by
// component. Base "C:\a" with "b\..\c" gives "\\?\C:\a\c".
std::wstring resolvePath(const std::wstring& base, const std::wstring& path) {
  // Console names are devices; behind the prefix they would be taken as ordinary names.
  if (base.empty() && (equalNoCase(path, L"CONOUT$") || equalNoCase(path, L"CONIN$"))) return path;
  if (base.empty() && path.empty()) raiseError(L"Empty input path", ERROR_INVALID_PARAMETER);

  // A path that starts with two backslashes is taken as already resolved: base is ignored and only
  // its end is trimmed.
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    std::wstring result = path.substr(0, trimmedPathLength(path));
    restoreDriveRoot(result);
    return result;
  }

  std::wstring result;
  // A path with a drive stands alone, whatever the base.
  if (path.size() >= 2 && path[1] == L':') {
    result = kLongPrefix;
  } else if (base.empty()) {
    result = currentDirectoryLong();
  } else if (base[0] == L'\\') {
    result = base;
  } else {
    result = kLongPrefix;
    result.reserve(4 + base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (!isSeparator(base[i])) {
        result += base[i];
      } else if (i == 0 || !isSeparator(base[i - 1])) {
        result += L'\\';
      }
    }
  }

  result.resize(trimmedPathLength(result));
  // The loop relies on this separator: names are appended directly and ".." searches back from it.
  // The bare prefix lost its last backslash in the trim and gets it back here.
  result += L'\\';
  result.reserve(result.size() + path.size() + 1);

  std::size_t i = 0;
  while (i < path.size()) {
    if (isSeparator(path[i])) {
      while (i < path.size() && isSeparator(path[i])) ++i;
      if (!endsWithBackslash(result)) result += L'\\';
      continue;
    }
    std::size_t end = i;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::wstring_view component(path.data() + i, end - i);
    if (component == L"..") {
      // The result ends with its separator here: the component before it is what goes.
      const std::size_t cut = result.size() >= 2 ? result.rfind(L'\\', result.size() - 2) : std::wstring::npos;
      // Index 4 is where the drive letter stands. From "\\?\C:\a\" the search finds 6 and may cut;
      // from "\\?\C:\" it finds 3, so climbing above the root raises.
      if (cut == std::wstring::npos || cut <= 4) {
        raiseError(L"Invalid input path (%s) + (%s)", 0, stripLongPathPrefix(base).c_str(),
                   stripLongPathPrefix(path).c_str());
      }
      result.resize(cut + 1);
    } else if (component != L".") {
      result.append(component);
    }
    i = end;
  }

  // Also takes the backslash off a drive root, which the next line puts back.
  result.resize(trimmedPathLength(result));
  restoreDriveRoot(result);
  return result;
}

std::wstring absolutePath(const std::wstring& path) {
  return resolvePath(std::wstring(), path);
}

// Resolves first, so a relative path gets its parent from the current directory. A drive root has
// no parent and gives an empty text, which callers must test for.
std::wstring parentPath(const std::wstring& path, bool stripPrefix) {
  std::wstring p = trimTrailingBackslashes(absolutePath(path));
  if (stripPrefix) p = stripLongPathPrefix(p);
  const std::size_t pos = p.rfind(L'\\');
  if (pos == std::wstring::npos || (hasLongPathPrefix(p) && pos <= 4)) return std::wstring();
  std::size_t end = pos;
  while (end > 0 && p[end - 1] == L'\\') --end;
  return p.substr(0, end);
}

bool isPathUnder(const std::wstring& root, const std::wstring& path) {
  const std::wstring a = trimTrailingBackslashes(absolutePath(root));
  const std::wstring b = trimTrailingBackslashes(absolutePath(path));
  if (b.size() < a.size()) return false;
  // The match must end at a component border: "C:\ab" is not under "C:\a". Equal paths count as
  // under.
  if (b.size() > a.size() && b[a.size()] != L'\\') return false;
  return prefixEqualNoCase(b, a);
}

// Compares by component, ignoring case and the kind of slash. Answers 0 for equal paths, 1 when
// first lies below second, 2 when second lies below first and 3 when they part: "C:\a\b" against
// "c:/A" gives 1.
int comparePaths(const std::wstring& first, const std::wstring& second) {
  const std::vector<std::wstring> a = split(stripPathPrefix(first), L"/\\", false);
  const std::vector<std::wstring> b = split(stripPathPrefix(second), L"/\\", false);
  std::size_t equal = 0;
  while (equal < a.size() && equal < b.size() && toLower(a[equal]) == toLower(b[equal])) ++equal;
  if (a.size() == b.size() && equal == b.size()) return 0;
  if (b.size() < a.size() && equal == b.size()) return 1;
  if (a.size() < b.size() && equal == a.size()) return 2;
  return 3;
}

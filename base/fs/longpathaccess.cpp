// The long-path helpers that touch the disk: attribute reads and folder creation that grant
// themselves access on ERROR_ACCESS_DENIED and try again.
#include "base/fs/longpath.h"

#include <windows.h>

#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "base/security/dacl.h"

namespace {

// Retry counts of 0 or less still mean one attempt.
int attemptsOf(int count) {
  return count < 1 ? 1 : count;
}

} // namespace

// Turns a refused grant into an answer the retry loops can act on. Other exceptions leave through
// the caller, so false means access was denied and not that the path was bad.
bool tryGrantSelfAccess(const std::wstring& path, DWORD mask) {
  try {
    grantSelfAccess(path, SE_FILE_OBJECT, mask);
    return true;
  } catch (const RunTime::AccessDeniedException&) {
    return false;
  }
}

// A denied read costs one attempt after its grant. With count 2 and lasting refusal the order is
// read, grant, read, grant, then the answer for an absent entry; the last grant is not followed by
// a read.
DWORD pathAttributesIfAny(const std::wstring& base, const std::wstring& path, int count) {
  const std::wstring full = resolvePath(base, path);
  int attempts = attemptsOf(count);
  for (;;) {
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
    const DWORD code = GetLastError();
    // A missing entry or a malformed name is an ordinary answer here, which lets pathExists say
    // false without an exception.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME) {
      return INVALID_FILE_ATTRIBUTES;
    }
    if (code != ERROR_ACCESS_DENIED || !tryGrantSelfAccess(full, GENERIC_ALL)) {
      raiseError(L"Unable to get file (%s) attributes", code, stripLongPathPrefix(full).c_str());
    }
    // Still refused after every grant: the object counts as absent.
    if (--attempts == 0) return INVALID_FILE_ATTRIBUTES;
  }
}

DWORD pathAttributes(const std::wstring& base, const std::wstring& path, int count) {
  const std::wstring full = resolvePath(base, path);
  int attempts = attemptsOf(count);
  for (;;) {
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
    const DWORD code = GetLastError();
    // The order of the tests matters: an error other than access denied raises without a grant,
    // and the attempt is counted after a grant that worked. The code raised is the one from the
    // read, saved before the grant could change the last error.
    if (code != ERROR_ACCESS_DENIED || !tryGrantSelfAccess(full, GENERIC_ALL) || --attempts == 0) {
      raiseError(L"Unable to get file (%s) attributes", code, stripLongPathPrefix(full).c_str());
    }
  }
}

bool pathExists(const std::wstring& path) {
  return pathAttributesIfAny(std::wstring(), path, 15) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = pathAttributesIfAny(std::wstring(), path, 15);
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void createDirectory(const std::wstring& base, const std::wstring& path, LPSECURITY_ATTRIBUTES security, int count) {
  const std::wstring full = stripTrailingDots(resolvePath(base, path));
  int attempts = attemptsOf(count);
  for (;;) {
    if (CreateDirectoryW(full.c_str(), security)) return;
    const DWORD code = GetLastError();
    // The attempt is counted before the grant, so count 3 means at most three creations with two
    // grants between them.
    if (code != ERROR_ACCESS_DENIED || --attempts == 0) {
      raiseError(L"Unable to create directory (%s)", code, stripLongPathPrefix(full).c_str());
    }
    // The new folder does not exist yet, so the right to create it has to be granted on its
    // parent. Without a parent there is nothing to repair.
    const std::wstring parent = parentPath(full);
    if (parent.empty() || !tryGrantSelfAccess(parent, GENERIC_ALL)) {
      raiseError(L"Unable to create file '%s'", ERROR_ACCESS_DENIED, stripLongPathPrefix(full).c_str());
    }
  }
}

void createDirectories(const std::wstring& path, LPSECURITY_ATTRIBUTES security, int count) {
  const std::wstring target = absolutePath(path);
  // Starting behind the four characters of the prefix keeps its own backslashes from cutting the
  // path.
  std::size_t from = hasLongPathPrefix(target) ? 4 : 0;
  for (;;) {
    const std::size_t slash = target.find(L'\\', from);
    // For "\\?\C:\a\b" the walk takes "\\?\C:", then "\\?\C:\a", then the whole target. Ancestors
    // come first because CreateDirectoryW makes a single level.
    const std::wstring prefix = slash == std::wstring::npos ? target : target.substr(0, slash);
    try {
      if (!pathExists(prefix)) createDirectory(std::wstring(), prefix, security, count);
    } catch (const RunTime::AccessDeniedException&) {
      // A prefix that stays refused need not stop the walk: the final test decides.
    }
    if (slash == std::wstring::npos) break;
    from = slash + 1;
  }
  // Besides refused prefixes this catches a target that exists as a file, which the walk accepts
  // as present.
  if (!isDirectory(target))
    raiseError(L"Unable to create %s", ERROR_ACCESS_DENIED, stripLongPathPrefix(target).c_str());
}

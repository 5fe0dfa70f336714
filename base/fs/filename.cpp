// VFileName: thin wrappers over the Shell path functions, ExpandEnvironmentStringsW and
// GetLongPathNameW.
#include "base/fs/filename.h"

#include <windows.h>

#include <shlwapi.h>

#include <cwchar>

#include "base/fs/widebuffer.h"
#include "base/runtime/format.h"
#include "base/runtime/raise.h"
#include "base/runtime/stringutils.h"

namespace {

// Wraps path calls of the Shell and the system so that they take and return std::wstring. Shell
// calls that edit in place get a WideBuffer made from the path, combine and canonicalize fill a
// fixed MAX_PATH buffer, and the two system calls are made twice, first for the length and then
// for the text. Errors are thrown with a location built by at.
SourceLocation at(const char* function, int line) {
  return SourceLocation(std::wstring(), function, line);
}

} // namespace

std::wstring removeLeadingSlashes(const std::wstring& text) {
  const std::size_t start = text.find_first_not_of(L"\\/");
  // A text of separators only has no start position, and substr would throw on npos.
  return start == std::wstring::npos ? std::wstring() : text.substr(start);
}

std::wstring VFileName::combine(const std::wstring& dir, const std::wstring& fileName) {
  wchar_t buffer[MAX_PATH];
  const std::wstring left = removeTrailingSlashes(dir);
  // PathCombineW takes a leading backslash as the root of the drive: "C:\a" with "\b" would give
  // "C:\b" instead of "C:\a\b".
  const std::wstring right = removeLeadingSlashes(fileName);
  if (PathCombineW(buffer, left.c_str(), right.c_str()) == nullptr) {
    throw vexception(L"PathCombine failed for dir " + dir + L" and fileName " + fileName,
                     at("VFileName::combine", __LINE__));
  }
  return buffer;
}

std::wstring VFileName::root(const std::wstring& path) {
  WideBuffer buffer(path, 0);
  // Cuts "C:\a\b" to "C:\"; a path without a root, such as "a\b", fails and raises.
  if (!PathStripToRootW(buffer.data())) {
    throw vexception(L"PathStripToRoot failed for fileName=" + path, at("VFileName::root", __LINE__));
  }
  return buffer.str();
}

std::wstring VFileName::removeFileSpec(const std::wstring& path) {
  WideBuffer buffer(path, 0);
  // The result only tells whether something was removed, so it is not an error to find nothing;
  // "C:\a\b.txt" becomes "C:\a".
  PathRemoveFileSpecW(buffer.data());
  return buffer.str();
}

std::wstring VFileName::removeExtension(const std::wstring& path) {
  WideBuffer buffer(path, 0);
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  PathRemoveExtensionW(buffer.data());
  return buffer.str();
}

std::wstring VFileName::unquoteSpaces(const std::wstring& path) {
  WideBuffer buffer(path, 0);
  PathUnquoteSpacesW(buffer.data());
  return buffer.str();
}

std::wstring VFileName::canonicalize(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  // The Shell copies at most MAX_PATH characters of its input; a longer path cannot be done.
  if (path.size() >= MAX_PATH || !PathCanonicalizeW(buffer, path.c_str())) {
    throw vexception(L"PathCanonicalize failed for path " + path, at("VFileName::canonicalize", __LINE__));
  }
  return buffer;
}

std::wstring VFileName::expandEnvironmentStrings(const std::wstring& text) {
  const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) {
    DWORD code = GetLastError();
    raiseOsError(format(L"ExpandEnvironmentStrings(%s)", text.c_str()).c_str(), code,
                 at("VFileName::expandEnvironmentStrings", __LINE__));
  }
  std::wstring out(size + 1, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), size + 1);
  if (written == 0 || written > size + 1) {
    // A result above the capacity means the value grew between the two calls. The system reports
    // that through the length, so the error code is supplied here.
    DWORD code = written == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER);
    raiseOsError(format(L"ExpandEnvironmentStrings(%s)", text.c_str()).c_str(), code,
                 at("VFileName::expandEnvironmentStrings", __LINE__));
  }
  // The buffer is larger than the text, so the string is cut at its terminator.
  out.resize(std::wcslen(out.c_str()));
  return out;
}

std::wstring VFileName::longFileName(const std::wstring& path) {
  const DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) {
    DWORD code = GetLastError();
    raiseOsError(format(L"GetLongPathName('%s')", path.c_str()).c_str(), code, at("VFileName::longFileName", __LINE__));
  }
  // The size counts the terminator: for a 12-character name it is 13, the string holds 12, and the
  // final null falls on the string's own.
  std::wstring out(size - 1, L'\0');
  const DWORD written = GetLongPathNameW(path.c_str(), out.data(), size);
  if (written == 0) {
    DWORD code = GetLastError();
    raiseOsError(format(L"GetLongPathName('%s')", path.c_str()).c_str(), code, at("VFileName::longFileName", __LINE__));
  }
  // The path may have changed between the two calls: keep what the fill wrote, whole or not.
  out.resize(written < size ? written : std::wcslen(out.c_str()));
  return out;
}

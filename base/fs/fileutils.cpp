// Existence tests, folder creation, attributes and renames on plain Win32 paths.
#include "base/fs/fileutils.h"

#include "base/fs/filename.h"
#include "base/runtime/format.h"
#include "base/runtime/raise.h"
#include "base/runtime/stringutils.h"

namespace {

// Does simple file-system work through Win32 calls and turns their failures into raised errors
// that name the operation and the path. In the existence tests a missing entry is an answer and
// not an error. makeDirs builds on fileExist and makeDir, calling itself for the parent first.
// Each error code is read before the message is built, since that work could replace it.
SourceLocation at(const char* function, int line) {
  return SourceLocation(std::wstring(), function, line);
}

} // namespace

bool fileExist(const wchar_t* path, bool* isDirectory) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Written only when the entry exists; on false the caller's value stays, so it should be set
    // beforehand.
    if (isDirectory != nullptr) *isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
  raiseOsError((L"retrieves attributes for file or directory " + std::wstring(path)).c_str(), code,
               at("fileExist", __LINE__));
}

bool fileExist(const std::wstring& path, bool* isDirectory) {
  return fileExist(path.c_str(), isDirectory);
}

bool checkFileExist(const std::wstring& path, bool* isFile) {
  if (path.empty()) {
    if (isFile != nullptr) *isFile = true;
    return false;
  }
  bool directory = false;
  const bool exists = fileExist(path, &directory);
  // A missing path leaves directory false and so reports true here; only together with a true
  // return does it mean an existing file.
  if (isFile != nullptr) *isFile = !directory;
  return exists;
}

void makeDir(const std::wstring& path, LPSECURITY_ATTRIBUTES security) {
  if (!CreateDirectoryW(path.c_str(), security)) {
    const DWORD code = GetLastError();
    raiseOsError(format(L"CreateDirectory(%s)", path.c_str()).c_str(), code, at("makeDir", __LINE__));
  }
}

// Works from the outermost missing folder inwards: for "C:\a\b\c" with only "C:\a" present, the
// call for "C:\a\b" finds its parent and creates b, and then c is created.
void makeDirs(const std::wstring& path, LPSECURITY_ATTRIBUTES security) {
  const std::wstring target = removeTrailingSlashes(path);
  bool directory = false;
  if (!target.empty() && fileExist(target, &directory)) {
    if (directory) return;
    // A file in the way: the folder cannot be made, and saying so is the creation's own failure.
    makeDir(target, security);
    return;
  }
  const std::wstring parent = VFileName::removeFileSpec(target);
  // Ends the recursion: a plain relative name has an empty parent, and a root such as "C:\" comes
  // back unchanged.
  if (!parent.empty() && parent != target) makeDirs(parent, security);
  makeDir(target, security);
}

DWORD getFileAttributes(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    raiseOsError(format(L"GetFileAttributes(%s)", path.c_str()).c_str(), code, at("getFileAttributes", __LINE__));
  }
  return attributes;
}

// Replaces the whole set, so to change one bit start from the value of getFileAttributes.
void setFileAttributes(const std::wstring& path, DWORD attributes) {
  if (!SetFileAttributesW(path.c_str(), attributes)) {
    const DWORD code = GetLastError();
    raiseOsError(format(L"SetFileAttributes(%s)", path.c_str()).c_str(), code, at("setFileAttributes", __LINE__));
  }
}

void renameFile(const std::wstring& from, const std::wstring& to) {
  // MoveFileW does not overwrite: an existing target file is an error.
  if (!MoveFileW(from.c_str(), to.c_str())) {
    const DWORD code = GetLastError();
    raiseOsError((L"rename file " + from + L" to " + to).c_str(), code, at("renameFile", __LINE__));
  }
}

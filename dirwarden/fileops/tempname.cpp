// Temporary names: the prefix is checked once, before any GUID is made; moving and copying onto them.
#include "dirwarden/fileops/tempname.h"

#include "base/fs/createfile.h"
#include "base/fs/filesize.h"
#include "base/fs/longpath.h"
#include "base/runtime/guid.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "dirwarden/fileops/transfer.h"

#include <windows.h>

namespace {

std::wstring trimmedPrefix(const std::wstring& prefix) {
  std::wstring trimmed = prefix;
  while (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
  // The name must stay one component of the folder: no separator, no stream and no way up.
  if (trimmed.find_first_of(L"\\/:") != std::wstring::npos || trimmed.find(L"..") != std::wstring::npos) {
    raiseError(L"Invalid temporary name prefix (%s)", 0, prefix.c_str());
  }
  return trimmed;
}

std::wstring joined(const std::wstring& prefix, const std::wstring& guid) {
  return prefix.empty() ? L"{" + guid + L"}" : L"{" + prefix + L"-" + guid + L"}";
}

} // namespace

std::wstring tempNameFor(const std::wstring& prefix, const std::wstring& guid) {
  return joined(trimmedPrefix(prefix), guid);
}

std::wstring makeTempName(const std::wstring& folder, const std::wstring& prefix, int attempts) {
  const std::wstring name = trimmedPrefix(prefix);
  const std::wstring resolved = withTrailingBackslash(resolvePath(std::wstring(), folder));
  const int tries = attempts < 1 ? 1 : attempts;
  for (int i = 0; i < tries; ++i) {
    std::wstring candidate = resolved + joined(name, guidString(false));
    if (pathAttributesIfAny(std::wstring(), candidate, 15) == INVALID_FILE_ATTRIBUTES) return candidate;
  }
  raiseError(L"Unable to create temporary name in (%s)", 0, stripLongPathPrefix(resolved).c_str());
}

std::wstring moveToTempName(const std::wstring& base, const std::wstring& source, const std::wstring& folder,
                            const std::wstring& prefix, int attempts) {
  const std::wstring s = resolvePath(base, source);
  const std::wstring f = resolvePath(base, folder);
  const int retries = attempts < 1 ? 1 : attempts;
  DWORD code = NO_ERROR;
  for (int i = 0;; ++i) {
    const std::wstring name = makeTempName(f, prefix, attempts);
    if (MoveFileExW(s.c_str(), name.c_str(), MOVEFILE_COPY_ALLOWED)) return name;
    code = GetLastError();
    if (i >= retries) break;
    // Another process may take a fresh name between the test and the move.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
    if (!repairAccessForMove(s, f, code)) break;
  }
  raiseError(L"Unable to move (%s) to (%s)", code, stripLongPathPrefix(s).c_str(), stripLongPathPrefix(f).c_str());
}

std::wstring copyToTempName(const std::wstring& base, const std::wstring& source, const std::wstring& folder,
                            const std::wstring& prefix, int attempts) {
  const std::wstring s = resolvePath(base, source);
  const std::wstring f = resolvePath(base, folder);
  const int retries = attempts < 1 ? 1 : attempts;
  DWORD code = NO_ERROR;
  for (int i = 0;; ++i) {
    const std::wstring name = makeTempName(f, prefix, attempts);
    HandleHolder file;
    try {
      createFile(file, std::wstring(), name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, attempts);
    } catch (const RunTime::AlreadyExistsException&) {
      // The name was taken after it was tested. Raising may have overwritten the last error; a taken
      // name under CREATE_NEW is ERROR_FILE_EXISTS.
      code = GetLastError();
      if (code != ERROR_ALREADY_EXISTS) code = ERROR_FILE_EXISTS;
      if (i >= retries) break;
      continue;
    }
    try {
      // The open handle keeps the name ours until the copy has landed on it.
      copyFileWithRetry(s, name, attempts);
    } catch (...) {
      // The empty file is ours alone: a failed copy leaves nothing behind in the folder.
      file.close();
      DeleteFileW(name.c_str());
      throw;
    }
    return name;
  }
  raiseError(L"Unable to copy (%s) to (%s)", code, stripLongPathPrefix(s).c_str(), stripLongPathPrefix(f).c_str());
}

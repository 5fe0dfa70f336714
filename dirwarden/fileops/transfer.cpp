// The access repair shared by every move and copy, and the single-file copy that uses it.
#include "dirwarden/fileops/transfer.h"

#include "base/fs/createfile.h"
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"

bool repairAccessForMove(const std::wstring& source, const std::wstring& target, DWORD code) {
  if (code != ERROR_ACCESS_DENIED) return false;
  if (!tryGrantSelfAccess(source, GENERIC_ALL) || !clearAttributesForWrite(source, true)) return false;
  if (pathExists(target)) return tryGrantSelfAccess(target, GENERIC_ALL) && clearAttributesForWrite(target, true);
  // A new entry only needs its folder to be listable by us.
  const std::wstring parent = parentPath(target);
  return !parent.empty() && tryGrantSelfAccess(parent, FILE_LIST_DIRECTORY);
}

void copyFileWithRetry(const std::wstring& source, const std::wstring& destination, int attempts) {
  const std::wstring s = resolvePath(std::wstring(), source);
  const std::wstring d = resolvePath(std::wstring(), destination);
  const int retries = attempts < 1 ? 1 : attempts;
  DWORD code = NO_ERROR;
  for (int made = 0;; ++made) {
    if (CopyFileW(s.c_str(), d.c_str(), FALSE)) return;
    code = GetLastError();
    if (made >= retries || !repairAccessForMove(s, d, code)) break;
  }
  raiseError(L"Unable to copy (%s) to (%s)", code, stripLongPathPrefix(s).c_str(), stripLongPathPrefix(d).c_str());
}

// createFile and its repairs.
#include "base/fs/createfile.h"

#include "base/fs/longpath.h"
#include "base/runtime/raise.h"

// Opens or creates a file and, when Windows denies access, repairs the target and opens it again.
// createFile resolves the path once and then loops: it tries to open, grants access on the file or
// on its parent folder, resets blocking attributes through clearAttributesForWrite and retries.
// The loop ends either with a valid handle in the caller's holder or with a raised error.
bool clearAttributesForWrite(const std::wstring& path, bool clearReadOnly) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  DWORD cleared = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (clearReadOnly) cleared |= FILE_ATTRIBUTE_READONLY;
  DWORD remaining = attributes & ~(cleared | FILE_ATTRIBUTE_DIRECTORY);
  // Hidden plus system alone (0x6) leaves 0 here, and FILE_ATTRIBUTE_NORMAL is how Windows spells
  // "no other attribute".
  if (remaining == 0) remaining = FILE_ATTRIBUTE_NORMAL;
  SetFileAttributesW(path.c_str(), remaining);
  return true;
}

void createFile(HandleHolder& holder, const std::wstring& base, const std::wstring& path, DWORD access, DWORD share,
                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags, int count, HANDLE templateFile) {
  const std::wstring full = resolvePath(base, path);
  int attempts = count < 1 ? 1 : count;
  for (;;) {
    holder.reset(CreateFileW(full.c_str(), access, share, security, disposition, flags, templateFile));
    if (holder.valid()) return;
    const DWORD code = GetLastError();
    // A count of 3 allows three opens with two repairs between them; an error other than a denial
    // is raised at once.
    if (code != ERROR_ACCESS_DENIED || --attempts == 0) {
      raiseError(L"Unable to create file '%s'", code, stripLongPathPrefix(full).c_str());
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    bool repaired = false;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // These two dispositions need the file itself; the others may create it, which takes rights
      // on the parent folder.
      if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        repaired = tryGrantSelfAccess(full, access);
      } else {
        const std::wstring parent = parentPath(full);
        repaired = !parent.empty() && tryGrantSelfAccess(parent, GENERIC_ALL);
      }
    } else if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == ((flags & FILE_FLAG_BACKUP_SEMANTICS) != 0)) {
      // (A folder opened without backup semantics, or a file with them, fails for reasons no grant mends.)
      repaired = tryGrantSelfAccess(full, access);
      if (repaired) {
        clearAttributesForWrite(full, (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (access & GENERIC_WRITE) != 0);
      }
    }
    if (!repaired) raiseError(L"Unable to create file '%s'", ERROR_ACCESS_DENIED, stripLongPathPrefix(full).c_str());
  }
}

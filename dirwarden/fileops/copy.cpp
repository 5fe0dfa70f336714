// Copying folder trees (a junction copied as a junction to the same target) and hard links.
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/directoryhandle.h"
#include "dirwarden/fileops/transfer.h"

#include "base/fs/longpath.h"
#include "base/runtime/cancelunwind.h"
#include "base/runtime/raise.h"

#include <windows.h>

namespace {

// Enough to traverse a folder; a folder that is to become a junction also needs its attributes
// written, which the file system demands before it takes reparse data.
constexpr DWORD kTraverse = SYNCHRONIZE | FILE_EXECUTE;
constexpr DWORD kLinkable = kTraverse | FILE_WRITE_ATTRIBUTES;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

} // namespace

void DirectoryContent::copyTo(const std::wstring& destination, int attempts, bool recursive) {
  ensureDirectory(std::wstring(), destination, attempts);
  for (const DirEntry& file : files) {
    copyFileWithRetry(resolvePath(path, file.name), resolvePath(destination, file.name), attempts);
  }
  for (const DirEntry& folder : folders) {
    if (isChildFolder(folder)) ensureDirectory(destination, folder.name, attempts);
  }
  if (!recursive) return;
  for (const DirEntry& folder : folders) {
    if (!isChildFolder(folder)) continue;
    if (folder.nameSurrogate) {
      std::wstring target;
      {
        HandleHolder link;
        openDirectory(link, path, folder.name, kTraverse, kShareReadWrite, nullptr, kOpenDirectory, false, true,
                      attempts);
        target = reparseTarget(link);
      }
      HandleHolder copy;
      openDirectory(copy, destination, folder.name, kLinkable, kShareReadWrite, nullptr, kRecreateDirectory, false,
                    true, attempts);
      setJunction(copy, std::wstring(), target, attempts);
    } else {
      DirectoryContent(path, folder.name).copyTo(childPath(destination, folder.name), attempts, true);
    }
  }
}

void createHardLink(const std::wstring& sourceBase, const std::wstring& source, const std::wstring& destinationBase,
                    const std::wstring& destination, int attempts) {
  const std::wstring s = resolvePath(sourceBase, source);
  const DWORD attributes = pathAttributes(std::wstring(), s, 15);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // The destination becomes the link, as it becomes the second name of a file: the source folder
    // keeps its content, and a destination that this call made does not outlive a refusal.
    const std::wstring d = resolvePath(destinationBase, destination);
    const bool existed = pathAttributesIfAny(std::wstring(), d, 15) != INVALID_FILE_ATTRIBUTES;
    HandleHolder link;
    openDirectory(link, std::wstring(), d, kLinkable, kShareReadWrite, nullptr, kOpenOrCreateDirectory, false, true,
                  attempts);
    try {
      setJunction(link, std::wstring(), s, attempts);
    } catch (const ThreadCancelation::ThreadUnwind&) {
      throw;
    } catch (...) {
      if (!existed) {
        link.close();
        RemoveDirectoryW(d.c_str());
      }
      throw;
    }
    return;
  }
  int left = attempts < 1 ? 1 : attempts;
  const std::wstring d = resolvePath(destinationBase, destination);
  for (;;) {
    if (CreateHardLinkW(d.c_str(), s.c_str(), nullptr)) return;
    const DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED) {
      raiseError(L"Unable to create hard link from (%s) to (%s)", code, stripLongPathPrefix(s).c_str(),
                 stripLongPathPrefix(d).c_str());
    }
    // A new name is refused by its folder; only a name that exists can be granted on itself.
    const bool exists = pathAttributesIfAny(std::wstring(), d, 1) != INVALID_FILE_ATTRIBUTES;
    const std::wstring grantOn = exists ? d : parentPath(d);
    if (grantOn.empty() || !tryGrantSelfAccess(grantOn, GENERIC_ALL) || --left <= 0) {
      raiseError(L"Unable to create hard link from (%s) to (%s)", code, stripLongPathPrefix(s).c_str(),
                 stripLongPathPrefix(d).c_str());
    }
  }
}

void createHardLink(const std::wstring& source, const std::wstring& destination, int attempts) {
  createHardLink(std::wstring(), source, std::wstring(), destination, attempts);
}

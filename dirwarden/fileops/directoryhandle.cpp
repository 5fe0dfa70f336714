// Folder handles: opening with creation or recreation, the target of a junction, the file id.
#include "dirwarden/fileops/directoryhandle.h"

#include "base/fs/createfile.h"
#include "base/fs/longpath.h"
#include "base/runtime/raise.h"
#include "base/runtime/startup.h"
#include "dirwarden/fileops/removal.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace {

// The largest reply FSCTL_GET_REPARSE_POINT gives (16 KB of data) and room to spare.
constexpr DWORD kReparseBufferSize = 0x1000F;
// The symbolic-link layout's flag for a name relative to the link's folder.
constexpr DWORD kSymlinkRelative = 1;

// Low byte first: 0x34, 0x12 gives 0x1234. Reading single bytes needs no alignment and no
// structure layout.
unsigned read16(const unsigned char* at) {
  return static_cast<unsigned>(at[0]) | static_cast<unsigned>(at[1]) << 8;
}

DWORD read32(const unsigned char* at) {
  return static_cast<DWORD>(read16(at)) | static_cast<DWORD>(read16(at + 2)) << 16;
}

[[noreturn]] void raiseBadReparseData(DWORD tag) {
  raiseError(L"Unable to read reparse data of tag 0x%08X", ERROR_INVALID_REPARSE_DATA, tag);
}

} // namespace

void openDirectory(HandleHolder& holder, const std::wstring& base, const std::wstring& path, DWORD access, DWORD share,
                   LPSECURITY_ATTRIBUTES security, int mode, bool overlapped, bool openReparse, int retries) {
  const std::wstring p = resolvePath(base, path);
  const DWORD attributes = pathAttributesIfAny(std::wstring(), p, retries);
  // Kept at once, because later calls may overwrite the thread's last error;
  // kOpenOrCreateDirectory decides by it.
  const DWORD lookup = GetLastError();
  // Tested ahead of the switch, so a file found here stops kRecreateDirectory too, before
  // removePath runs.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    raiseError(L"Path (%s) is a file", 0, stripLongPathPrefix(p).c_str());
  }
  switch (mode) {
    case kCreateDirectory:
      createDirectory(std::wstring(), p, security, retries);
      access |= DELETE;
      break;
    case kRecreateDirectory:
      removePath(std::wstring(), p, getStagingFolder(p), 15);
      createDirectory(std::wstring(), p, security, retries);
      access |= DELETE;
      break;
    case kOpenOrCreateDirectory:
      // Only a lookup that says "not found" leads to creation. After another failure, such as
      // access denied, the folder may well exist, so the open below is left to succeed or report
      // the error.
      if (attributes == INVALID_FILE_ATTRIBUTES && (lookup == ERROR_FILE_NOT_FOUND || lookup == ERROR_PATH_NOT_FOUND)) {
        createDirectory(std::wstring(), p, security, retries);
        access |= DELETE;
      }
      break;
    default:
      break;
  }
  // CreateFile gives a handle to a folder only with this flag. It cannot create one either, hence
  // OPEN_EXISTING after the switch has done any creating.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (overlapped) flags |= FILE_FLAG_OVERLAPPED;
  if (openReparse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  createFile(holder, std::wstring(), p, access, share, security, OPEN_EXISTING, flags, retries);
}

// Only the argument count tells the overloads apart: the bool after mode is openReparse here but
// overlapped in the longer form.
void openDirectory(HandleHolder& holder, const std::wstring& base, const std::wstring& path, DWORD access, DWORD share,
                   LPSECURITY_ATTRIBUTES security, int mode, bool openReparse, int retries) {
  openDirectory(holder, base, path, access, share, security, mode, false, openReparse, retries);
}

// The reparse flag is true, so a junction already at the path is opened as the link and its target
// is not visited.
void ensureDirectory(const std::wstring& base, const std::wstring& path, int attempts) {
  HandleHolder folder;
  openDirectory(folder, base, path, SYNCHRONIZE | FILE_EXECUTE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                kOpenOrCreateDirectory, false, true, attempts);
}

std::wstring reparseTarget(const HandleHolder& holder) {
  // malloc reports failure as null, which lets the next line raise its own message; the deleter
  // frees the buffer on every way out, raised errors included.
  const std::unique_ptr<unsigned char, void (*)(void*)> buffer(
      static_cast<unsigned char*>(std::malloc(kReparseBufferSize)), std::free);
  if (!buffer) raiseError(L"Unable to allocate buffer for reparse data", 0);
  DWORD returned = 0;
  if (!DeviceIoControl(holder.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.get(), kReparseBufferSize, &returned,
                       nullptr)) {
    const DWORD code = GetLastError();
    raiseError(L"Unable to get reparse data", code);
  }
  const unsigned char* data = buffer.get();
  // The common header takes 8 bytes: tag 4, data length 2, reserved 2. A shorter reply has no
  // dependable tag, so 0 is reported.
  if (returned < 8) raiseBadReparseData(0);
  const DWORD tag = read32(data);
  // A symbolic link carries a flags field before its path buffer; any other layout names no path
  // this code could follow, and reading it as a mount point would invent one.
  std::size_t pathBuffer = 0;
  if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
    pathBuffer = 16;
  } else if (tag == IO_REPARSE_TAG_SYMLINK) {
    pathBuffer = 20;
    // A relative link's name is relative to the folder of the link, which a handle does not tell.
    if (returned < pathBuffer || (read32(data + 16) & kSymlinkRelative) != 0) raiseBadReparseData(tag);
  } else {
    raiseBadReparseData(tag);
  }
  const std::size_t end = 8 + static_cast<std::size_t>(read16(data + 4));
  const std::size_t offset = read16(data + 8);
  const std::size_t length = read16(data + 10);
  const std::size_t first = pathBuffer + offset;
  // The name must be whole 16-bit units, not empty, and inside both the declared data and the
  // bytes received. The fields are 16-bit and the sums std::size_t, so no sum can wrap past the
  // test.
  if (end > returned || length % 2 != 0 || length < 2 || first + length > end) raiseBadReparseData(tag);

  // length counts bytes and target counts characters: 22 bytes make 11. The name's end comes from
  // length, not from a NUL.
  std::wstring target(length / 2, L'\0');
  for (std::size_t i = 0; i < target.size(); ++i) target[i] = static_cast<wchar_t>(read16(data + first + 2 * i));
  // The native "\??\" prefix reads as the Win32 "\\?\".
  if (target.compare(0, 4, L"\\??\\") == 0) target[1] = L'\\';
  return target;
}

std::uint64_t fileId(const HandleHolder& holder) {
  if (startup::ntQueryInformationFile == nullptr) raiseError(L"Unable to get file id", ERROR_PROC_NOT_FOUND);
  IO_STATUS_BLOCK status{};
  unsigned char id[8] = {};
  // The native call returns a status and does not set the last error, so the status itself is
  // converted for the message, with ERROR_GEN_FAILURE when no converter is available.
  const LONG result = startup::ntQueryInformationFile(holder.get(), &status, id, sizeof id, FileInternalInformation);
  if (result != 0) {
    const DWORD code =
        startup::rtlNtStatusToDosError != nullptr ? startup::rtlNtStatusToDosError(result) : ERROR_GEN_FAILURE;
    raiseError(L"Unable to get file id", code);
  }
  std::uint64_t value = 0;
  // Starts at the highest byte, since the id is stored low byte first: 05 01 and six zeros give
  // 0x105.
  for (int i = 7; i >= 0; --i) value = value << 8 | id[i];
  return value;
}

// setJunction: a folder becomes a mount-point reparse point naming its target.
#include "dirwarden/fileops/directoryhandle.h"

#include "base/fs/longpath.h"
#include "base/runtime/raise.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <new>
#include <vector>

namespace {

// The reparse data's numbers are little-endian on every platform that has junctions; they are
// written byte by byte so that no structure layout (nor the width of wchar_t) enters the buffer.
void put16(std::vector<unsigned char>& buffer, std::size_t at, unsigned value) {
  buffer[at] = static_cast<unsigned char>(value & 0xFF);
  buffer[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& buffer, std::size_t at, DWORD value) {
  put16(buffer, at, value & 0xFFFF);
  put16(buffer, at + 2, value >> 16);
}

// The target in the native form the file system stores: "\??\" in place of "\\?\".
std::wstring nativeForm(const std::wstring& target) {
  if (hasLongPathPrefix(target)) return L"\\??\\" + target.substr(4);
  if (target.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + target.substr(2);
  return L"\\??\\" + target;
}

} // namespace

void setJunction(HandleHolder& holder, const std::wstring& base, const std::wstring& target, int attempts) {
  const std::wstring resolved = resolvePath(base, target);
  const std::wstring substitute = nativeForm(resolved);
  const std::size_t n = substitute.size();
  // Header 8 bytes, four name fields 8 bytes, the name with its NUL and an empty print name.
  const std::size_t total = 2 * n + 20;
  // The lengths are 16-bit fields; a longer name would wrap them into other, valid-looking data.
  if (total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) {
    raiseError(L"Unable to create reparse point (%s)", ERROR_INVALID_REPARSE_DATA,
               stripLongPathPrefix(resolved).c_str());
  }
  std::vector<unsigned char> buffer;
  try {
    buffer.assign(total, 0);
  } catch (const std::bad_alloc&) {
    raiseError(L"Unable to allocate buffer for reparse data", 0);
  }

  {
    // A folder the caller has just created is open with DELETE access: only an open that shares
    // delete can reach it, and so find out that it is the target itself.
    HandleHolder targetFolder;
    openDirectory(targetFolder, std::wstring(), resolved, SYNCHRONIZE | FILE_EXECUTE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, kOpenOrCreateDirectory, false, true,
                  attempts);
    if (fileId(holder) == fileId(targetFolder)) {
      raiseError(L"Recursive reparse point (%s)", 0, stripLongPathPrefix(resolved).c_str());
    }
  }

  put32(buffer, 0, IO_REPARSE_TAG_MOUNT_POINT);
  put16(buffer, 4, static_cast<unsigned>(2 * n + 12));
  put16(buffer, 6, 0);
  put16(buffer, 8, 0);                                 // substitute-name offset
  put16(buffer, 10, static_cast<unsigned>(2 * n));     // substitute-name length
  put16(buffer, 12, static_cast<unsigned>(2 * n + 2)); // print-name offset
  put16(buffer, 14, 0);                                // print-name length
  for (std::size_t i = 0; i < n; ++i) put16(buffer, 16 + 2 * i, static_cast<unsigned>(substitute[i]) & 0xFFFF);

  DWORD returned = 0;
  if (!DeviceIoControl(holder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(total), nullptr, 0,
                       &returned, nullptr)) {
    const DWORD code = GetLastError();
    raiseError(L"Unable to create reparse point (%s)", code, stripLongPathPrefix(resolved).c_str());
  }
}

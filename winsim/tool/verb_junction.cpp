// `winsim junction LINK TARGET`: makes the folder LINK (created when missing, and empty) a junction
// to the folder TARGET, as the machine's Administrator; both are Win32 paths of the machine.
#include <windows.h>
#include <winioctl.h>

#include "core/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace winsim::tool {

namespace {

// Makes a directory junction in three steps: both arguments become absolute paths, the link folder
// is created or reused, and a reparse buffer built in memory is attached to it. The target is not
// opened here; just its path text is stored. Exit code 2 means unusable arguments, 1 a failed
// system call.
std::wstring fullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(path.size() + MAX_PATH + 1);
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small. Both
  // become an empty string, which the verb reports as not a path.
  if (length == 0 || length >= buffer.size()) return std::wstring();
  std::wstring full(buffer.data(), length);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

// The mount-point reparse data: the native "\??\" form as substitute name, the plain one as print name.
std::vector<unsigned char> mountPointData(const std::wstring& target) {
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t substituteBytes = substitute.size() * 2, printBytes = target.size() * 2;
  // Each path is followed by a 16-bit zero that its length field leaves out. For the target C:\t
  // the sum is 16 + 2 + 8 + 2 = 28 bytes.
  const std::size_t pathBytes = substituteBytes + 2 + printBytes + 2;
  std::vector<unsigned char> data(REPARSE_DATA_BUFFER_HEADER_SIZE + 8 + pathBytes, 0);
  auto* buffer = reinterpret_cast<REPARSE_DATA_BUFFER*>(data.data());
  buffer->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  // Counts the four 2-byte offset and length fields and the paths, but not the reparse header
  // before them: 36 for the 28 bytes above.
  buffer->ReparseDataLength = static_cast<USHORT>(8 + pathBytes);
  buffer->MountPointReparseBuffer.SubstituteNameOffset = 0;
  buffer->MountPointReparseBuffer.SubstituteNameLength = static_cast<USHORT>(substituteBytes);
  buffer->MountPointReparseBuffer.PrintNameOffset = static_cast<USHORT>(substituteBytes + 2);
  buffer->MountPointReparseBuffer.PrintNameLength = static_cast<USHORT>(printBytes);
  // The path units are 16 bits whatever wchar_t is.
  WORD* units = buffer->MountPointReparseBuffer.PathBuffer;
  for (std::size_t i = 0; i < substitute.size(); ++i) units[i] = static_cast<WORD>(substitute[i]);
  // The extra 1 skips the substitute name's zero, already there from the vector's fill, and so
  // matches PrintNameOffset.
  for (std::size_t i = 0; i < target.size(); ++i) units[substitute.size() + 1 + i] = static_cast<WORD>(target[i]);
  return data;
}

} // namespace

int verbJunction(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: winsim junction LINK TARGET\n");
    return 2;
  }
  unsetenv("WINSIM_ACCOUNT");
  const std::wstring link = fullPath(utf8ToUtf16(argv[0]));
  const std::wstring target = fullPath(utf8ToUtf16(argv[1]));
  if (link.empty() || target.empty()) {
    std::fprintf(stderr, "winsim junction: not a path: %s\n", link.empty() ? argv[0] : argv[1]);
    return 2;
  }
  if (!CreateDirectoryW(link.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "winsim junction: %s: error %lu\n", argv[0], static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  // Opening a folder needs backup semantics. The reparse flag opens LINK itself, so a junction
  // already there is not followed to its old target.
  HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "winsim junction: %s: error %lu\n", argv[0], static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::vector<unsigned char> data = mountPointData(target);
  DWORD done = 0;
  const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                   nullptr, 0, &done, nullptr);
  // Taken before CloseHandle, which may change the last error.
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (!set) {
    std::fprintf(stderr, "winsim junction: %s: error %lu\n", argv[0], static_cast<unsigned long>(code));
    return 1;
  }
  return 0;
}

} // namespace winsim::tool

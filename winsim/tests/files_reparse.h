// Helpers of the junction tests: the mount-point reparse buffer built and read byte by byte (its
// names are UTF-16 on both builds), and DeviceIoControl's reparse controls on a path.
#pragma once

#include "files_fixture.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace filestest {

using Bytes = std::vector<unsigned char>;

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline std::uint16_t get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
  return get16(b, at) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}

// The mount-point layout: tag, data length, reserved, then the substitute and print names'
// offsets and lengths in bytes (into the path buffer at 16) and the names, each terminated.
inline Bytes mountPoint(const std::wstring& substitute, const std::wstring& print) {
  const std::size_t subBytes = substitute.size() * 2, printBytes = print.size() * 2;
  Bytes b(16 + subBytes + 2 + printBytes + 2, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(tag >> (8 * i));
  put16(b, 4, static_cast<std::uint16_t>(b.size() - 8));
  put16(b, 8, 0);
  put16(b, 10, static_cast<std::uint16_t>(subBytes));
  put16(b, 12, static_cast<std::uint16_t>(subBytes + 2));
  put16(b, 14, static_cast<std::uint16_t>(printBytes));
  for (std::size_t i = 0; i < substitute.size(); ++i) put16(b, 16 + 2 * i, static_cast<std::uint16_t>(substitute[i]));
  for (std::size_t i = 0; i < print.size(); ++i) {
    put16(b, 16 + subBytes + 2 + 2 * i, static_cast<std::uint16_t>(print[i]));
  }
  return b;
}

inline std::wstring nameAt(const Bytes& b, std::size_t offsetField) {
  std::wstring out;
  const std::size_t offset = get16(b, offsetField), length = get16(b, offsetField + 2);
  for (std::size_t i = 0; i < length; i += 2) out.push_back(static_cast<wchar_t>(get16(b, 16 + offset + i)));
  return out;
}

inline HANDLE openLink(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The last error of setting data on the entry at path (0 on success).
inline DWORD setReparse(const std::wstring& path, const Bytes& data, DWORD access = GENERIC_WRITE) {
  HANDLE h = openLink(path, access);
  if (h == INVALID_HANDLE_VALUE) return 0xFFFF0000u | GetLastError();
  DWORD done = 0;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, const_cast<unsigned char*>(data.data()),
                            static_cast<DWORD>(data.size()), nullptr, 0, &done, nullptr);
  DWORD rc = ok ? 0 : GetLastError();
  CloseHandle(h);
  return rc;
}

struct Got {
  DWORD error = 0;
  DWORD returned = 0;
  Bytes data;
};
inline Got getReparse(const std::wstring& path, DWORD size = MAXIMUM_REPARSE_DATA_BUFFER_SIZE) {
  Got got;
  HANDLE h = openLink(path, 0);
  if (h == INVALID_HANDLE_VALUE) {
    got.error = 0xFFFF0000u | GetLastError();
    return got;
  }
  got.data.assign(size + 1, 0xCC);
  BOOL ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, size ? got.data.data() : nullptr, size,
                            &got.returned, nullptr);
  got.error = ok ? 0 : GetLastError();
  CloseHandle(h);
  got.data.resize(size);
  return got;
}

class ReparseTest : public FilesTest {
protected:
  // A junction at link (created here) to target.
  void junction(const std::wstring& link, const std::wstring& target) {
    ASSERT_TRUE(CreateDirectoryW(link.c_str(), nullptr)) << GetLastError();
    ASSERT_EQ(0u, setReparse(link, mountPoint(L"\\??\\" + target, target)));
  }
  DWORD findAttributes(const std::wstring& path, DWORD* reserved0 = nullptr) {
    WIN32_FIND_DATAW data;
    HANDLE f = FindFirstFileW(path.c_str(), &data);
    if (f == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    FindClose(f);
    if (reserved0 != nullptr) *reserved0 = data.dwReserved0;
    return data.dwFileAttributes;
  }
};

} // namespace filestest

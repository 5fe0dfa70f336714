// DirectoryContent over a junction: the link is listed among the folders as a name surrogate and
// its target is not read (Linux only: the Wine of the Windows build answers ERROR_NOT_SUPPORTED to
// FSCTL_SET_REPARSE_POINT).
#include "dirwarden/fileops/directorycontent.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fs/longpath.h"

namespace {

void put16(std::vector<unsigned char>& b, std::size_t at, std::size_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// The mount-point reparse data pointing at target ("\??\C:\..."), names in UTF-16 units.
std::vector<unsigned char> mountPoint(const std::wstring& target) {
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t subBytes = substitute.size() * 2, printBytes = target.size() * 2;
  std::vector<unsigned char> b(16 + subBytes + 2 + printBytes + 2, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(tag >> (8 * i));
  put16(b, 4, b.size() - 8);
  put16(b, 10, subBytes);
  put16(b, 12, subBytes + 2);
  put16(b, 14, printBytes);
  for (std::size_t i = 0; i < substitute.size(); ++i) put16(b, 16 + 2 * i, substitute[i]);
  for (std::size_t i = 0; i < target.size(); ++i) put16(b, 16 + subBytes + 2 + 2 * i, target[i]);
  return b;
}

TEST(GateJunction, AJunctionIsListedAsAFolderAndNotEntered) {
  wchar_t buffer[MAX_PATH + 1];
  const std::wstring tree = trimTrailingBackslashes(std::wstring(buffer, GetTempPathW(MAX_PATH + 1, buffer))) +
                            L"\\gate-junction-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring target = tree + L"\\target", link = tree + L"\\link";
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((target + L"\\inside").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(link.c_str(), nullptr));
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  std::vector<unsigned char> data = mountPoint(target);
  DWORD done = 0;
  const BOOL set = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr, 0,
                                   &done, nullptr);
  const DWORD setError = GetLastError();
  CloseHandle(h);
  ASSERT_TRUE(set) << setError;

  const DirectoryContent content(tree);
  std::size_t links = 0;
  for (const DirEntry& e : content.folders) {
    EXPECT_NE(L"inside", e.name);
    if (e.name != L"link") {
      EXPECT_FALSE(e.reparsePoint);
      continue;
    }
    ++links;
    EXPECT_TRUE(e.reparsePoint);
    EXPECT_TRUE(e.nameSurrogate);
    EXPECT_NE(0u, e.attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  EXPECT_EQ(1u, links);
  EXPECT_EQ(4u, content.folders.size()); // ".", "..", link, target
  // The listing of the link itself is its target's.
  const DirectoryContent through(link);
  std::vector<std::wstring> names;
  for (const DirEntry& e : through.folders) names.push_back(e.name);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"inside"));

  RemoveDirectoryW(link.c_str());
  RemoveDirectoryW((target + L"\\inside").c_str());
  RemoveDirectoryW(target.c_str());
  RemoveDirectoryW(tree.c_str());
}

} // namespace

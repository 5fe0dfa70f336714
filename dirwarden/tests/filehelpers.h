// Plain file-system helpers for the file-operation tests: reading and writing small files, the
// names in a folder, and junctions made through the reparse call itself.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "base/runtime/handleholder.h"

namespace filehelpers {

// For messages: ASCII passes, anything else shows as "?".
inline std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

inline bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool writeFile(const std::wstring& path, const std::string& content) {
  HandleHolder h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  DWORD written = 0;
  return WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
         written == content.size();
}

inline std::string readFile(const std::wstring& path) {
  HandleHolder h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return "<unreadable>";
  std::string out;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

// Removes a tree made by a test; a junction goes as a link.
inline void removeTree(const std::wstring& root) {
  const DWORD attributes = GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(root.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(root.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") removeTree(root + L"\\" + name);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  RemoveDirectoryW(root.c_str());
}

// The names in a folder, without "." and "..".
inline std::set<std::wstring> names(const std::wstring& folder) {
  std::set<std::wstring> result;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return result;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") result.insert(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return result;
}

// The mount-point reparse data of a junction to target (a plain "C:\..." path), names in UTF-16
// units; with printFirst the print name comes first in the path buffer, so the substitute name lies
// at an offset.
inline std::vector<unsigned char> mountPointData(const std::wstring& target, bool printFirst = false) {
  const auto put16 = [](std::vector<unsigned char>& b, std::size_t at, std::size_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t subBytes = substitute.size() * 2, printBytes = target.size() * 2;
  std::vector<unsigned char> b(16 + subBytes + 2 + printBytes + 2, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(tag >> (8 * i));
  put16(b, 4, b.size() - 8);
  const std::size_t subAt = printFirst ? printBytes + 2 : 0, printAt = printFirst ? 0 : subBytes + 2;
  put16(b, 8, subAt);
  put16(b, 10, subBytes);
  put16(b, 12, printAt);
  put16(b, 14, printBytes);
  for (std::size_t i = 0; i < substitute.size(); ++i) put16(b, 16 + subAt + 2 * i, substitute[i]);
  for (std::size_t i = 0; i < target.size(); ++i) put16(b, 16 + printAt + 2 * i, target[i]);
  return b;
}

// Makes the new folder link a junction to target.
inline void makeJunction(const std::wstring& link, const std::wstring& target, bool printFirst = false) {
  ASSERT_TRUE(CreateDirectoryW(link.c_str(), nullptr)) << narrow(link) << " " << GetLastError();
  std::vector<unsigned char> data = mountPointData(target, printFirst);
  HandleHolder h(CreateFileW(link.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(h.valid()) << GetLastError();
  DWORD done = 0;
  ASSERT_TRUE(DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr,
                              0, &done, nullptr))
      << GetLastError();
}

} // namespace filehelpers

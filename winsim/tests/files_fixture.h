// A folder of the test's own on drive C: (and one on the current directory's drive), removed
// with everything in it at the end; helpers the file-system tests share.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace filestest {

inline std::wstring number(unsigned long n) {
  std::wstring out;
  do {
    out.insert(out.begin(), static_cast<wchar_t>(L'0' + n % 10));
    n /= 10;
  } while (n != 0);
  return out;
}

// path is absolute; the walk goes through the "\\?\" form, so names a plain path cannot
// reach (trailing dots) go too.
inline void removeTree(const std::wstring& plain) {
  const std::wstring path = plain.compare(0, 4, L"\\\\?\\") == 0 ? plain : L"\\\\?\\" + plain;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryW(child.c_str()); // a junction: its target is not ours to empty
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

inline std::wstring testName() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string n = std::string(info->test_suite_name()) + "-" + info->name();
  std::wstring out;
  for (char c : n) out.push_back((c == '/' || c == '.') ? L'-' : static_cast<wchar_t>(c));
  return out + L"-" + number(GetCurrentProcessId());
}

class FilesTest : public testing::Test {
protected:
  void SetUp() override {
    dir = L"C:\\dwfs-" + testName();
    removeTree(dir);
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override {
    for (auto& h : open) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    removeTree(dir);
    if (!otherDir.empty()) removeTree(otherDir);
  }
  // A folder on another volume: the current directory's drive (Z:), never C:.
  std::wstring other() {
    if (otherDir.empty()) {
      wchar_t cwd[MAX_PATH];
      GetCurrentDirectoryW(MAX_PATH, cwd);
      otherDir = std::wstring(cwd) + L"\\dwfs-other-" + testName();
      removeTree(otherDir);
      EXPECT_TRUE(CreateDirectoryW(otherDir.c_str(), nullptr)) << GetLastError();
    }
    return otherDir;
  }
  std::wstring at(const std::wstring& name) const { return dir + L"\\" + name; }
  HANDLE keep(HANDLE h) {
    open.push_back(h);
    return h;
  }
  void write(const std::wstring& path, const std::string& content, DWORD attributes = 0) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &done, nullptr));
    CloseHandle(h);
  }
  std::string read(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<" + std::to_string(GetLastError()) + ">";
    std::string out;
    char buffer[256];
    DWORD done = 0;
    while (ReadFile(h, buffer, sizeof buffer, &done, nullptr) && done != 0) out.append(buffer, done);
    CloseHandle(h);
    return out;
  }
  bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::wstring dir;
  std::wstring otherDir;
  std::vector<HANDLE> open;
};

// The last error of a call that failed (0 when it succeeded).
inline DWORD errorOf(BOOL ok) {
  return ok ? 0 : GetLastError();
}

inline DWORD errorOfHandle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

} // namespace filestest

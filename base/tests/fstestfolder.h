// A folder of its own for a file-system test on drive C:, removed with everything in it at the end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/runtime/format.h"

// Creates a directory with a name of its own on construction and removes it, with its contents, on
// destruction. Tests build paths below it with operator/ and fill them through the static helpers,
// which take full paths and report failures to gtest. Copying is deleted because two objects with
// one path would both remove the same tree.
class FsTestFolder {
public:
  FsTestFolder() {
    static int counter = 0;
    // The process id separates parallel test processes and the counter separates folders within
    // one: process 1234 gives C:\dw-fs-1234-1, then C:\dw-fs-1234-2.
    m_path = format(L"C:\\dw-fs-%lu-%d", static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    if (!CreateDirectoryW(m_path.c_str(), nullptr))
      ADD_FAILURE() << "cannot create the test folder, error " << GetLastError();
  }
  // The prefix lets the removal reach entries whose full path is longer than MAX_PATH.
  ~FsTestFolder() { removeTree(L"\\\\?\\" + m_path); }
  FsTestFolder(const FsTestFolder&) = delete;
  FsTestFolder& operator=(const FsTestFolder&) = delete;

  const std::wstring& path() const { return m_path; }
  std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

  static void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create a test file, error " << GetLastError();
    DWORD written = 0;
    if (!bytes.empty()) {
      EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    CloseHandle(file);
  }
  static void makeFolder(const std::wstring& path) {
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << "cannot create a test folder, error " << GetLastError();
  }
  static bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
  static void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances.
        // Following "." or ".." would recurse without end.
        if (name == L"." || name == L"..") continue;
        const std::wstring child = path + L"\\" + name;
        // A read-only attribute would make the deletion fail, so it is cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          removeTree(child);
        } else {
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    // Works only on an empty directory, hence after the loop and after the search handle is
    // closed.
    RemoveDirectoryW(path.c_str());
  }

  std::wstring m_path;
};

// A test folder with a source file and an empty target folder, for the transfer tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/tests/fstestfolder.h"

namespace transferfixture {

inline std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

inline std::string readFile(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<unreadable>";
  std::string out;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(h);
  return out;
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

// src\a.txt holding "alpha", and an empty dst.
class TransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    FsTestFolder::makeFolder(folder / L"src");
    FsTestFolder::makeFolder(folder / L"dst");
    FsTestFolder::writeFile(source(), "alpha");
  }

  std::wstring source() const { return folder / L"src\\a.txt"; }
  std::wstring target() const { return folder / L"dst"; }

  FsTestFolder folder;
};

} // namespace transferfixture

// Small file trees for the copy and move tests: made from a map of relative paths, read back as one.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "dirwarden/tests/filehelpers.h"

#include <map>
#include <string>

namespace treefixture {

using filehelpers::exists;
using filehelpers::narrow;
using filehelpers::readFile;
using filehelpers::removeTree;
using filehelpers::writeFile;

// Relative path ("sub\\f.txt") to the file's content, or kFolder for a folder.
using Tree = std::map<std::wstring, std::string>;
inline const std::string kFolder = "<folder>";
inline const std::string kJunction = "<junction>";

// Folders first in map order, so parents exist before their children.
inline void makeTree(const std::wstring& root, const Tree& tree) {
  CreateDirectoryW(root.c_str(), nullptr);
  for (const auto& [name, content] : tree) {
    const std::wstring path = root + L"\\" + name;
    if (content == kFolder) {
      ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << narrow(path) << " " << GetLastError();
    } else {
      ASSERT_TRUE(writeFile(path, content)) << narrow(path) << " " << GetLastError();
    }
  }
}

inline void readInto(const std::wstring& root, const std::wstring& prefix, Tree& tree) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring relative = prefix.empty() ? name : prefix + L"\\" + name;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      tree[relative] = kJunction; // never entered
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      tree[relative] = kFolder;
      readInto(root + L"\\" + name, relative, tree);
    } else {
      tree[relative] = readFile(root + L"\\" + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// The whole tree under root; empty when root is missing.
inline Tree readTree(const std::wstring& root) {
  Tree tree;
  readInto(root, std::wstring(), tree);
  return tree;
}


// A fresh folder of the test under the temporary folder, removed again at the end.
class TreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_NE(0u, length);
    std::wstring folder(temp, length);
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root = folder + L"\\copymove-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::wstring(test.begin(), test.end());
    removeTree(root);
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override { removeTree(root); }

  std::wstring at(const std::wstring& name) const { return root + L"\\" + name; }

  std::wstring root;
};

} // namespace treefixture

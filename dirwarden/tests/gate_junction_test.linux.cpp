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
#include "dirwarden/tests/filehelpers.h"

namespace {

using filehelpers::makeJunction;

TEST(GateJunction, AJunctionIsListedAsAFolderAndNotEntered) {
  wchar_t buffer[MAX_PATH + 1];
  const std::wstring tree = trimTrailingBackslashes(std::wstring(buffer, GetTempPathW(MAX_PATH + 1, buffer))) +
                            L"\\gate-junction-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring target = tree + L"\\target", link = tree + L"\\link";
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((target + L"\\inside").c_str(), nullptr));
  ASSERT_NO_FATAL_FAILURE(makeJunction(link, target));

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

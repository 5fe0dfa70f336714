// removeDir's forced mode against stored descriptors and read-only attributes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/fs/removedir.h"
#include "fssecurity.linux.h"
#include "fstestfolder.h"

namespace {

TEST(RemoveDirForced, RepairsReadOnlyAndRefusedEntries) {
  // Runs the same tree through direct deletion and through the trash folder, since both ways have
  // to cope with a refused file and a read-only file inside a read-only folder.
  for (const bool withTrash : {false, true}) {
    FsTestFolder folder;
    const std::wstring tree = folder / L"tree";
    FsTestFolder::makeFolder(tree);
    FsTestFolder::makeFolder(tree + L"\\sub");
    FsTestFolder::writeFile(tree + L"\\sub\\readonly", "r");
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\sub\\readonly").c_str(), FILE_ATTRIBUTE_READONLY));
    FsTestFolder::writeFile(tree + L"\\locked", "l");
    // The refusal is stored after the content is written, because the list would block that write
    // too.
    storeDacl(tree + L"\\locked", kSystemOnly);
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\sub").c_str(), FILE_ATTRIBUTE_READONLY));
    FsTestFolder::makeFolder(folder / L"trash");

    removeDir(tree, true, withTrash ? folder / L"trash" : L"");
    EXPECT_FALSE(FsTestFolder::exists(tree)) << "trash " << withTrash;
  }
}

} // namespace

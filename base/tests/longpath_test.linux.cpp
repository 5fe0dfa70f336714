// The long-path helpers' self-repair against stored descriptors: the grant, the next attempt at
// once, and what the grant leaves on disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/fs/longpath.h"
#include "base/runtime/runtimeerrors.h"
#include "fssecurity.linux.h"
#include "fstestfolder.h"

namespace {

// Locks entries with the descriptors from fssecurity.linux.h, calls a long-path helper and then
// reads the stored descriptor back to see what the helper changed. The outcome depends on the
// attempt count: a single attempt leaves the disk as it was, while a larger one lets the helper
// write a grant and try again. That grant is permanent, which is why the tests compare descriptors
// as well as results.
bool grantedTheCaller(const std::wstring& sddl) {
  // Protected, with the grant for SYSTEM and the default owner inherited by everything below.
  return sddl.find(L"D:P") != std::wstring::npos && sddl.find(L"(A;OICI;GA;;;BA)") != std::wstring::npos &&
         sddl.find(L"(A;OICI;GA;;;SY)") != std::wstring::npos;
}

TEST(LongPathRepair, AttributesOfARefusedEntryAfterAGrant) {
  FsTestFolder folder;
  FsTestFolder::makeFolder(folder / L"locked");
  FsTestFolder::writeFile(folder / L"locked\\file", "x");
  storeOwnerSystem(folder / L"locked\\file");
  ASSERT_EQ(storedSddl(folder / L"locked\\file").rfind(L"O:SY", 0), 0u);
  storeDacl(folder / L"locked\\file", kSystemOnly);
  // The folder is locked too, because on Windows the right to list a folder is enough to read the
  // attributes of the entries in it.
  storeDacl(folder / L"locked", kSystemOnly);
  ASSERT_EQ(GetFileAttributesW((folder / L"locked\\file").c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // This question changes the disk: to get its answer it takes ownership and rewrites the DACL.
  EXPECT_TRUE(pathExists(folder / L"locked\\file"));
  const std::wstring after = storedSddl(folder / L"locked\\file");
  EXPECT_EQ(after.rfind(L"O:BA", 0), 0u) << "ownership taken";
  EXPECT_TRUE(grantedTheCaller(after)) << "the repair stays on disk";
  // The plain system call, refused before, now succeeds without any help from the helper.
  EXPECT_NE(GetFileAttributesW((folder / L"locked\\file").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(LongPathRepair, FolderCreationGrantsOnTheParent) {
  FsTestFolder folder;
  FsTestFolder::makeFolder(folder / L"parent");
  storeDacl(folder / L"parent", kSystemOnly);
  const std::wstring before = storedSddl(folder / L"parent");

  // A count of 0 (or less) is one attempt, without a grant.
  for (int count : {0, -1, 1}) {
    try {
      createDirectory(L"", folder / L"parent\\child", nullptr, count);
      ADD_FAILURE() << "created with count " << count;
    } catch (const RunTime::AccessDeniedException& e) {
      const std::string expected = "Unable to create directory (" +
                                   std::string(folder.path().begin(), folder.path().end()) + "\\parent\\child): (5) ";
      EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    }
    // Comparing the whole text shows that a failed single attempt did not touch the parent.
    EXPECT_EQ(storedSddl(folder / L"parent"), before);
  }

  createDirectory(L"", folder / L"parent\\child", nullptr, 15);
  EXPECT_TRUE(isDirectory(folder / L"parent\\child"));
  // The grant is on the parent, since the child did not exist when the creation was refused.
  EXPECT_TRUE(grantedTheCaller(storedSddl(folder / L"parent")));
}

TEST(LongPathRepair, CreateDirectoriesWalksPastARefusedPrefix) {
  FsTestFolder folder;
  FsTestFolder::makeFolder(folder / L"a");
  storeDacl(folder / L"a", kSystemOnly);
  // Folder a exists but refuses the caller, so b can be made only after a grant on a, and c only
  // after b.
  createDirectories(folder / L"a\\b\\c", nullptr, 15);
  EXPECT_TRUE(isDirectory(folder / L"a\\b\\c"));
}

} // namespace

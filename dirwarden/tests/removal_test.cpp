// Removal through the staging folder: where the staging folder is, an entry that cannot be deleted
// there, an entry held open, deletion in place without a staging folder, whole trees, and the
// recreating open mode.
#include <gtest/gtest.h>

#include "base/fs/longpath.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/panelconfig.h"
#include "base/runtime/runtimeerrors.h"
#include "dirwarden/fileops/directoryhandle.h"
#include "dirwarden/fileops/directorycontent.h"
#include "dirwarden/fileops/pathnames.h"
#include "dirwarden/fileops/removal.h"
#include "dirwarden/tests/filehelpers.h"

#include <windows.h>

#include <set>
#include <string>

namespace {

using filehelpers::exists;
using filehelpers::names;
using filehelpers::narrow;

// A small file, or the test fails where it was asked for.
void writeFile(const std::wstring& path) {
  // A failed ASSERT returns from this helper alone, so the calling test is marked as failed but
  // runs on.
  ASSERT_TRUE(filehelpers::writeFile(path, "data")) << narrow(path) << " " << GetLastError();
}

// The tests compare this text exactly, prefix included, so they rely on the temp folder lying on
// drive C:.
const std::wstring kStaging = L"\\\\?\\C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29}";

// Gives each test an open handle to the config key and a fresh folder under the temp path. The
// staging folder is shared, so tests that look into it compare its names before and after.
class Removal : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &config, nullptr));
    // Starts each test from the unset state, whatever an earlier one stored. The result is ignored
    // because the value is usually absent already.
    RegDeleteValueW(config, L"CheckVolumeName");
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH + 1, temp));
    // The process id keeps test processes running side by side apart, and the tick count keeps a
    // reused id from meeting an old folder. If the name exists all the same, the assertion below
    // stops the test.
    root = longPathName(temp) + L"\\dw-removal-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount());
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override {
    // The handle is null when a test has closed the key itself, as the one without a staging
    // folder does.
    if (config != nullptr) RegCloseKey(config);
    // What a test left in its folder goes without the code under test.
    for (const std::wstring& name : names(root)) {
      // DeleteFileW refuses a read-only file, so the attribute goes first. Only files directly in
      // the folder are handled: a test that makes subfolders has to remove them, or the final
      // RemoveDirectoryW fails.
      SetFileAttributesW((root + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW((root + L"\\" + name).c_str());
    }
    RemoveDirectoryW(root.c_str());
  }

  std::wstring at(const std::wstring& name) const { return root + L"\\" + name; }

  HKEY config = nullptr;
  std::wstring root;
};

TEST_F(Removal, StagingFolderIsOnePerVolumeAndMadeWhenMissing) {
  // An existing folder, a file below a folder that does not exist, and a bare drive root with a
  // forward slash must all lead to the same text.
  for (const std::wstring& path : {root, at(L"missing\\x.txt"), std::wstring(L"C:/")}) {
    SCOPED_TRACE(narrow(path));
    EXPECT_EQ(kStaging, getStagingFolder(path));
  }
  EXPECT_NE(0u, GetFileAttributesW(kStaging.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(Removal, AReadOnlyFileIsRemovedAndStaysInTheStagingFolder) {
  const std::wstring file = at(L"read-only.txt");
  writeFile(file);
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::wstring staging = getStagingFolder(file);
  ASSERT_EQ(kStaging, staging);
  // Other entries may already wait in the staging folder, so the new one is found as the
  // difference from this snapshot.
  const std::set<std::wstring> before = names(staging);

  removePath(std::wstring(), file, staging, 15);

  EXPECT_FALSE(exists(file));
  std::set<std::wstring> added;
  for (const std::wstring& name : names(staging)) {
    if (before.count(name) == 0) added.insert(name);
  }
  ASSERT_EQ(1u, added.size());
  const std::wstring staged = staging + L"\\" + *added.begin();
  // "{" + 36 characters of a GUID + "}"
  EXPECT_EQ(38u, added.begin()->size()) << narrow(*added.begin());
  EXPECT_EQ(L'{', added.begin()->front());
  // The entry kept its attribute through the move, and that attribute is what makes a delete fail.
  // Clearing it below lets the test take its entry out again.
  EXPECT_NE(0u, GetFileAttributesW(staged.c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileW(staged.c_str()));
}

TEST_F(Removal, AFileHeldOpenWithoutShareDeleteIsNotRemoved) {
  const std::wstring file = at(L"held.txt");
  writeFile(file);
  // Renaming and deleting both need delete access, which this handle does not share, so both ways
  // of removal meet a sharing violation.
  HandleHolder held(
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.valid());
  for (const std::wstring& staging : {getStagingFolder(file), std::wstring()}) {
    SCOPED_TRACE(narrow(staging));
    try {
      removePath(std::wstring(), file, staging, 15);
      ADD_FAILURE() << "removed";
    } catch (const RunTime::SharingViolationException& e) {
      // Through the staging folder the move fails; in place the delete does.
      const std::string expected = staging.empty() ? "Unable to remove path (" : "Unable to move (";
      // A find result of 0 means the message starts with this text; the system's error text after
      // it is left unchecked.
      EXPECT_EQ(0u, std::string(e.what()).find(expected + narrow(stripLongPathPrefix(file)) + ")")) << e.what();
    }
    EXPECT_TRUE(exists(file));
  }
  // With the handle gone the same call succeeds, which shows that the open handle alone caused the
  // failures.
  held.close();
  removePath(std::wstring(), file, getStagingFolder(file), 15);
  EXPECT_FALSE(exists(file));
}

TEST_F(Removal, WithoutAStagingFolderEntriesAreDeletedInPlace) {
  // A missing Config key leaves volumeRoot without its switch: no staging folder at all.
  RegCloseKey(config);
  // Keeps TearDown from closing the same handle twice.
  config = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, panelConfigKey));
  const std::wstring staging = getStagingFolder(root);
  HKEY restored = nullptr;
  // The key is put back as soon as the staging path has been read, before any check on it. The
  // rest of the test needs only the empty string already obtained.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &restored, nullptr));
  RegCloseKey(restored);
  EXPECT_EQ(L"", staging);

  const std::wstring file = at(L"in-place.txt"), folder = at(L"in-place");
  writeFile(file);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // Both argument forms are used: a folder with a name relative to it, then an empty folder with a
  // full path.
  removePath(root, L"in-place.txt", staging, 0);
  removePath(std::wstring(), folder, staging, 0);
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(folder));
  // A missing entry is no error, nor a missing folder on the way.
  removePath(root, L"in-place.txt", staging, 1);
  // This call takes the way through the staging folder, while the one before it deletes in place.
  removePath(root, L"none\\at\\all", kStaging, 1);
}

TEST_F(Removal, AFolderThatIsNotEmptyIsNotDeletedInPlace) {
  const std::wstring folder = at(L"full");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  writeFile(folder + L"\\inside.txt");
  try {
    removePath(std::wstring(), folder, std::wstring(), 15);
    ADD_FAILURE() << "removed";
  } catch (const RunTime::DirectoryNotEmptyException& e) {
    // 145 is ERROR_DIR_NOT_EMPTY, which has to surface as its own exception type.
    EXPECT_EQ(0u,
              std::string(e.what()).find("Unable to remove path (" + narrow(stripLongPathPrefix(folder)) + "): (145) "))
        << e.what();
  }
  EXPECT_TRUE(exists(folder + L"\\inside.txt"));
  // TearDown does not go into subfolders, so the file and then its folder are removed here.
  DeleteFileW((folder + L"\\inside.txt").c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST_F(Removal, RemoveAllTakesTheWholeTreeAndLeavesNothingStaged) {
  const std::wstring tree = at(L"tree");
  // Parents come before their children, because CreateDirectoryW makes only the last level of a
  // path.
  for (const std::wstring& folder : {tree, tree + L"\\a", tree + L"\\a\\b", tree + L"\\empty"}) {
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  }
  for (const std::wstring& file : {tree + L"\\top.txt", tree + L"\\a\\one.txt", tree + L"\\a\\b\\two.txt"}) {
    writeFile(file);
  }
  const std::set<std::wstring> before = names(getStagingFolder(tree));

  DirectoryContent(tree).removeAll(0);

  EXPECT_FALSE(exists(tree));
  // Equal sets mean that whatever passed through the staging folder was deleted there too.
  EXPECT_EQ(before, names(kStaging));
  // The listing of a folder that is gone meanwhile removes nothing and fails nothing.
  DirectoryContent(tree).removeAll(15);
}

TEST_F(Removal, RecreatingOpenEmptiesTheFolder) {
  const std::wstring folder = at(L"again");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  writeFile(folder + L"\\old.txt");
  const std::set<std::wstring> before = names(getStagingFolder(folder));
  HandleHolder holder;
  openDirectory(holder, root, L"again", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                kRecreateDirectory, false, 15);
  EXPECT_TRUE(holder.valid());
  // The name now leads to a new, empty folder; the old one with its file was moved away.
  EXPECT_TRUE(names(folder).empty());
  holder.close();
  RemoveDirectoryW(folder.c_str());
  // The old folder could not be deleted in the staging folder while it held its file.
  for (const std::wstring& name : names(kStaging)) {
    // Entries that were there before belong to others and are left alone.
    if (before.count(name) != 0) continue;
    EXPECT_EQ((std::set<std::wstring>{L"old.txt"}), names(kStaging + L"\\" + name));
    // The file goes first, since RemoveDirectoryW takes only an empty folder.
    DeleteFileW((kStaging + L"\\" + name + L"\\old.txt").c_str());
    RemoveDirectoryW((kStaging + L"\\" + name).c_str());
  }
}

} // namespace

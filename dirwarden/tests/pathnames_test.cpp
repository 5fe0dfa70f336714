// Long and short names, volume roots of paths that exist and do not, and folder handles: the open
// modes, a file in the way, and file ids.
#include <gtest/gtest.h>

#include "base/fs/longpath.h"
#include "base/runtime/handleholder.h"
#include "base/runtime/panelconfig.h"
#include "base/runtime/runtimeerrors.h"
#include "dirwarden/fileops/directoryhandle.h"
#include "dirwarden/fileops/pathnames.h"
#include "dirwarden/tests/filehelpers.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace {

using filehelpers::narrow;

// Gives each test a folder path of its own below the temporary folder. SetUp only works out the
// name; a test that needs the folder calls makeRoot first and then fills it with make.
class PathNames : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH + 1, temp));
    // The folder under its long form, whatever form the temporary folder has.
    root = longPathName(temp) + L"\\dw-paths-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount());
  }
  // Files go first and folders from the inside out, because RemoveDirectoryW takes only empty
  // folders; the last entry, "", is root itself. Results are ignored since each test makes just
  // some of these names. A test that makes a new name has to add it here, or root stays behind.
  void TearDown() override {
    for (const wchar_t* f : {L"\\A Long File Name.txt", L"\\made\\deeper"}) DeleteFileW((root + f).c_str());
    for (const wchar_t* d : {L"\\made\\deeper", L"\\made", L"\\Some Folder", L""}) {
      RemoveDirectoryW((root + d).c_str());
    }
  }

  // root is long already, so the tests' paths under it are in the form the functions answer.
  std::wstring make(const std::wstring& relative, bool folder) {
    const std::wstring path = root + L"\\" + relative;
    if (folder) {
      // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand
      // in a function that returns one.
      EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
    } else {
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      EXPECT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
      // Closed at once: the handle was opened without sharing and would block later opens of the
      // file.
      CloseHandle(h);
    }
    return path;
  }

  // The long "\\?\" form of a folder that does not exist yet; each test makes it.
  std::wstring root;

  // A failed ASSERT leaves only this function; the calling test runs on with the failure recorded.
  void makeRoot() { ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << GetLastError(); }
};

TEST_F(PathNames, LongFormOfDrivesFoldersAndShortSpellings) {
  // A bare "C:" means the root of the drive here, not the current folder on it.
  EXPECT_EQ(L"\\\\?\\C:\\", longPathName(L"C:"));
  EXPECT_EQ(L"\\\\?\\C:\\", longPathName(L"C:/"));
  EXPECT_EQ(L"\\\\?\\C:\\", longPathName(L"\\\\?\\C:\\"));
  makeRoot();
  const std::wstring folder = make(L"Some Folder", true);
  const std::wstring file = make(L"A Long File Name.txt", false);
  // An existing folder loses its trailing "\"; an 8.3 spelling gives the stored long names.
  EXPECT_EQ(folder, longPathName(folder + L"\\"));
  // The second form takes a folder and a name relative to it.
  EXPECT_EQ(folder, longPathName(root, L"Some Folder\\"));
  EXPECT_EQ(file, longPathName(shortPathName(file)));
  // "x" does not exist, yet the call succeeds, because ".\x\.." cancels out before the path is
  // looked up.
  EXPECT_EQ(folder, longPathName(stripLongPathPrefix(folder) + L"\\.\\x\\.."));
}

TEST_F(PathNames, ShortFormIsEightDotThreeAndNamesTheSameEntry) {
  makeRoot();
  const std::wstring file = make(L"A Long File Name.txt", false);
  const std::wstring shortForm = shortPathName(file);
  ASSERT_TRUE(hasLongPathPrefix(shortForm)) << narrow(shortForm);
  const std::wstring name = shortForm.substr(shortForm.rfind(L'\\') + 1);
  // A name without a dot gives npos, which the next check refuses as well.
  const std::size_t dot = name.find(L'.');
  EXPECT_LE(dot, 8u) << narrow(name);
  // Counts the dot with the extension. A name like "ALONGF~1.TXT" has its dot at 8 and 12
  // characters, so 12 - 8 = 4 just fits.
  EXPECT_LE(name.size() - dot, 4u) << narrow(name);
  EXPECT_EQ(std::wstring::npos, name.find(L' ')) << narrow(name);
  EXPECT_EQ(file, longPathName(shortForm));
}

TEST_F(PathNames, MissingPathsFailWithPathNotFound) {
  makeRoot();
  struct Case {
    // The pointer type picks the form with one argument, so one table can run both functions.
    std::wstring (*name)(const std::wstring&);
    std::wstring path;
    std::string message;
  };
  const std::string plain = narrow(stripLongPathPrefix(root));
  // The messages show the path without its "\\?\" prefix. Code 2 is the system's "file not found"
  // for a missing last part. The third case, where the parent is missing too, stops at "(" and
  // leaves the code open.
  const Case cases[] = {
      {longPathName, root + L"\\missing.txt", "Unable to get a long path for (" + plain + "\\missing.txt): (2) "},
      {shortPathName, root + L"\\missing.txt", "Unable to get a short path for (" + plain + "\\missing.txt): (2) "},
      {longPathName, root + L"\\none\\x", "Unable to get a long path for (" + plain + "\\none\\x): ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.name(c.path);
      ADD_FAILURE() << "no failure";
    } catch (const RunTime::PathNotFoundException& e) {
      // Only the start is compared, since the system's own wording follows the code.
      EXPECT_EQ(0u, std::string(e.what()).find(c.message)) << e.what();
    }
  }
}

// volumeRoot reads the panel's Config key, which a fresh machine lacks.
class VolumeRoot : public PathNames {
protected:
  // Creating the key also opens one that already exists. Full access below HKEY_LOCAL_MACHINE
  // needs an elevated process. The value is deleted so that an earlier setting cannot affect the
  // lookup; it may well be absent, so that result is ignored.
  void SetUp() override {
    PathNames::SetUp();
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &config, nullptr));
    RegDeleteValueW(config, L"CheckVolumeName");
  }
  // The value and the handle go, but the key itself stays on the machine.
  void TearDown() override {
    RegDeleteValueW(config, L"CheckVolumeName");
    RegCloseKey(config);
    PathNames::TearDown();
  }
  HKEY config = nullptr;
};

TEST_F(VolumeRoot, AMissingPathLiesOnTheVolumeOfItsNearestExistingAncestor) {
  makeRoot();
  // From an existing folder to several missing levels, the answer stays the same drive root. The
  // temporary folder has to lie on C: for this to hold.
  for (const std::wstring& path : {root, root + L"\\missing", root + L"\\missing\\deeper\\file.txt",
                                   std::wstring(L"C:\\no-such-folder-anywhere\\x")}) {
    SCOPED_TRACE(narrow(path));
    EXPECT_EQ(L"\\\\?\\C:\\", volumeRoot(path));
  }
  EXPECT_EQ(L"\\\\?\\C:\\", volumeRoot(root, L"..\\.."));
  // On a drive that does not exist the walk ends at the drive's root.
  EXPECT_EQ(L"\\\\?\\Q:\\", volumeRoot(L"Q:\\nothing\\here"));
}

TEST_F(VolumeRoot, AMissingConfigKeyFailsTheLookup) {
  // The system removes a deleted key only when its last handle is closed, so the fixture's handle
  // must go before the delete.
  RegCloseKey(config);
  // Keeps TearDown from using the closed handle if an assertion below ends the test early.
  config = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, panelConfigKey));
  EXPECT_THROW(volumeRoot(L"C:\\"), std::runtime_error);
  // Put back for the tests that follow, and to give TearDown an open handle again.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &config, nullptr));
}

TEST_F(PathNames, OpenDirectoryRefusesAFileInEveryMode) {
  makeRoot();
  const std::wstring file = make(L"A Long File Name.txt", false);
  const std::string expected = "Path (" + narrow(stripLongPathPrefix(file)) + ") is a file";
  for (int mode : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE(mode);
    HandleHolder holder;
    try {
      // Each mode has to notice the file before it creates or removes anything, and the holder
      // must stay empty.
      openDirectory(holder, std::wstring(), file, FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, mode, false, 1);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(expected, e.what());
    }
    EXPECT_FALSE(holder.valid());
  }
  // The file is still there, untouched by the recreating mode.
  const DWORD attributes = GetFileAttributesW(file.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
  // Still a file: had a mode replaced it with a folder of the same name, this bit would be set.
  EXPECT_EQ(0u, attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(PathNames, OpenModesCreateOnlyWhereTheyShould) {
  makeRoot();
  const std::wstring made = root + L"\\made";
  {
    HandleHolder holder;
    EXPECT_THROW(
        openDirectory(holder, root, L"made", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, kOpenDirectory, false, 1),
        RunTime::PathNotFoundException);
    // The failed open must not have made the folder as a side effect.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(made.c_str()));
  }
  {
    HandleHolder holder;
    openDirectory(holder, root, L"made", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, kOpenOrCreateDirectory, false, 1);
    EXPECT_TRUE(holder.valid());
    EXPECT_NE(0u, GetFileAttributesW(made.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  }
  {
    // Mode 4 opens an existing folder as it is; mode 1 insists on making it.
    HandleHolder holder;
    // The inner folder is a marker: it would be gone if the next open made "made" anew instead of
    // opening it.
    ASSERT_TRUE(CreateDirectoryW((made + L"\\deeper").c_str(), nullptr));
    openDirectory(holder, root, L"made", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, kOpenOrCreateDirectory, false,
                  1);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((made + L"\\deeper").c_str()));
    HandleHolder again;
    EXPECT_THROW(
        openDirectory(again, root, L"made", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, kCreateDirectory, false, 1),
        RunTime::AlreadyExistsException);
  }
  // The inner folder first, as "made" can only be removed once empty. After that mode 1 finds the
  // name free and succeeds.
  RemoveDirectoryW((made + L"\\deeper").c_str());
  RemoveDirectoryW(made.c_str());
  HandleHolder created;
  openDirectory(created, root, L"made", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, kCreateDirectory, false, 1);
  EXPECT_TRUE(created.valid());
}

TEST_F(PathNames, FileIdsTellFoldersApart) {
  makeRoot();
  const std::wstring folder = make(L"Some Folder", true);
  HandleHolder one, two, other;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  openDirectory(one, std::wstring(), folder, FILE_READ_ATTRIBUTES, share, nullptr, kOpenDirectory, false, 1);
  // Another letter case, a trailing "\" and a path given in two parts still lead to the same
  // folder, so the ids below must agree.
  openDirectory(two, root, L"SOME FOLDER\\", FILE_READ_ATTRIBUTES, share, nullptr, kOpenDirectory, true, 1);
  openDirectory(other, std::wstring(), root, FILE_READ_ATTRIBUTES, share, nullptr, kOpenDirectory, false, 1);
  EXPECT_EQ(fileId(one), fileId(two));
  EXPECT_NE(fileId(one), fileId(other));
  // Rules out an id of 0, with which the equality above would prove nothing.
  EXPECT_NE(0u, fileId(one));
}

} // namespace

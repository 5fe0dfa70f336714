// The ordinary file wrappers: existence, folder creation, VFile, VFileFinder and removeDir.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/fs/fileutils.h"
#include "base/fs/removedir.h"
#include "base/fs/trim.h"
#include "base/fs/vdirectory.h"
#include "base/fs/vfile.h"
#include "base/fs/vfilefinder.h"
#include "base/fs/vstdfile.h"
#include "base/runtime/vexception.h"
#include "fstestfolder.h"

namespace {

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first test
// a missing path would count as a folder.
bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A search for "*" also returns "." and "..", which do not count. A failed search answers true, so
// a missing folder passes as empty; callers that care must check for existence separately.
bool folderIsEmpty(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return empty;
}

// A small tree: two files, a read-write subfolder with a file and a nested folder.
void makeTree(const std::wstring& root) {
  FsTestFolder::makeFolder(root);
  FsTestFolder::writeFile(root + L"\\one", "1");
  FsTestFolder::writeFile(root + L"\\two.txt", "22");
  FsTestFolder::makeFolder(root + L"\\sub");
  FsTestFolder::writeFile(root + L"\\sub\\three", "333");
  FsTestFolder::makeFolder(root + L"\\sub\\nested");
}

TEST(FileExist, AnswersAndTypes) {
  FsTestFolder folder;
  FsTestFolder::writeFile(folder / L"file", "x");
  // The flag starts with the opposite of the expected answer, so a call that failed to set it
  // would be noticed.
  bool isDirectory = true;
  EXPECT_TRUE(fileExist(folder / L"file", &isDirectory));
  EXPECT_FALSE(isDirectory);
  EXPECT_TRUE(fileExist(folder.path().c_str(), &isDirectory));
  EXPECT_TRUE(isDirectory);
  isDirectory = true;
  EXPECT_FALSE(fileExist(folder / L"none", &isDirectory));
  EXPECT_TRUE(isDirectory) << "untouched for a missing entry";
  EXPECT_FALSE(fileExist(folder / L"none\\deeper"));

  // This flag has the opposite sense to fileExist's: it is true for a file. It is also written
  // when nothing is found, and then reads true, for an empty path as well.
  bool isFile = false;
  EXPECT_FALSE(checkFileExist(L"", &isFile));
  EXPECT_TRUE(isFile);
  EXPECT_TRUE(checkFileExist(folder.path(), &isFile));
  EXPECT_FALSE(isFile);
  EXPECT_FALSE(checkFileExist(folder / L"none", &isFile));
  EXPECT_TRUE(isFile);
}

TEST(MakeDirs, CreatesMissingAncestorsAndStopsAtFiles) {
  FsTestFolder folder;
  makeDirs(folder / L"a\\b\\", nullptr);
  EXPECT_TRUE(isFolder(folder / L"a"));
  EXPECT_TRUE(isFolder(folder / L"a\\b"));
  makeDirs(folder / L"a\\b", nullptr); // already there

  FsTestFolder::writeFile(folder / L"file", "x");
  try {
    // An existing folder is accepted silently, an existing file is not: the error of
    // CreateDirectory is passed on. In the next check the file stands where an ancestor should be.
    makeDirs(folder / L"file", nullptr);
    ADD_FAILURE() << "a file passed for a folder";
  } catch (const VAlreadyExistsException& e) {
    EXPECT_NE(e.message().find(L"CreateDirectory(" + (folder / L"file") + L")"), std::wstring::npos);
  }
  EXPECT_THROW(makeDirs(folder / L"file\\below", nullptr), vosexception);

  // A relative path goes below the current directory.
  const std::wstring previous = VDirectory::current();
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  EXPECT_EQ(VDirectory::current(), folder.path());
  makeDirs(L"r\\s", nullptr);
  EXPECT_THROW(makeDirs(L"", nullptr), vosexception);
  // Goes back before the test folder is removed, because Windows does not delete the current
  // directory of a process.
  ASSERT_TRUE(SetCurrentDirectoryW(previous.c_str()));
  EXPECT_TRUE(isFolder(folder / L"r\\s"));
}

TEST(FileAttributes, ReadWriteAndRename) {
  FsTestFolder folder;
  FsTestFolder::writeFile(folder / L"f", "x");
  setFileAttributes(folder / L"f", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(getFileAttributes(folder / L"f") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Clears both attributes again, so that the rename and the removal of the test folder meet an
  // ordinary file.
  setFileAttributes(folder / L"f", FILE_ATTRIBUTE_NORMAL);
  renameFile(folder / L"f", folder / L"g");
  EXPECT_TRUE(FsTestFolder::exists(folder / L"g"));
  EXPECT_THROW(getFileAttributes(folder / L"f"), VFileNotFoundException);
  try {
    renameFile(folder / L"f", folder / L"h");
    ADD_FAILURE();
  } catch (const VFileNotFoundException& e) {
    EXPECT_NE(e.message().find(L"rename file " + (folder / L"f") + L" to " + (folder / L"h")), std::wstring::npos);
  }
  // The target is an existing folder, so the move fails and "g" has to stay in place for the move
  // that follows.
  EXPECT_THROW(VFile::moveEx(folder / L"g", folder.path(), 0), vosexception);
  VFile::moveEx(folder / L"g", folder / L"h", MOVEFILE_REPLACE_EXISTING);
  EXPECT_TRUE(FsTestFolder::exists(folder / L"h"));
}

TEST(VFile, ReadWriteAndEndOfFile) {
  FsTestFolder folder;
  {
    // The inner scope ends the writer's life. It was opened with share mode 0, so the file cannot
    // be opened for reading until the destructor has closed it.
    VFile file(folder / L"data", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(file.path(), folder / L"data");
    const std::string bytes(3000, 'q');
    EXPECT_EQ(file.write(bytes.data(), static_cast<DWORD>(bytes.size()), true), 3000u);
  }
  VFile file(folder / L"data", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  std::string all;
  file.readAll(all);
  EXPECT_EQ(all, std::string(3000, 'q'));
  char c;
  // readAll has consumed the 3000 bytes. At the end of the file read answers 0 and does not throw.
  EXPECT_EQ(file.read(&c, 1), 0u);

  // A failed open keeps the file that was open.
  const HANDLE before = file.handle();
  EXPECT_THROW(file.open(folder / L"none", GENERIC_READ, 0, OPEN_EXISTING, 0), VFileNotFoundException);
  EXPECT_EQ(file.handle(), before);
  EXPECT_EQ(file.path(), folder / L"data");
  try {
    // The kept handle was opened with GENERIC_READ, so the write is refused, and the message names
    // the path of the file still open.
    file.write("x", 1, true);
    ADD_FAILURE();
  } catch (const VAccessDeniedException& e) {
    EXPECT_NE(e.message().find(L"Write to file '" + (folder / L"data") + L"'"), std::wstring::npos);
  }
  file.close();
  EXPECT_EQ(file.handle(), INVALID_HANDLE_VALUE);

  FsTestFolder::writeFile(folder / L"empty", "");
  VFile empty(folder / L"empty", GENERIC_READ, 0, OPEN_EXISTING, 0);
  // Old content shows that readAll replaces its target even when the file has no bytes to give.
  all = "stale";
  empty.readAll(all);
  EXPECT_EQ(all, "");
}

TEST(VFileFinder, EnumeratesAndEnds) {
  FsTestFolder folder;
  VFileFinder finder;
  EXPECT_EQ(finder.data().cFileName[0], 0);
  // No match and a missing folder both answer false without an exception, and next answers false
  // while no search is open.
  EXPECT_FALSE(finder.first(folder / L"*.none"));
  EXPECT_FALSE(finder.first(folder / L"missing\\*"));
  EXPECT_FALSE(finder.next());

  FsTestFolder::writeFile(folder / L"a.txt", "a");
  FsTestFolder::writeFile(folder / L"b.txt", "b");
  ASSERT_TRUE(finder.first(folder / L"*.txt"));
  std::wstring names = finder.fileName();
  while (finder.next()) names += L"," + finder.fileName();
  // The order of the entries is up to the file system, so both are accepted.
  EXPECT_TRUE(names == L"a.txt,b.txt" || names == L"b.txt,a.txt");
  // Reaching the end clears the data, so the last entry found cannot be mistaken for a current
  // one.
  EXPECT_EQ(finder.data().cFileName[0], 0);
  EXPECT_EQ(finder.data().dwFileAttributes, 0u);
  finder.close();
  EXPECT_FALSE(finder.next());
}

TEST(RemoveDir, RemovesATreeAndLeavesItsParent) {
  FsTestFolder folder;
  makeTree(folder / L"tree");
  FsTestFolder::writeFile(folder / L"sibling", "s");
  removeDir(folder / L"tree", false, L"");
  EXPECT_FALSE(FsTestFolder::exists(folder / L"tree"));
  EXPECT_TRUE(FsTestFolder::exists(folder / L"sibling"));
  EXPECT_TRUE(isFolder(folder.path()));
}

TEST(RemoveDir, GoesThroughTheTrashFolder) {
  FsTestFolder folder;
  makeTree(folder / L"tree");
  FsTestFolder::makeFolder(folder / L"trash");
  FsTestFolder::writeFile(folder / L"sibling", "s");
  // With a trash folder named, neither the tree nor anything moved on the way may remain, so the
  // trash folder must end up empty.
  removeDir(folder / L"tree", false, folder / L"trash");
  EXPECT_FALSE(FsTestFolder::exists(folder / L"tree"));
  EXPECT_TRUE(folderIsEmpty(folder / L"trash"));
  EXPECT_TRUE(FsTestFolder::exists(folder / L"sibling"));
}

TEST(RemoveDir, ReadOnlyFileStopsTheRemovalWithoutForce) {
  FsTestFolder folder;
  makeTree(folder / L"tree");
  ASSERT_TRUE(SetFileAttributesW((folder / L"tree\\sub\\three").c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    // Without force the removal stops at the first refusal and undoes nothing: "one" is gone,
    // "three" is still there, and the message gives the full path of the file that stopped it.
    removeDir(folder / L"tree", false, L"");
    ADD_FAILURE() << "a read-only file was deleted";
  } catch (const VAccessDeniedException& e) {
    EXPECT_NE(e.message().find(L"delete file " + (folder / L"tree\\sub\\three")), std::wstring::npos);
  }
  // Files of the top level went before the subfolders were entered.
  EXPECT_FALSE(FsTestFolder::exists(folder / L"tree\\one"));
  EXPECT_TRUE(FsTestFolder::exists(folder / L"tree\\sub\\three"));
}

TEST(VStdFile, OpensStreamsOnWidePaths) {
  FsTestFolder folder;
  // One character lies within Latin-1 and one far outside it, so a path narrowed to a single-byte
  // code page would lose the second.
  const std::wstring path = folder / L"stream \u00e4\u4e2d.txt";
  VStdFile file;
  file.open(path, L"wb");
  ASSERT_NE(file.stream(), nullptr);
  EXPECT_GE(std::fputs("written", file.stream()), 0);
  // The seven bytes may still sit in the stream's buffer. Closing the writer flushes them, and
  // without that the read below could find an empty file.
  file.open(path, L"rb"); // closes the writer first
  EXPECT_TRUE(FsTestFolder::exists(path)) << "the name the system sees";
  // The zeros end the text for EXPECT_STREQ, since fread adds no terminator; 7 of the 16 bytes are
  // filled.
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, file.stream()), 7u);
  EXPECT_STREQ(text, "written");
  file.close();
  EXPECT_EQ(file.stream(), nullptr);
  file.close();

  try {
    file.open(folder / L"none\\x", L"r");
    ADD_FAILURE();
  } catch (const vexception& e) {
    EXPECT_EQ(e.message(), L"Failed to open file " + (folder / L"none\\x"));
  }
  // The stream is null after a failed open, so the object can be tested or closed as if it had not
  // been opened.
  EXPECT_EQ(file.stream(), nullptr);
}

TEST(Trim, WhiteSpaceAtEitherEnd) {
  EXPECT_EQ(trimRight(L" a b \t\r\n"), L" a b");
  EXPECT_EQ(trim(L"\t a b \n"), L"a b");
  // Vertical tab and form feed count as white space, and a text of nothing else becomes empty.
  EXPECT_EQ(trim(std::wstring(L" \v\f ")), L"");
  EXPECT_EQ(trim(L""), L"");
}

} // namespace

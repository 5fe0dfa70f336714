// Name-based calls: attributes, folders, delete, move, copy, hard links, finds and volumes.
#include "files_fixture.h"

#include <set>
#include <string>

using namespace filestest;

namespace {

using FilesEntries = FilesTest;

// Runs the Win32 calls that take a path rather than a handle inside a scratch folder, and checks
// their results, the last error and what is on disk afterwards. The fixture makes that folder
// before each test and removes the whole tree after it, so the tests here share no files. A call
// expected to fail goes straight into errorOf, which reads the last error before another call can
// replace it. listing gathers the names of a find in the order they come and hands back the error
// that stopped it, either from a find that did not start or from the end of the walk.
std::vector<std::wstring> listing(const std::wstring& pattern, DWORD* error = nullptr) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = GetLastError();
    return names;
  }
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which may set an error of its own. After a complete walk the value is
  // ERROR_NO_MORE_FILES.
  if (error != nullptr) *error = GetLastError();
  FindClose(find);
  return names;
}

TEST_F(FilesEntries, Attributes) {
  write(at(L"f"), "abc");
  ASSERT_TRUE(CreateDirectoryW(at(L"d").c_str(), nullptr));
  // Compared without a mask: a new folder has the directory bit and no other, so even an extra
  // archive bit would fail here.
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(at(L"d").c_str()));
  ASSERT_TRUE(SetFileAttributesW(at(L"f").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // The comparison covers just these three bits, so another one, such as the archive bit, does not
  // matter. The directory bit is in the mask to make sure that the file is not reported as a
  // folder.
  const DWORD mask = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            GetFileAttributesW(at(L"f").c_str()) & mask);
  // The call passes the hidden bit alone, yet the directory bit must survive: it is part of what
  // the entry is and cannot be set or cleared this way.
  ASSERT_TRUE(SetFileAttributesW(at(L"d").c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN), GetFileAttributesW(at(L"d").c_str()));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(at(L"f").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(3u, data.nFileSizeLow);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), data.dwFileAttributes & mask);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), errorOf(SetFileAttributesW(at(L"none").c_str(), 0)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            errorOf(GetFileAttributesExW(at(L"none").c_str(), GetFileExInfoStandard, &data)));
}

TEST_F(FilesEntries, FoldersAndDeletes) {
  write(at(L"file"), "x");
  ASSERT_TRUE(CreateDirectoryW(at(L"sub").c_str(), nullptr));
  write(at(L"sub\\inner"), "x");
  struct Case {
    const char* what;
    DWORD error;
  };
  // The calls run while this array is being filled, in the order written, and each row stores its
  // error. Every one is expected to fail, so none changes the tree that the next row and the
  // deletes below rely on.
  const Case cases[] = {
      {"create existing folder", errorOf(CreateDirectoryW(at(L"sub").c_str(), nullptr))},
      {"create over a file", errorOf(CreateDirectoryW(at(L"file").c_str(), nullptr))},
      {"create in missing parent", errorOf(CreateDirectoryW(at(L"no\\sub").c_str(), nullptr))},
      {"remove non-empty", errorOf(RemoveDirectoryW(at(L"sub").c_str()))},
      {"remove a file", errorOf(RemoveDirectoryW(at(L"file").c_str()))},
      {"remove missing", errorOf(RemoveDirectoryW(at(L"none").c_str()))},
      {"delete a folder", errorOf(DeleteFileW(at(L"sub").c_str()))},
      {"delete missing", errorOf(DeleteFileW(at(L"none").c_str()))},
      {"delete in missing parent", errorOf(DeleteFileW(at(L"no\\none").c_str()))},
  };
  // Matched to cases by position: index 3, "remove non-empty", pairs with ERROR_DIR_NOT_EMPTY, and
  // index 4, "remove a file", with ERROR_DIRECTORY. The loop is bounded by cases, so a row added
  // or moved there needs the same change here.
  const DWORD expected[] = {ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND,
                            ERROR_DIR_NOT_EMPTY,  ERROR_DIRECTORY,      ERROR_FILE_NOT_FOUND,
                            ERROR_ACCESS_DENIED,  ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND};
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(expected[i], cases[i].error) << cases[i].what;
  // Both names were made in lower case and are reached in another one. The inner file has to go
  // first, as a folder with content is refused.
  EXPECT_TRUE(DeleteFileW(at(L"SUB\\INNER").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(at(L"Sub").c_str()));
  EXPECT_FALSE(exists(at(L"sub")));
  // Trailing dots and spaces of a plain name are cut when the folder is made.
  ASSERT_TRUE(CreateDirectoryW(at(L"dots.. ").c_str(), nullptr));
  // A find returns the name as stored. Asking for the attributes of "dots.. " would prove nothing,
  // because that path would be cut in the same way.
  EXPECT_EQ((std::vector<std::wstring>{L"dots"}), listing(at(L"dot*")));
}

TEST_F(FilesEntries, Move) {
  write(at(L"a"), "A");
  write(at(L"b"), "B");
  // No flags and plain MoveFileW behave alike when the target exists. Both must leave "a" and "b"
  // untouched, since the replacing move below starts from them.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), errorOf(MoveFileExW(at(L"a").c_str(), at(L"b").c_str(), 0)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), errorOf(MoveFileW(at(L"a").c_str(), at(L"b").c_str())));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), errorOf(MoveFileW(at(L"none").c_str(), at(L"c").c_str())));
  ASSERT_TRUE(MoveFileExW(at(L"a").c_str(), at(L"b").c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
  EXPECT_FALSE(exists(at(L"a")));
  // "b" held "B" before, so "A" shows that the content was replaced and not just that the name
  // still exists.
  EXPECT_EQ("A", read(at(L"b")));
  // Folders move with their content.
  ASSERT_TRUE(CreateDirectoryW(at(L"d1").c_str(), nullptr));
  write(at(L"d1\\in"), "I");
  ASSERT_TRUE(MoveFileW(at(L"d1").c_str(), at(L"d2").c_str()));
  EXPECT_EQ("I", read(at(L"d2\\in")));
  ASSERT_TRUE(CreateDirectoryW(at(L"d3").c_str(), nullptr));
  // Even an empty folder counts as an existing target.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), errorOf(MoveFileW(at(L"d2").c_str(), at(L"d3").c_str())));
  // A folder is never replaced, nor does one replace a file.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            errorOf(MoveFileExW(at(L"b").c_str(), at(L"d3").c_str(), MOVEFILE_REPLACE_EXISTING)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            errorOf(MoveFileExW(at(L"d2").c_str(), at(L"d3").c_str(), MOVEFILE_REPLACE_EXISTING)));
  // The refused moves must not have taken anything out of the source folder.
  EXPECT_EQ("I", read(at(L"d2\\in")));
}

TEST_F(FilesEntries, CopyAndHardLinks) {
  // The system attribute is given at creation so that the copy has something besides content to
  // carry over.
  write(at(L"src"), "content", FILE_ATTRIBUTE_SYSTEM);
  FILETIME written;
  {
    // The inner scope lets the copy's query below use the same variable name; only the write time
    // leaves it. It is read before copying, so it is the source's own time.
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(at(L"src").c_str(), GetFileExInfoStandard, &data));
    written = data.ftLastWriteTime;
  }
  ASSERT_TRUE(CopyFileW(at(L"src").c_str(), at(L"dst").c_str(), TRUE)) << GetLastError();
  EXPECT_EQ("content", read(at(L"dst")));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(at(L"dst").c_str(), GetFileExInfoStandard, &data));
  // A copy takes the attributes and the last-write time of its source, not the time of copying.
  // Both halves of the time are compared.
  EXPECT_NE(0u, data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(written.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);
  EXPECT_EQ(written.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);
  // The last argument means "fail if it exists": TRUE refuses here and FALSE replaces "other"
  // below. A copy reports ERROR_FILE_EXISTS where a move reports ERROR_ALREADY_EXISTS.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), errorOf(CopyFileW(at(L"src").c_str(), at(L"dst").c_str(), TRUE)));
  write(at(L"other"), "old");
  ASSERT_TRUE(CopyFileW(at(L"src").c_str(), at(L"other").c_str(), FALSE));
  EXPECT_EQ("content", read(at(L"other")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), errorOf(CopyFileW(at(L"none").c_str(), at(L"x").c_str(), FALSE)));
  // A source open without shared reading cannot be copied.
  HANDLE locked = keep(CreateFileW(at(L"src").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // The handle stays open until TearDown closes it, so "src" cannot be read from here on. The hard
  // links below are therefore made to "dst".
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
            errorOf(CopyFileW(at(L"src").c_str(), at(L"y").c_str(), FALSE)));

  // The new name comes first and the existing file second, the reverse of CopyFileW.
  ASSERT_TRUE(CreateHardLinkW(at(L"link").c_str(), at(L"dst").c_str(), nullptr));
  EXPECT_EQ("content", read(at(L"link")));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS),
            errorOf(CreateHardLinkW(at(L"link").c_str(), at(L"dst").c_str(), nullptr)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            errorOf(CreateHardLinkW(at(L"link3").c_str(), at(L"none").c_str(), nullptr)));
}

TEST_F(FilesEntries, Finds) {
  ASSERT_TRUE(CreateDirectoryW(at(L"b").c_str(), nullptr));
  write(at(L"A"), "x");
  write(at(L"c.txt"), "x");
  write(at(L"d.TXT"), "x");
  write(at(L"noext"), "x");
  DWORD error = 0;
  auto all = listing(at(L"*"), &error);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), error);
  // Stops the test before the two indexed reads below if the list is too short.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(L".", all[0]);
  EXPECT_EQ(L"..", all[1]);
  // A set leaves the order of the other entries open; only the places of "." and ".." are fixed
  // above.
  EXPECT_EQ((std::set<std::wstring>{L".", L"..", L"A", L"b", L"c.txt", L"d.TXT", L"noext"}),
            std::set<std::wstring>(all.begin(), all.end()));
  // "*.*" also matches names without a dot, such as "noext". Comparing vectors requires the same
  // order too.
  EXPECT_EQ(all, listing(at(L"*.*")));
  auto set = [](std::vector<std::wstring> v) { return std::set<std::wstring>(v.begin(), v.end()); };
  // Patterns ignore case, so "d.TXT" matches, and the name comes back in the case it was stored
  // in.
  EXPECT_EQ((std::set<std::wstring>{L"c.txt", L"d.TXT"}), set(listing(at(L"*.txt"))));
  EXPECT_EQ((std::set<std::wstring>{L"c.txt", L"d.TXT"}), set(listing(at(L"?.tx?"))));
  EXPECT_EQ((std::set<std::wstring>{L"c.txt"}), set(listing(at(L"C*"))));
  EXPECT_EQ((std::vector<std::wstring>{L"noext"}), listing(at(L"NOEXT")));
  // Cleared before each failing find, so that a value left by the previous one cannot satisfy the
  // check.
  error = 0;
  EXPECT_TRUE(listing(at(L"*.none"), &error).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
  error = 0;
  // A missing folder is told apart from a folder without a match: the first gives
  // ERROR_PATH_NOT_FOUND, the second, above, ERROR_FILE_NOT_FOUND.
  EXPECT_TRUE(listing(at(L"missing\\*"), &error).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), error);
  error = 0;
  // A path ending in a backslash names no entry to look for, so the find fails although the folder
  // exists.
  EXPECT_TRUE(listing(dir + L"\\", &error).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
  // The folder itself, named without a pattern, is its own one entry.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(at(L"b").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(std::wstring(L"b"), data.cFileName);
  EXPECT_NE(0u, data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(FindClose(find));
}

// A folder large enough to be read in slices: every entry comes once, with its own size and
// attributes.
TEST_F(FilesEntries, ALargeFolderListsEveryEntryOnceWithItsFacts) {
  // Size and hidden bit follow from the number in the name: f98 has 1 byte and is hidden (98 % 97
  // = 1, 98 % 7 = 0), f100 has 3 bytes and is not. The pair repeats only after 97 * 7 = 679 files,
  // so facts mixed up between near neighbours show.
  constexpr unsigned kFiles = 1500;
  for (unsigned i = 0; i < kFiles; ++i) {
    write(at(L"f" + number(i)), std::string(i % 97, 'x'), i % 7 == 0 ? FILE_ATTRIBUTE_HIDDEN : 0);
  }
  std::set<std::wstring> seen;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(at(L"*").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  do {
    const std::wstring name = data.cFileName;
    // In a do-while loop continue jumps to the condition, so the find still moves on.
    if (name == L"." || name == L"..") continue;
    EXPECT_TRUE(seen.insert(name).second) << "twice: " << std::string(name.begin(), name.end());
    // Drops the leading "f": "f1499" becomes 1499. A name of another shape would make stoul throw.
    const unsigned i = static_cast<unsigned>(std::stoul(name.substr(1)));
    EXPECT_EQ(i % 97, data.nFileSizeLow) << i;
    EXPECT_EQ(i % 7 == 0, (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) << i;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // With repeats ruled out above, the count proves that none is missing.
  EXPECT_EQ(kFiles, seen.size());
}

TEST_F(FilesEntries, Volumes) {
  wchar_t name[MAX_PATH + 1], fs[MAX_PATH + 1];
  DWORD serialC = 0, serialZ = 0, component = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(L"C:\\", name, MAX_PATH + 1, &serialC, &component, &flags, fs, MAX_PATH + 1))
      << GetLastError();
  EXPECT_EQ(std::wstring(L"NTFS"), fs);
  EXPECT_EQ(255u, component);
  EXPECT_NE(0u, flags & FILE_CASE_PRESERVED_NAMES);
  // Besides returning the path, other() makes the folder on the current directory's drive. Its
  // first three characters are that drive's root, such as "Z:\"; the test needs this to be a drive
  // other than C:.
  const std::wstring z = other();
  const std::wstring zRoot = z.substr(0, 3);
  ASSERT_TRUE(GetVolumeInformationW(zRoot.c_str(), nullptr, 0, &serialZ, nullptr, nullptr, nullptr, 0));
  EXPECT_NE(serialC, serialZ);
  EXPECT_TRUE(GetVolumeInformationW(L"\\\\?\\C:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  // A folder that exists but is not the root of a volume has an error of its own.
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_ROOT),
            errorOf(GetVolumeInformationW((dir + L"\\").c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)));
  // The file system's name does not fit in one character.
  EXPECT_FALSE(GetVolumeInformationW(L"C:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, 1));
  // SetErrorMode returns the mode it replaces, so the second call both puts the old mode back and
  // reveals the one just set.
  UINT before = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(static_cast<UINT>(SEM_FAILCRITICALERRORS), SetErrorMode(before));
}

} // namespace

// Documented behaviour that Wine's file system does not share, so tested on winsim only: Wine
// reports ARCHIVE on every file, emulates READONLY with host permissions (void for root), stores no
// creation time, checks no handle access for SetFileTime/SetEndOfFile, keeps its drives on one host
// volume, renames nothing by case alone, is lenient with "C:" and a separator after a file name, and
// takes February 29 of any year. Its rename of one link of a file onto another does nothing.
#include "files_fixture.h"

using namespace filestest;

namespace {

using FilesStrict = FilesTest;

// The steps build on each other: the three bytes written here are the size checked near the end,
// and the loop leaves f with the attributes of its last row, which the later extended query reads
// back. A plain new file starts as ARCHIVE, a new folder as DIRECTORY alone.
TEST_F(FilesStrict, Attributes) {
  write(at(L"f"), "abc");
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(at(L"f").c_str()));
  ASSERT_TRUE(CreateDirectoryW(at(L"d").c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(at(L"d").c_str()));
  struct Case {
    // What is passed in and what must be read back. The two differ only in the last row, where
    // 0x12 goes in and 0x02 comes out.
    DWORD set, read;
  } cases[] = {
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED},
      {FILE_ATTRIBUTE_TEMPORARY, FILE_ATTRIBUTE_TEMPORARY},
      // The directory bit cannot be set on a file.
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
  };
  // Every row is applied over the result of the one before, so the loop also proves that a set
  // replaces the old bits instead of adding to them: after HIDDEN and SYSTEM (0x06), setting
  // READONLY and ARCHIVE must read 0x21, not 0x27.
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFileAttributesW(at(L"f").c_str(), c.set));
    EXPECT_EQ(c.read, GetFileAttributesW(at(L"f").c_str())) << std::hex << c.set;
  }
  // The directory bit is not passed here, yet it must survive: 0x02 is set and 0x12 is read.
  ASSERT_TRUE(SetFileAttributesW(at(L"d").c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN), GetFileAttributesW(at(L"d").c_str()));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(at(L"f").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(3u, data.nFileSizeLow);
  // HIDDEN is what the last row of the table left on the file, so reordering the rows changes this
  // expectation.
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), data.dwFileAttributes);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), errorOf(SetFileAttributesW(at(L"none").c_str(), 0)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            errorOf(GetFileAttributesExW(at(L"none").c_str(), GetFileExInfoStandard, &data)));
}

TEST_F(FilesStrict, ReadOnlyAndHiddenFiles) {
  write(at(L"ro"), "abc");
  ASSERT_TRUE(SetFileAttributesW(at(L"ro").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            errorOfHandle(CreateFileW(at(L"ro").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
  // Only read access is asked for, but CREATE_ALWAYS would empty the file, so READONLY must refuse
  // it as it refuses a write.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            errorOfHandle(CreateFileW(at(L"ro").c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
  // A read-only file still opens for reading when its content is kept, which shows that the
  // refusals come from the access or the disposition asked for.
  EXPECT_EQ(0u, errorOfHandle(CreateFileW(at(L"ro").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(DeleteFileW(at(L"ro").c_str())));
  // Proves that none of the refused calls changed the file, above all that CREATE_ALWAYS failed
  // before truncating it.
  EXPECT_EQ("abc", read(at(L"ro")));

  // Creation adds ARCHIVE to the attributes asked for, so HIDDEN (0x02) reads back as 0x22.
  write(at(L"hidden"), "abc", FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            GetFileAttributesW(at(L"hidden").c_str()));
  // Overwriting a hidden file with CREATE_ALWAYS requires the caller to name HIDDEN again. NORMAL
  // does not, so this call is refused, while the next one differs only in that attribute and
  // succeeds.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            errorOfHandle(CreateFileW(at(L"hidden").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)));
  EXPECT_EQ(0u, errorOfHandle(CreateFileW(at(L"hidden").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_HIDDEN, nullptr)));
}

TEST_F(FilesStrict, MoveAcrossVolumes) {
  // The root comes without a trailing backslash, so each path below adds its own.
  const std::wstring z = other();
  write(at(L"f"), "data", FILE_ATTRIBUTE_HIDDEN);
  // Without MOVEFILE_COPY_ALLOWED a move is a pure rename, which cannot leave its volume. The
  // source has to survive the refusal, as the next move uses it again.
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), errorOf(MoveFileExW(at(L"f").c_str(), (z + L"\\f").c_str(), 0)));
  EXPECT_TRUE(exists(at(L"f")));
  ASSERT_TRUE(MoveFileExW(at(L"f").c_str(), (z + L"\\f").c_str(), MOVEFILE_COPY_ALLOWED)) << GetLastError();
  EXPECT_FALSE(exists(at(L"f")));
  EXPECT_EQ("data", read(z + L"\\f"));
  // Only the HIDDEN bit is tested, so other attributes on the copy do not matter.
  EXPECT_NE(0u, GetFileAttributesW((z + L"\\f").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(CreateDirectoryW(at(L"d").c_str(), nullptr));
  // The copy fallback covers files only; a directory is refused even with the flag.
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE),
            errorOf(MoveFileExW(at(L"d").c_str(), (z + L"\\d").c_str(), MOVEFILE_COPY_ALLOWED)));
  // A hard link is a second name within one volume. The target is created first so that the error
  // can only be about the volume, not about a missing file.
  write(z + L"\\g", "g");
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE),
            errorOf(CreateHardLinkW(at(L"g").c_str(), (z + L"\\g").c_str(), nullptr)));
}

TEST_F(FilesStrict, Renames) {
  write(at(L"b"), "B");
  write(at(L"ro"), "R");
  // READONLY protects this file as a target: neither MOVEFILE_REPLACE_EXISTING nor a copy that may
  // overwrite gets past it. The refused move must leave b in place, because the copy and the case
  // change below start from it.
  SetFileAttributesW(at(L"ro").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            errorOf(MoveFileExW(at(L"b").c_str(), at(L"ro").c_str(), MOVEFILE_REPLACE_EXISTING)));
  ASSERT_TRUE(CopyFileW(at(L"b").c_str(), at(L"copy").c_str(), FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(CopyFileW(at(L"b").c_str(), at(L"ro").c_str(), FALSE)));
  // One name of a file moved onto another: refused, then replacing it.
  ASSERT_TRUE(CreateHardLinkW(at(L"link").c_str(), at(L"copy").c_str(), nullptr));
  // Both names already lead to the same file, but without the replace flag an existing target name
  // is still an error.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS),
            errorOf(MoveFileExW(at(L"copy").c_str(), at(L"link").c_str(), 0)));
  // With the flag, the source name disappears and the content stays reachable through the other
  // name.
  ASSERT_TRUE(MoveFileExW(at(L"copy").c_str(), at(L"link").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(exists(at(L"copy")));
  EXPECT_EQ("B", read(at(L"link")));
  // A change of case only renames the entry.
  ASSERT_TRUE(MoveFileW(at(L"b").c_str(), at(L"B").c_str())) << GetLastError();
  WIN32_FIND_DATAW data;
  // The search uses the old lower-case name, so it succeeds only if lookup ignores case, and the
  // returned name shows the case that is stored now.
  HANDLE find = FindFirstFileW(at(L"b").c_str(), &data);
  // Stops the test here on failure, so the data is not read and FindClose never gets an invalid
  // handle.
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(std::wstring(L"B"), data.cFileName);
  FindClose(find);
}

TEST_F(FilesStrict, HandleAccessAndTimes) {
  write(at(L"f"), "abc");
  // This handle stays open through the whole test, so it shares writing to let the second handle
  // open beside it.
  HANDLE r = keep(CreateFileW(at(L"f").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, r);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(SetEndOfFile(r)));
  // Both halves are non-zero and different, so a dropped or swapped half would show up in the
  // comparison below. The value is a moment in 2014, far from the time at which the file is made.
  FILETIME creation{0x12345670, 0x01D00000};
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(SetFileTime(r, &creation, nullptr, nullptr)));
  // FILE_WRITE_ATTRIBUTES alone is enough to set times; no right to write data is needed.
  HANDLE w = keep(CreateFileW(at(L"f").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(SetFileTime(w, &creation, nullptr, nullptr));
  FILETIME read{};
  // Reads through the handle opened before the change, which shows that the time belongs to the
  // file and not to the handle that set it.
  ASSERT_TRUE(GetFileTime(r, &read, nullptr, nullptr));
  EXPECT_EQ(creation.dwLowDateTime, read.dwLowDateTime);
  EXPECT_EQ(creation.dwHighDateTime, read.dwHighDateTime);
}

TEST_F(FilesStrict, NamesWineTakes) {
  write(at(L"file.txt"), "x");
  // Clears the error so that a code left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at(L"file.txt\\").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
  // This call wants a root path with its trailing backslash; a drive without one is not a valid
  // name for it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME),
            errorOf(GetVolumeInformationW(L"C:", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)));
  // A bare drive letter is the current directory when it is on that drive.
  ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
  wchar_t buffer[MAX_PATH];
  // On success the returned length leaves out the terminating null, so it equals the size of the
  // string.
  EXPECT_EQ(dir.size(), GetFullPathNameW(L"C:", MAX_PATH, buffer, nullptr));
  EXPECT_EQ(dir, std::wstring(buffer));
  // The current directory is shared by the whole process, so it is moved off the test folder
  // before other tests run.
  SetCurrentDirectoryW(L"C:\\");
}

TEST(FilesStrictTimes, NoLeapDayInACommonYear) {
  // The fields run year, month, day of week, day, so the zero is the weekday and 29 is the day.
  SYSTEMTIME st{2021, 2, 0, 29, 0, 0, 0, 0};
  FILETIME out;
  SetLastError(0);
  EXPECT_FALSE(SystemTimeToFileTime(&st, &out));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // Only the year changes, so the success that follows pins the earlier refusal on the leap-year
  // rule.
  st.wYear = 2024;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &out));
}

} // namespace

// File records, sizes, the find operations, createFile and the copy loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/fs/createfile.h"
#include "base/fs/crttime.h"
#include "base/fs/direntry.h"
#include "base/fs/filepair.h"
#include "base/fs/filesize.h"
#include "base/fs/findfile.h"
#include "base/runtime/runtimeerrors.h"
#include "fstestfolder.h"

namespace {

// 100-nanosecond intervals from 1601 to 1970.
constexpr unsigned long long kEpochDifference = 116444736000000000ULL;

// The added 1234567 ticks are 0.1234567 s, so a reader of these times has to drop a fraction to
// get back to whole seconds. For kWinter the sum is 132551856001234567 ticks. It needs 64 bits,
// while FILETIME holds two 32-bit halves, so the casts split it into low and high.
FILETIME fileTimeOfSeconds(long long seconds) {
  const unsigned long long ticks = kEpochDifference + static_cast<unsigned long long>(seconds) * 10000000ULL + 1234567;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// FILE_WRITE_ATTRIBUTES is the right SetFileTime needs, and FILE_FLAG_BACKUP_SEMANTICS lets
// CreateFileW open a folder as well as a file. The function must return void because ASSERT_NE
// leaves it with a plain return; the calling test then runs on.
void setTimes(const std::wstring& path, long long creation, long long access, long long write) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FILETIME c = fileTimeOfSeconds(creation), a = fileTimeOfSeconds(access), w = fileTimeOfSeconds(write);
  EXPECT_TRUE(SetFileTime(file, &c, &a, &w));
  CloseHandle(file);
}

// E is named by the caller and F is deduced. An exception of another type passes through and fails
// the test in the framework, while a call that throws nothing gives "(no failure)", which no
// expected message prefix matches.
template <class E, class F>
std::string failureText(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(no failure)";
}

// With a start position of 0, rfind can match at index 0 alone, so the rest of the text is not
// searched. The tests compare up to the error code and leave out the system's own wording after
// it, which depends on the language.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Converts one wchar_t to one char without a code page, so the result equals the path just for
// ASCII names, such as those the tests look for in messages.
std::string narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// Winter and summer in both hemispheres: the seconds must not move with the daylight state.
const long long kWinter = 1610712000; // 2021-01-15 12:00:00 UTC
const long long kSummer = 1625140800; // 2021-07-01 12:00:00 UTC

TEST(DirEntry, FileFactsWithTimesAsUtcSeconds) {
  FsTestFolder folder;
  const std::wstring file = folder / L"Report.TXT";
  FsTestFolder::writeFile(file, std::string(5000, 'x'));
  // Wine cannot keep a creation time of its own on the host's file system: it follows the write time.
  setTimes(file, kSummer, kWinter, kSummer);

  // The file was written as Report.TXT and is asked for as report.txt, so the expected name has to
  // come from the directory entry and not from the argument.
  const DirEntry entry = readDirEntry(folder / L"report.txt");
  EXPECT_EQ(entry.name, L"Report.TXT");
  EXPECT_EQ(entry.size, 5000u);
  EXPECT_EQ(entry.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(entry.reparsePoint);
  EXPECT_FALSE(entry.nameSurrogate);
  EXPECT_EQ(entry.creationTime, kSummer);
  EXPECT_EQ(entry.lastAccessTime, kWinter);
  EXPECT_EQ(entry.lastWriteTime, kSummer);

  FsTestFolder::makeFolder(folder / L"sub");
  // The trailing backslash must not end up in the name or leave it empty.
  const DirEntry sub = readDirEntry(folder / L"sub\\");
  EXPECT_EQ(sub.name, L"sub");
  EXPECT_NE(sub.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(DirEntry, VolumeRootAndMissingPaths) {
  const DirEntry root = readDirEntry(L"C:\\");
  EXPECT_EQ(root.name, L"\\\\?\\C:\\");
  EXPECT_NE(root.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(root.reparsePoint);
  EXPECT_FALSE(root.nameSurrogate);
  EXPECT_EQ(root.creationTime, 0);
  EXPECT_EQ(root.lastWriteTime, 0);
  EXPECT_EQ(root.lastAccessTime, 0);
  EXPECT_EQ(root.size, 0u);

  FsTestFolder folder;
  // The code tells which part is missing: 2 when the last component is absent, 3 in the next
  // check, where the folder above it is absent too. Both arrive as PathNotFoundException.
  const std::string missing = failureText<RunTime::PathNotFoundException>([&] { readDirEntry(folder / L"none"); });
  EXPECT_TRUE(startsWith(missing, "Unable to get file (" + narrow(folder / L"none") + ") attributes: (2) ")) << missing;
  const std::string deeper =
      failureText<RunTime::PathNotFoundException>([&] { readDirEntry(folder / L"none\\deeper"); });
  EXPECT_TRUE(startsWith(deeper, "Unable to get file (" + narrow(folder / L"none\\deeper") + ") attributes: (3) "))
      << deeper;
}

// Leaving wYear at 0 marks the date as a yearly rule: wDay is then the occurrence of the weekday
// in the month, with 5 for the last one, and weekday 0 is Sunday. rule(3, 0, 2, 2) is the second
// Sunday of March at 02:00, which is 14 March in 2021.
SYSTEMTIME rule(WORD month, WORD weekday, WORD week, WORD hour) {
  SYSTEMTIME time{};
  time.wMonth = month;
  time.wDayOfWeek = weekday;
  time.wDay = week;
  time.wHour = hour;
  return time;
}

// Bias counts the minutes to add to local time to reach UTC. With 300 and a DaylightBias of -60,
// 08:00 in July becomes 08:00 + 240 minutes = 12:00 UTC. Month 0 in a rule means the zone has no
// daylight time, so its DaylightBias is 0.
TIME_ZONE_INFORMATION zone(LONG bias, SYSTEMTIME daylightStart, SYSTEMTIME standardStart) {
  TIME_ZONE_INFORMATION info{};
  info.Bias = bias;
  info.DaylightDate = daylightStart;
  info.StandardDate = standardStart;
  info.DaylightBias = daylightStart.wMonth != 0 ? -60 : 0;
  return info;
}

TEST(LocalTimeConversion, FollowsTheZoneRules) {
  const TIME_ZONE_INFORMATION eastern = zone(300, rule(3, 0, 2, 2), rule(11, 0, 1, 2));
  const TIME_ZONE_INFORMATION central = zone(-60, rule(3, 0, 5, 2), rule(10, 0, 5, 3)); // last Sundays
  const TIME_ZONE_INFORMATION southern = zone(-600, rule(10, 0, 1, 2), rule(4, 0, 1, 3));
  const TIME_ZONE_INFORMATION japan = zone(-540, SYSTEMTIME{}, SYSTEMTIME{});
  // An isdst of -1 leaves the choice to the zone's rules, while 0 and 1 force standard and
  // daylight time. Hence 15 January 08:00 with 1 gives 08:00 + 4 h and 1 July 07:00 with 0 gives
  // 07:00 + 5 h, both 12:00 UTC.
  const struct {
    const TIME_ZONE_INFORMATION* zone;
    int year, month, day, hour, minute, second, isdst;
    long long expected;
  } cases[] = {
      {&eastern, 2021, 7, 1, 8, 0, 0, -1, kSummer},          // daylight time: UTC-4
      {&eastern, 2021, 1, 15, 7, 0, 0, -1, kWinter},         // standard time: UTC-5
      {&eastern, 2021, 1, 15, 8, 0, 0, 1, kWinter},          // told daylight, whatever the date
      {&eastern, 2021, 7, 1, 7, 0, 0, 0, kSummer},           // told standard
      {&eastern, 2021, 3, 14, 3, 0, 0, -1, 1615705200},      // the first hour of daylight time
      {&eastern, 2021, 3, 14, 1, 59, 59, -1, 1615705199},    // the last second before it
      {&eastern, 2021, 6, 31, 8, 0, 0, -1, kSummer},         // 31 June is 1 July
      {&eastern, 2021, 7, 1, 32, 0, 0, -1, kSummer + 86400}, // hours carry over too
      {&eastern, 1969, 12, 31, 19, 0, 0, 0, 0},
      {&eastern, 1969, 12, 31, 18, 59, 59, 0, -1}, // before 1970 UTC
      {&eastern, 3001, 1, 1, 0, 0, 0, 0, -1},      // after 3000
      {&central, 2021, 3, 28, 3, 0, 0, -1, 1616893200},
      {&central, 2021, 3, 27, 12, 0, 0, -1, 1616842800},
      {&southern, 2021, 1, 15, 23, 0, 0, -1, kWinter}, // summer across the turn of the year
      {&southern, 2021, 7, 1, 22, 0, 0, -1, kSummer},
      {&japan, 2021, 7, 1, 21, 0, 0, -1, kSummer},
      {&japan, 2021, 7, 1, 21, 0, 0, 1, kSummer}, // no daylight time to be in
  };
  for (const auto& c : cases) {
    // std::tm counts years from 1900 and months from 0. Days and hours go in unchanged, even 31
    // June or hour 32, because carrying them over is part of what is tested.
    std::tm broken{};
    broken.tm_year = c.year - 1900;
    broken.tm_mon = c.month - 1;
    broken.tm_mday = c.day;
    broken.tm_hour = c.hour;
    broken.tm_min = c.minute;
    broken.tm_sec = c.second;
    broken.tm_isdst = c.isdst;
    // The zone is an argument, so the expected seconds do not depend on the zone of the machine
    // running the test.
    EXPECT_EQ(crt::mktime64(broken, *c.zone), c.expected)
        << c.zone->Bias << ": " << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
  }
}

TEST(DirectorySize, TreeSumsWithoutDotEntries) {
  FsTestFolder folder;
  FsTestFolder::writeFile(folder / L"a", std::string(100, 'a'));
  FsTestFolder::writeFile(folder / L"empty", "");
  FsTestFolder::makeFolder(folder / L"sub");
  FsTestFolder::writeFile(folder / L"sub\\b", std::string(5000, 'b'));
  FsTestFolder::makeFolder(folder / L"sub\\deeper");
  FsTestFolder::writeFile(folder / L"sub\\deeper\\c", std::string(7, 'c'));
  // Names that the plain path form would rewrite are folders like any other.
  const std::wstring dots = L"\\\\?\\" + folder.path() + L"\\...";
  ASSERT_TRUE(CreateDirectoryW(dots.c_str(), nullptr)) << GetLastError();
  FsTestFolder::writeFile(dots + L"\\d", std::string(11, 'd'));
  const std::wstring trailing = L"\\\\?\\" + folder.path() + L"\\x.";
  ASSERT_TRUE(CreateDirectoryW(trailing.c_str(), nullptr)) << GetLastError();
  FsTestFolder::writeFile(trailing + L"\\e", std::string(13, 'e'));

  // The sum is 5131 bytes; the file "empty" adds 0. The next call passes false and gets 100, so
  // files below the top level are left out.
  EXPECT_EQ(directorySize(folder.path(), true), 100u + 5000u + 7u + 11u + 13u);
  EXPECT_EQ(directorySize(folder.path() + L"\\", false), 100u);
  // The ".." has to be resolved before the search: "sub\deeper\.." is "sub", which holds 5000 + 7
  // bytes.
  EXPECT_EQ(directorySize(folder / L"sub\\deeper\\..", true), 5007u);
  EXPECT_EQ(fileSize(folder / L"sub\\b"), 5000u);

  // fileSize looks for the entry itself and gets code 2. directorySize searches inside the folder,
  // so its message shows the path with a backslash and the code is 3.
  const std::string missing = failureText<RunTime::PathNotFoundException>([&] { fileSize(folder / L"none"); });
  EXPECT_TRUE(startsWith(missing, "Unable to read directory (" + narrow(folder / L"none") + "): (2) ")) << missing;
  const std::string noFolder =
      failureText<RunTime::PathNotFoundException>([&] { directorySize(folder / L"none", true); });
  EXPECT_TRUE(startsWith(noFolder, "Unable to read directory (" + narrow(folder / L"none") + "\\): (3) ")) << noFolder;
}

TEST(FindFile, WithoutRepairTheErrorStaysTheThreadsLastError) {
  FsTestFolder folder;
  WIN32_FIND_DATAW data;
  // Clearing the last error first makes sure that the code checked below was set by this call.
  SetLastError(0);
  HANDLE find = findFirstFileLong(L"\\\\?\\" + folder.path() + L"\\none", data, false);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Closing an invalid handle is allowed. The handle is passed by reference and reads
  // INVALID_HANDLE_VALUE afterwards, as it also does after a real close below.
  closeFindHandle(find);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);

  FsTestFolder::writeFile(folder / L"one", "1");
  find = findFirstFile(folder.path(), L"o*", data, true);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, L"one");
  closeFindHandle(find);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
}

TEST(CreateFileRepair, OpensCreatesAndReportsTheCode) {
  FsTestFolder folder;
  HandleHolder holder;
  createFile(holder, folder.path(), L"new.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 15);
  EXPECT_TRUE(holder.valid());
  // The file was opened with share mode 0, so the handle is released before the name is used
  // again.
  holder.close();
  EXPECT_TRUE(FsTestFolder::exists(folder / L"new.bin"));

  const std::string exists = failureText<RunTime::AlreadyExistsException>([&] {
    // CREATE_NEW on an existing file fails with code 80, which arrives as AlreadyExistsException.
    // The holder stays invalid and can be used for the next call.
    createFile(holder, folder.path(), L"new.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  });
  EXPECT_TRUE(startsWith(exists, "Unable to create file '" + narrow(folder / L"new.bin") + "': (80) ")) << exists;
  EXPECT_FALSE(holder.valid());
  const std::string missing = failureText<RunTime::PathNotFoundException>(
      [&] { createFile(holder, L"", folder / L"none", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, -3); });
  EXPECT_TRUE(startsWith(missing, "Unable to create file '" + narrow(folder / L"none") + "': (2) ")) << missing;
}

struct CopyResult {
  std::string copied;
  char last;
};

// Writes the bytes to "in", copies them to "out" through copyStream and reads "out" back,
// returning both the content and the byte copyStream answered.
CopyResult copyThrough(FsTestFolder& folder, const std::string& bytes) {
  FsTestFolder::writeFile(folder / L"in", bytes);
  FilePair pair;
  createFile(pair.input, L"", folder / L"in", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
             FILE_FLAG_SEQUENTIAL_SCAN, 15);
  createFile(pair.output, L"", folder / L"out", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 15);
  CopyResult result;
  result.last = copyStream(pair);
  // The output was opened with share mode 0, so this close must come before "out" is opened again
  // for reading.
  pair.close();
  EXPECT_FALSE(pair.input.valid());
  EXPECT_FALSE(pair.output.valid());
  HandleHolder out;
  createFile(out, L"", folder / L"out", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 1);
  // One read has to take in the whole file. The longest input is 8192 + 17 + 2 = 8211 bytes; a
  // case above 16384 bytes would be cut here and fail the comparison.
  char buffer[16384];
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(out.get(), buffer, sizeof buffer, &read, nullptr));
  result.copied.assign(buffer, read);
  return result;
}

TEST(CopyStream, CopiesBlocksUnchangedAndAnswersTheLastByte) {
  std::string bytes;
  // The lengths cover nothing, less than 4096 bytes, exactly 4096, and two times 4096 with a rest.
  // The final "\r\n" shows that line ends pass through untranslated.
  for (int i = 0; i < 4096 * 2 + 17; ++i) bytes += static_cast<char>('a' + i % 26);
  bytes += "\r\n";
  const struct {
    std::string input;
    char last;
  } cases[] = {{"", 0}, {"line\n", '\n'}, {std::string(4096, 'z'), 'z'}, {bytes, '\n'}};
  for (const auto& c : cases) {
    FsTestFolder folder;
    const CopyResult result = copyThrough(folder, c.input);
    EXPECT_EQ(result.copied, c.input);
    EXPECT_EQ(result.last, c.last);
  }
}

TEST(FilePair, ReadsTheFileIntoADuplicateOfStandardOutput) {
  FsTestFolder folder;
  FsTestFolder::writeFile(folder / L"cat.txt", "copied to standard output without a line end");
  FilePair pair = openFilePair(folder.path(), L"cat.txt", false, 15);
  ASSERT_TRUE(pair.input.valid());
  ASSERT_TRUE(pair.output.valid());
  EXPECT_NE(pair.output.get(), GetStdHandle(STD_OUTPUT_HANDLE));
  // The last byte tells the caller whether the text ended its line. It is 'd' here, so the test
  // adds the line end itself.
  EXPECT_EQ(copyStream(pair), 'd');
  writeAll(pair.output.get(), "\n", 1);
  // Closing the pair closes the duplicate; closing the process's own handle would cut off later
  // output, including the test report.
  pair.close();
  EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE) << "the original stays open";

  const std::string missing =
      failureText<RunTime::PathNotFoundException>([&] { openFilePair(folder.path(), L"none", false, 15); });
  EXPECT_TRUE(startsWith(missing, "Unable to create file '" + narrow(folder / L"none") + "': (2) ")) << missing;
}

TEST(WriteAll, WritesTheWholeBlock) {
  FsTestFolder folder;
  HandleHolder out;
  createFile(out, L"", folder / L"w", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 15);
  writeAll(out.get(), "abc", 3);
  // A block of length 0 is accepted and adds nothing, so the size below stays 3.
  writeAll(out.get(), "", 0);
  out.close();
  EXPECT_EQ(fileSize(folder / L"w"), 3u);
  // A handle that cannot write is a failure with its code.
  HandleHolder in;
  createFile(in, L"", folder / L"w", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 15);
  const std::string text = failureText<RunTime::AccessDeniedException>([&] { writeAll(in.get(), "x", 1); });
  EXPECT_TRUE(startsWith(text, "Unable to write to file: (5) ")) << text;
}

} // namespace

// File times under chosen time zones, and createFile's repairs against stored descriptors.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "base/fs/createfile.h"
#include "base/fs/direntry.h"
#include "base/fs/filepair.h"
#include "base/fs/filetimes.h"
#include "base/runtime/runtimeerrors.h"
#include "fssecurity.linux.h"
#include "fstestfolder.h"

namespace {

constexpr unsigned long long kEpochDifference = 116444736000000000ULL;

// 100-nanosecond ticks since 1601, with no fraction added, so 0 seconds gives exactly the 1970
// epoch used at the end of the zone test.
FILETIME fileTimeOfSeconds(long long seconds) {
  const unsigned long long ticks = kEpochDifference + static_cast<unsigned long long>(seconds) * 10000000ULL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

const long long kWinter = 1610712000; // 2021-01-15 12:00:00 UTC
const long long kSummer = 1625140800; // 2021-07-01 12:00:00 UTC
const long long kOld = 946684799;     // 1999-12-31 23:59:59 UTC

// One zone per test process: the zone is read when the process first needs it.
class FileTimesInZone : public testing::TestWithParam<const wchar_t*> {};

TEST_P(FileTimesInZone, AreUtcSeconds) {
  // TZ has to be set before the first use of any time function here. In these strings the sign
  // counts westward: EST5 is UTC-5, JST-9 is UTC+9 and <-0330>3:30 is UTC-3:30.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TZ", GetParam()));
  FsTestFolder folder;
  const std::wstring file = folder / L"f";
  FsTestFolder::writeFile(file, "x");
  HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The three moments fall on different sides of the daylight rules, so a conversion that used one
  // offset for all of them would be an hour off in at least one.
  const FILETIME c = fileTimeOfSeconds(kOld), a = fileTimeOfSeconds(kWinter), w = fileTimeOfSeconds(kSummer);
  ASSERT_TRUE(SetFileTime(handle, &c, &a, &w));
  // The handle was opened with share mode 0 and is closed before the entry is read.
  CloseHandle(handle);

  const DirEntry entry = readDirEntry(file);
  EXPECT_EQ(entry.creationTime, kOld);
  EXPECT_EQ(entry.lastAccessTime, kWinter);
  EXPECT_EQ(entry.lastWriteTime, kSummer);
  EXPECT_EQ(fileTimeToLocalTime(fileTimeOfSeconds(0)), 0);
}

// With daylight saving north and south of the equator (one of them is in it whenever this runs),
// without it, and a zone off the full hour.
INSTANTIATE_TEST_SUITE_P(Zones, FileTimesInZone,
                         testing::Values(L"EST5EDT,M3.2.0,M11.1.0", L"AEST-10AEDT,M10.1.0,M4.1.0/3", L"JST-9", L"UTC0",
                                         L"<-0330>3:30"));

// -1 stands for a zone without daylight time, as opposed to 1 for one where it is in effect now.
TEST(DaylightState, OfAZoneWithoutDaylightTime) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"TZ", L"JST-9"));
  EXPECT_EQ(daylightState(), -1);
}

TEST(DaylightState, OfAZoneAlwaysInDaylightTime) {
  // The rule switches daylight time on at the start of the year and off after its end.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TZ", L"XST5XDT,J1/0,J365/25"));
  // J365/25 is 25 hours after the start of 31 December, which is 01:00 on 1 January of the next
  // year. Daylight time therefore covers every date the test can run on.
  EXPECT_EQ(daylightState(), 1);
}

TEST(DirEntryRefused, AFindRefusedIsNoMissingEntry) {
  FsTestFolder folder;
  FsTestFolder::makeFolder(folder / L"locked");
  FsTestFolder::writeFile(folder / L"locked\\file", "x");
  // Stored last, because the file could not be created once the folder refuses access. The refusal
  // sits on the folder, so searching it for the file fails with code 5, and the message differs
  // from the one for a missing entry.
  storeDacl(folder / L"locked", kSystemOnly);
  try {
    readDirEntry(folder / L"locked\\file");
    ADD_FAILURE() << "read";
  } catch (const RunTime::AccessDeniedException& e) {
    const std::wstring shown = folder / L"locked\\file";
    const std::string expected =
        "Unable to get file information for the (" + std::string(shown.begin(), shown.end()) + "): (5) ";
    EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
  }
}

TEST(CreateFileRepair, ClearsHiddenAndSystemAndReadOnlyOnlyForWriting) {
  // The grant follows the requested access: GR for reading, GW for writing, in both cases for BA,
  // the administrators group. The read-only attribute blocks writing alone, so it is expected to
  // survive the read case.
  const struct {
    DWORD access;
    DWORD remaining;
    const wchar_t* grant;
  } cases[] = {{GENERIC_READ, FILE_ATTRIBUTE_READONLY, L"(A;OICI;GR;;;BA)"}, {GENERIC_WRITE, 0, L"(A;OICI;GW;;;BA)"}};
  for (const auto& c : cases) {
    FsTestFolder folder;
    const std::wstring file = folder / L"locked";
    FsTestFolder::writeFile(file, "x");
    // The attributes are set before the descriptor is stored. Its right 0x100 is
    // FILE_WRITE_ATTRIBUTES, so clearing attributes is possible at once, while the open needs a
    // grant first.
    ASSERT_TRUE(
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // Nothing but the attributes may be written.
    storeDacl(file, L"D:P(A;;0x100;;;BA)(A;OICI;FA;;;SY)");
    HandleHolder holder;
    createFile(holder, L"", file, c.access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 15);
    EXPECT_TRUE(holder.valid());
    holder.close();
    const DWORD attributes = GetFileAttributesW(file.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), c.remaining);
    const std::wstring sddl = storedSddl(file);
    // The P flag marks a list protected from inheritance. Finding it together with the new entry
    // shows that the stored list was extended.
    EXPECT_NE(sddl.find(L"D:P"), std::wstring::npos) << "the grant stays on disk";
    EXPECT_NE(sddl.find(c.grant), std::wstring::npos) << std::string(sddl.begin(), sddl.end());
  }
}

TEST(CreateFileRepair, AGrantThatDoesNotHelpEndsAfterTheAttempts) {
  FsTestFolder folder;
  const std::wstring file = folder / L"readonly";
  FsTestFolder::writeFile(file, "x");
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  storeDacl(file, kSystemOnly);
  // Without GENERIC_WRITE the read-only attribute stays, so every retry is refused again.
  HandleHolder holder;
  try {
    // FILE_WRITE_DATA is a single specific right, a different bit from GENERIC_WRITE, so the
    // attribute is left alone and the call must give up with the last code, 5.
    createFile(holder, L"", file, FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, 15);
    ADD_FAILURE() << "opened";
  } catch (const RunTime::AccessDeniedException& e) {
    const std::string expected = "Unable to create file '" + std::string(file.begin(), file.end()) + "': (5) ";
    EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
  }
  EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(storedSddl(file).find(L";;;BA)"), std::wstring::npos) << "the grant stays on disk";
}

TEST(CreateFileRepair, BackupSemanticsOnAFileGetNoGrant) {
  FsTestFolder folder;
  const std::wstring file = folder / L"locked";
  FsTestFolder::writeFile(file, "x");
  storeDacl(file, kSystemOnly);
  // Read after the refusing list is stored, so the comparison at the end detects any change that
  // the failed open made to the descriptor.
  const std::wstring before = storedSddl(file);
  HandleHolder holder;
  try {
    createFile(holder, L"", file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 15);
    ADD_FAILURE() << "opened";
  } catch (const RunTime::AccessDeniedException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to create file '", 0), 0u) << e.what();
  }
  EXPECT_EQ(storedSddl(file), before);
}

TEST(CreateFileRepair, NewFileInARefusedFolderGrantsOnTheParent) {
  FsTestFolder folder;
  FsTestFolder::makeFolder(folder / L"parent");
  storeDacl(folder / L"parent", kSystemOnly);
  HandleHolder holder;
  // The new file has no descriptor yet, so access can be granted on its parent alone. A last
  // argument of 1 ends in the refusal, while 15 leaves room for the grant and another try.
  // CREATE_NEW in the second call also requires that the first left no file behind.
  EXPECT_THROW(createFile(holder, folder / L"parent", L"new", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 1),
               RunTime::AccessDeniedException);
  createFile(holder, folder / L"parent", L"new", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 15);
  EXPECT_TRUE(holder.valid());
}

TEST(FilePair, AReaderThatWentAwayOnlyStopsTheWriting) {
  FsTestFolder folder;
  // 196614 bytes, with a different final byte. An answer of 'z' is possible only if reading went
  // on after the first failed write.
  FsTestFolder::writeFile(folder / L"big", std::string(3 * 65536 + 5, 'y') + "z");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // Keeps the real standard output so that it can be put back. Descriptor 1 then becomes the write
  // end of a pipe whose read end is already closed, and every write to it fails.
  const int saved = dup(1);
  ASSERT_EQ(dup2(ends[1], 1), 1);
  close(ends[1]);
  FilePair pair = openFilePair(L"", folder / L"big", false, 15);
  const char last = copyStream(pair);
  // Writing to the broken output again must not throw either.
  writeAll(pair.output.get(), "\n", 1);
  pair.close();
  // Standard output is restored before the check, since a failure reported earlier would go into
  // the broken pipe.
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(last, 'z') << "the input is read to its end";
}

} // namespace

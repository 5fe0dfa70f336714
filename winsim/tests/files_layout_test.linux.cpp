// The file system as winsim lays it out on the host: drives, the new machine's folders, NTFS order,
// short-name generation, the MAX_PATH limit of plain forms, share modes between processes.
#include "childprocess.linux.h"
#include "files_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace filestest;

namespace {

using FilesLayout = FilesTest;

// Checks how winsim maps Windows drives onto host folders, often by acting on one side and looking
// from the other: a file written through Win32 is read under drives/ in the machine's root, or
// made there and then looked up by its Windows name. The root comes from WINSIM_ROOT, which must
// be set, since a string cannot be built from a null pointer. Some tests change state of the whole
// process, such as the current directory or descriptor 1, and put it back themselves. The last
// test runs its own body again in child processes, with environment variables choosing the part
// they play.
std::string machine() {
  return std::getenv("WINSIM_ROOT");
}

// With shortNames set, the list holds the generated names instead, and an entry without one adds
// an empty string. A find that fails gives an empty list, with no way to tell why.
std::vector<std::wstring> listing(const std::wstring& pattern, bool shortNames = false) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(shortNames ? data.cAlternateFileName : data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

TEST(FilesMachine, NewMachineFolders) {
  for (const wchar_t* folder : {L"C:\\Windows", L"C:\\Windows\\System32", L"C:\\Windows\\Temp", L"C:\\Program Files",
                                L"C:\\Program Files (x86)", L"C:\\ProgramData", L"C:\\Users\\Administrator",
                                L"C:\\Users\\Public", L"C:\\Users\\Default"}) {
    // Some of these folders may be hidden, so that bit is dropped; apart from it, only the
    // directory bit may be set.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(folder) & ~FILE_ATTRIBUTE_HIDDEN)
        << std::string(folder, folder + wcslen(folder));
  }
  struct stat st;
  // On the host the folder has its long name, as its short name is not what the disk shows.
  EXPECT_EQ(0, stat((machine() + "/drives/c/Program Files (x86)").c_str(), &st));
  // A drive's root lists no "." and "..", and the names come in NTFS order.
  auto root = listing(L"C:\\*");
  ASSERT_FALSE(root.empty());
  EXPECT_NE(L".", root[0]);
  EXPECT_NE(std::find(root.begin(), root.end(), L"Windows"), root.end());
  // Short names of the usual folders.
  wchar_t out[MAX_PATH];
  // Without the space both names start with PROGRA, so they share a stem and are told apart by
  // number: ~1 for the first and ~2 for the one ending in (x86).
  ASSERT_NE(0u, GetShortPathNameW(L"C:\\Program Files", out, MAX_PATH));
  EXPECT_EQ(std::wstring(L"C:\\PROGRA~1"), out);
  ASSERT_NE(0u, GetShortPathNameW(L"C:\\Program Files (x86)", out, MAX_PATH));
  EXPECT_EQ(std::wstring(L"C:\\PROGRA~2"), out);
  // Short names also work in the middle of a path and in any case. The ".." steps back to the
  // root, so this ends at C:\PROGRA~1.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\progra~2\\..\\PROGRA~1"));
}

TEST_F(FilesLayout, DrivesAreHostFolders) {
  write(at(L"f.txt"), "on c");
  // dir starts with "C:\"; skipping these three characters leaves the name of the folder under
  // drives/c. The characters are narrowed one by one, which holds for the plain ASCII names used
  // here.
  std::ifstream host(machine() + "/drives/c/" + std::string(dir.begin() + 3, dir.end()) + "/f.txt");
  std::string text;
  std::getline(host, text);
  EXPECT_EQ("on c", text);
  SetLastError(0);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"Q:\\x"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  // Another drive letter is its folder under drives/, and a volume of its own.
  mkdir((machine() + "/drives/d").c_str(), 0777);
  // The drive can be used as soon as its host folder exists, without restarting the process.
  ASSERT_TRUE(CreateDirectoryW(L"D:\\sub", nullptr));
  EXPECT_EQ(0, access((machine() + "/drives/d/sub").c_str(), F_OK));
  ASSERT_TRUE(CreateDirectoryW(at(L"folder").c_str(), nullptr));
  // MOVEFILE_COPY_ALLOWED lets files cross volumes, not folders, so the flag does not help here.
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE),
            errorOf(MoveFileExW(at(L"folder").c_str(), L"D:\\folder", MOVEFILE_COPY_ALLOWED)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE),
            errorOf(CreateHardLinkW(L"D:\\link", at(L"f.txt").c_str(), nullptr)));
  // A single file does cross volumes, with its content. This comes after the hard link attempt,
  // which still needs the file on C:.
  ASSERT_TRUE(MoveFileW(at(L"f.txt").c_str(), L"D:\\f.txt"));
  EXPECT_EQ("on c", read(L"D:\\f.txt"));
  DWORD c = 0, d = 0;
  ASSERT_TRUE(GetVolumeInformationW(L"C:\\", nullptr, 0, &c, nullptr, nullptr, nullptr, 0));
  ASSERT_TRUE(GetVolumeInformationW(L"d:\\", nullptr, 0, &d, nullptr, nullptr, nullptr, 0));
  EXPECT_NE(c, d);
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            errorOf(GetVolumeInformationW(L"Q:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0)));
  // D: lies outside the fixture's folder, so TearDown would not remove these two.
  removeTree(L"D:\\sub");
  DeleteFileW(L"D:\\f.txt");
}

TEST_F(FilesLayout, CurrentDirectoryFollowsTheHost) {
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(CreateDirectoryW(at(L"Here").c_str(), nullptr));
  // The directory is changed by the host call alone. GetCurrentDirectoryW must then turn the host
  // path back into its C: form, with the case of "Here" kept.
  ASSERT_EQ(0, chdir((machine() + "/drives/c/" + std::string(dir.begin() + 3, dir.end()) + "/Here").c_str()));
  wchar_t now[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, now);
  EXPECT_EQ(at(L"Here"), std::wstring(now));
  write(L"rel.txt", "r");
  EXPECT_EQ("r", read(at(L"Here\\rel.txt")));
  // Put back before TearDown, which removes the folder the process is standing in.
  ASSERT_TRUE(SetCurrentDirectoryW(saved));
}

TEST(FilesDevices, ConsoleNamesAreTheStandardStreams) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // Standard output is kept under another descriptor while the pipe's write end takes its place.
  const int saved = dup(1);
  dup2(fds[1], 1);
  HANDLE out = CreateFileW(L"conout$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD done = 0;
  // The result is stored, not checked yet: a message from a failed check would go into the pipe,
  // and a fatal one would leave the test with standard output still redirected.
  const BOOL wrote = out != INVALID_HANDLE_VALUE && WriteFile(out, "via console", 11, &done, nullptr);
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  EXPECT_TRUE(wrote);
  // Reported as a character device, although it was a pipe that received the text.
  EXPECT_EQ(static_cast<DWORD>(FILE_TYPE_CHAR), GetFileType(out));
  CloseHandle(out);
  char buffer[32] = {};
  // This test has no fixture, so read is the host's call and not FilesTest::read.
  EXPECT_EQ(11, read(fds[0], buffer, sizeof buffer));
  EXPECT_EQ(std::string("via console"), buffer);
  close(fds[0]);
}

TEST_F(FilesLayout, NtfsOrder) {
  for (const wchar_t* name : {L"b", L"_x", L"A", L"c.txt", L"B1", L"a0"}) write(at(name), "x");
  // Names compare as if in upper case. "_" (0x5F) comes after "Z" (0x5A) but before "a" (0x61), so
  // "_x" ends up last only because "c.txt" counts as "C.TXT". The files are made in another order,
  // so creation order cannot pass for it.
  EXPECT_EQ((std::vector<std::wstring>{L".", L"..", L"A", L"a0", L"b", L"B1", L"c.txt", L"_x"}), listing(at(L"*")));
}

TEST_F(FilesLayout, ShortNameGeneration) {
  // A short name takes up to six characters of the stem, without spaces and in upper case, then a
  // number and three characters of the extension: "Long File Name.text" gives LONGFI, ~1 and .TEX.
  // Only the last dot starts an extension, so "a.b.c" becomes AB~1.C, and a leading dot is
  // dropped. A name that already fits 8.3 has an empty short name, even in lower case.
  struct Case {
    const wchar_t *name, *shortName;
  } cases[] = {
      {L"Long File Name.text", L"LONGFI~1.TEX"},
      {L"Long File Other.text", L"LONGFI~2.TEX"},
      {L"a.b.c", L"AB~1.C"},
      {L".htaccess", L"HTACCE~1"},
      {L"name with+plus.txt", L"NAMEWI~1.TXT"},
      {L"lower.html", L"LOWER~1.HTM"},
      {L"UPPER.TXT", L""},
      {L"short.txt", L""},
  };
  // All files are made before any is checked, in table order, which decides which "Long File" name
  // gets ~1 and which ~2.
  for (const auto& c : cases) write(at(c.name), "x");
  for (const auto& c : cases) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(at(c.name).c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    FindClose(find);
    EXPECT_EQ(std::wstring(c.shortName), data.cAlternateFileName) << std::string(c.name, c.name + wcslen(c.name));
  }
  // Past four of one stem, names carry a hash; names once given are kept.
  for (const wchar_t* name : {L"Long File Three.text", L"Long File Four.text", L"Long File Five.text"}) {
    write(at(name), "x");
  }
  // The pattern matches the two names from the table and the three just made.
  auto shorts = listing(at(L"Long File*"), true);
  ASSERT_EQ(5u, shorts.size());
  std::set<std::wstring> unique(shorts.begin(), shorts.end());
  EXPECT_EQ(5u, unique.size());
  int hashed = 0;
  for (const auto& s : shorts) {
    // Four names keep the LONGFI~ form. The fifth has the first two letters, four hash characters
    // and "~1.TEX", so the fixed parts are at 0 and from 6 on.
    if (s.compare(0, 7, L"LONGFI~") != 0) {
      ++hashed;
      EXPECT_EQ(L"LO", s.substr(0, 2));
      EXPECT_EQ(L"~1.TEX", s.substr(6));
    }
  }
  EXPECT_EQ(1, hashed);
  ASSERT_TRUE(DeleteFileW(at(L"Long File Name.text").c_str()));
  wchar_t out[MAX_PATH];
  // Deleting the holder of ~1 must not renumber the one that has ~2.
  ASSERT_NE(0u, GetShortPathNameW(at(L"Long File Other.text").c_str(), out, MAX_PATH));
  EXPECT_EQ(L"LONGFI~2.TEX", std::wstring(out).substr(std::wstring(out).rfind(L'\\') + 1));
  // A rename gives the entry a name of its new one.
  ASSERT_TRUE(MoveFileW(at(L"Long File Other.text").c_str(), at(L"Renamed Entry.text").c_str()));
  ASSERT_NE(0u, GetShortPathNameW(at(L"Renamed Entry.text").c_str(), out, MAX_PATH));
  EXPECT_EQ(L"RENAME~1.TEX", std::wstring(out).substr(std::wstring(out).rfind(L'\\') + 1));
}

// A name looked for in vain is found once something else made it, and gone once it went, in any
// case: a folder's names kept from the first look follow what happens on the host.
TEST_F(FilesLayout, NamesMadeOrRemovedOnTheHostAfterALookAreSeen) {
  const std::string host = machine() + "/drives/c/" + std::string(dir.begin() + 3, dir.end());
  // From the second round on, the first look comes after the file was both seen and removed, so a
  // stale hit would show as well as a stale miss.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at(L"NEW.TXT").c_str()));
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the next look. The host name is in lower case and the lookup in upper case.
    std::ofstream(host + "/new.txt") << "x";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at(L"NEW.TXT").c_str()));
    std::remove((host + "/new.txt").c_str());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at(L"NEW.TXT").c_str()));
  }
}

TEST_F(FilesLayout, PlainFormsStopAtMaxPath) {
  std::wstring deep = dir;
  // Each level adds 41 characters. From a start of 50 the lengths are 91, 132, 173, 214, 255 and
  // 296, well past MAX_PATH (260). The "\\?\" form is needed to make the deeper ones.
  while (deep.size() < 280) {
    deep += L"\\" + std::wstring(40, L'x');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << deep.size();
  }
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((L"\\\\?\\" + deep).c_str()));
  SetLastError(0);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(deep.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  wchar_t buffer[400];
  // Only the text is worked on here, so the limit does not apply. The length stays below 400, so
  // the call returns it without the closing null.
  EXPECT_EQ(deep.size(), GetFullPathNameW(deep.c_str(), 400, buffer, nullptr));
}

TEST_F(FilesLayout, CreationTimeIsKept) {
  write(at(L"f"), "x");
  HANDLE h = keep(CreateFileW(at(L"f").c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              0, nullptr));
  FILETIME creation{0x12345670, 0x01D00000};
  ASSERT_TRUE(SetFileTime(h, &creation, nullptr, nullptr));
  CloseHandle(h);
  // Closed before the rename below, which a handle that shares nothing would block, and taken off
  // the list so that TearDown does not close it again.
  open.clear();
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(at(L"f").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(creation.dwLowDateTime, data.ftCreationTime.dwLowDateTime);
  EXPECT_EQ(creation.dwHighDateTime, data.ftCreationTime.dwHighDateTime);
  // The attributes and times of a file live with it, not with its name.
  ASSERT_TRUE(MoveFileW(at(L"f").c_str(), at(L"g").c_str()));
  ASSERT_TRUE(GetFileAttributesExW(at(L"g").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(creation.dwLowDateTime, data.ftCreationTime.dwLowDateTime);
}

// The second open runs in another process: share modes hold across processes and die with them.
TEST(FilesShare, AcrossProcesses) {
  const char* path = std::getenv("FILES_SHARE_PATH");
  // The parent starts this same test again as a child. The variables are set only for the child,
  // so path is used only on this side.
  if (accountstest::inChild()) {
    std::wstring target(path, path + strlen(path));
    const char* mode = std::getenv("FILES_SHARE_MODE");
    if (std::string(mode) == "conflict") {
      EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
                errorOfHandle(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr)));
      EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), errorOf(DeleteFileW(target.c_str())));
      // An open for attributes alone passes even while the parent holds the file without sharing.
      EXPECT_EQ(
          0u, errorOfHandle(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    } else {
      // Holds the file without sharing and ends without closing it.
      HANDLE h = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(INVALID_HANDLE_VALUE, h);
      // Ends the process at once, so the handle is left for the end of the process to release. The
      // test framework no longer gets to report, so the exit code carries the result to the
      // parent.
      std::_Exit(testing::Test::HasFailure() ? 1 : 0);
    }
    // A child must not go on to the parent's part, which would start further children.
    return;
  }
  const std::wstring file = L"C:\\dwfs-share-" + number(GetCurrentProcessId());
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  const std::string narrow(file.begin(), file.end());
  // The parent's handle is still open here, which is what the child runs into. It is closed before
  // the second child, which wants the file for itself.
  EXPECT_EQ(0, accountstest::runThisTestInChild({{"FILES_SHARE_PATH", narrow}, {"FILES_SHARE_MODE", "conflict"}}));
  CloseHandle(h);
  EXPECT_EQ(0, accountstest::runThisTestInChild({{"FILES_SHARE_PATH", narrow}, {"FILES_SHARE_MODE", "hold"}}));
  // Asks for the file without sharing, so a claim left behind by the ended child would be noticed.
  EXPECT_EQ(0u, errorOfHandle(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
  EXPECT_TRUE(DeleteFileW(file.c_str()));
}

} // namespace

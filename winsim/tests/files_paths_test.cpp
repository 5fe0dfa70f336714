// Win32 path rules of the file system: full paths, the current directory, case, short names, devices.
#include "files_fixture.h"

#include <cwctype>

using namespace filestest;

namespace {

// Returns the full path, or the last error in angle brackets, such as <123>, which equals no
// expected path, so a mismatch shows the code. A part set by the call points into the buffer, and
// the static one is overwritten by the next call, so a caller that reads part passes its own.
std::wstring fullPath(const std::wstring& in, LPWSTR* part = nullptr, wchar_t* buffer = nullptr) {
  static wchar_t own[1024];
  if (buffer == nullptr) buffer = own;
  DWORD n = GetFullPathNameW(in.c_str(), 1024, buffer, part);
  if (n == 0 || n >= 1024) return L"<" + number(GetLastError()) + L">";
  return std::wstring(buffer, n);
}

// Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::wstring lastComponent(const std::wstring& path) {
  return path.substr(path.rfind(L'\\') + 1);
}

bool equalNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (towupper(a[i]) != towupper(b[i])) return false;
  }
  return true;
}

// Runs each test with cur, a new folder directly below dir, as the current directory, so relative
// inputs have a known base and ".." means dir. The current directory belongs to the whole process,
// hence the saving and restoring.
class FilesPaths : public FilesTest {
protected:
  void SetUp() override {
    FilesTest::SetUp();
    wchar_t buffer[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, buffer);
    saved = buffer;
    ASSERT_TRUE(CreateDirectoryW(at(L"cur").c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(at(L"cur").c_str())) << GetLastError();
  }
  void TearDown() override {
    // Leave cur before the base class tears down: a folder that is the current directory refuses
    // removal, as the CurrentDirectory test checks.
    SetCurrentDirectoryW(saved.c_str());
    FilesTest::TearDown();
  }
  std::wstring saved;
};

TEST_F(FilesPaths, FullPathNormalisation) {
  const std::wstring cur = at(L"cur");
  // The rows are pure text work; C:\a need not exist. The last component loses all its trailing
  // dots and spaces, so "b. . " becomes b, while an inner one loses just a single final dot: "a.."
  // becomes "a." and "a. " stays, since it ends in a space. Going up stops at the root. The rows
  // without a full root take the drive or folder from cur, so \top expects the tests' folder to be
  // on C:.
  struct Case {
    std::wstring in, expected;
  } cases[] = {
      {L"C:\\a\\b\\..\\c", L"C:\\a\\c"},
      {L"C:/a//b/./c", L"C:\\a\\b\\c"},
      {L"C:\\a\\b\\", L"C:\\a\\b\\"},
      {L"C:\\..\\..\\x", L"C:\\x"},
      {L"C:\\", L"C:\\"},
      {L"C:\\a\\name.  ", L"C:\\a\\name"},
      {L"C:\\a\\b. . ", L"C:\\a\\b"},
      {L"C:\\a..\\b", L"C:\\a.\\b"},
      {L"C:\\a.\\b", L"C:\\a\\b"},
      {L"C:\\a. \\b", L"C:\\a. \\b"},
      {L"C:\\a\\b.\\", L"C:\\a\\b\\"},
      {L"C:\\a\\b.c", L"C:\\a\\b.c"},
      {L"x\\y", cur + L"\\x\\y"},
      {L".\\x\\..\\y", cur + L"\\y"},
      {L"..", dir},
      {L"\\top", L"C:\\top"},
      {L"C:rel", cur + L"\\rel"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, fullPath(c.in)) << std::string(c.in.begin(), c.in.end());
}

TEST_F(FilesPaths, FullPathBufferAndFilePart) {
  wchar_t buffer[MAX_PATH];
  LPWSTR part = nullptr;
  EXPECT_EQ(L"C:\\a\\b.txt", fullPath(L"C:\\a\\b.txt", &part, buffer));
  ASSERT_NE(nullptr, part);
  EXPECT_EQ(std::wstring(L"b.txt"), part);
  // Start from a non-null value, so that null can only come from the call: a path ending in a
  // separator has no file part.
  part = buffer;
  fullPath(L"C:\\a\\", &part, buffer);
  EXPECT_EQ(nullptr, part);
  // Too small: the size needed with the terminator, nothing written.
  buffer[0] = L'#';
  // C:\a\b.c has 8 characters. A buffer of 8 lacks room for the terminator and the answer is 9,
  // the size to allocate; a buffer of 9 succeeds and the answer is 8, the length alone.
  EXPECT_EQ(9u, GetFullPathNameW(L"C:\\a\\b.c", 8, buffer, nullptr));
  EXPECT_EQ(L'#', buffer[0]);
  EXPECT_EQ(8u, GetFullPathNameW(L"C:\\a\\b.c", 9, buffer, nullptr));
}

TEST_F(FilesPaths, DeviceNamesInAnyFolder) {
  EXPECT_TRUE(equalNoCase(L"\\\\.\\nul", fullPath(L"C:\\some\\nul.txt")));
  EXPECT_TRUE(equalNoCase(L"\\\\.\\CON", fullPath(L"con")));
  // Just the whole base name counts: console merely starts with con, and com10 has one digit too
  // many for a port name.
  EXPECT_EQ(at(L"cur\\console"), fullPath(L"console"));
  EXPECT_EQ(at(L"cur\\com10"), fullPath(L"com10"));
  // Writing to NUL through any folder takes the data and makes no file.
  HANDLE h = CreateFileW(at(L"nul.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));
  EXPECT_EQ(3u, done);
  CloseHandle(h);
  WIN32_FIND_DATAW data;
  // The pattern matters: nul.txt would name the device again, while nul* lists real entries of the
  // folder.
  HANDLE find = FindFirstFileW(at(L"nul*").c_str(), &data);
  EXPECT_EQ(INVALID_HANDLE_VALUE, find);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(FilesPaths, CurrentDirectory) {
  wchar_t buffer[MAX_PATH];
  const std::wstring cur = at(L"cur");
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  EXPECT_EQ(cur.size() + 1, needed);
  buffer[0] = L'#';
  EXPECT_EQ(needed, GetCurrentDirectoryW(needed - 1, buffer));
  EXPECT_EQ(L'#', buffer[0]);
  EXPECT_EQ(needed - 1, GetCurrentDirectoryW(needed, buffer));
  EXPECT_EQ(cur, std::wstring(buffer));

  // Relative names follow the current directory; a folder named in another case is taken as stored.
  ASSERT_TRUE(CreateDirectoryW(L"Sub", nullptr));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at(L"cur\\Sub").c_str()));
  ASSERT_TRUE(SetCurrentDirectoryW(L"..\\CUR\\sub"));
  GetCurrentDirectoryW(MAX_PATH, buffer);
  EXPECT_TRUE(equalNoCase(at(L"cur\\Sub"), buffer)) << std::wstring(buffer).size();
  write(L"f.txt", "x");
  EXPECT_EQ("x", read(at(L"cur\\Sub\\f.txt")));

  // The current directory cannot be removed.
  ASSERT_TRUE(CreateDirectoryW(L"empty", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(L"empty"));
  // From inside, ..\empty names the current directory itself. After the step back to Sub the same
  // folder can be removed.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), errorOf(RemoveDirectoryW(L"..\\empty")));
  ASSERT_TRUE(SetCurrentDirectoryW(L".."));
  EXPECT_TRUE(RemoveDirectoryW(L"empty"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), errorOf(SetCurrentDirectoryW(L"missing")));
  // f.txt was written into Sub, which is the current directory again here, so the name exists but
  // is no folder, a different error from a missing name.
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), errorOf(SetCurrentDirectoryW(L"f.txt")));
}

TEST_F(FilesPaths, CaseInsensitiveLookupKeepsStoredCase) {
  write(at(L"MixedCase.Txt"), "data");
  EXPECT_EQ("data", read(at(L"mixedcase.TXT")));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(at(L"MIXEDCASE.TXT").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(std::wstring(L"MixedCase.Txt"), data.cFileName);
  FindClose(find);
  // Opening in another case reaches the same file; CREATE_ALWAYS keeps the stored name.
  write(at(L"MIXEDCASE.TXT"), "new");
  find = FindFirstFileW(at(L"*.txt").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(std::wstring(L"MixedCase.Txt"), data.cFileName);
  // A second match would mean that the write in capitals had made another file beside the first.
  EXPECT_FALSE(FindNextFileW(find, &data));
  FindClose(find);
  // The long form replaces 8.3-form components by their stored names.
  write(at(L"Mixed.Txt"), "short");
  wchar_t out[MAX_PATH];
  ASSERT_NE(0u, GetLongPathNameW(at(L"MIXED.TXT").c_str(), out, MAX_PATH));
  EXPECT_EQ(L"Mixed.Txt", lastComponent(out));
}

// A folder large enough that its names are kept between lookups: every change this process makes
// shows at once.
TEST_F(FilesPaths, LargeFolderLookups) {
  // Makes Entry0 to Entry299, so Entry300 is the first name not there.
  for (int i = 0; i < 300; ++i) write(at(L"Entry" + number(i)), "x");
  EXPECT_EQ("x", read(at(L"ENTRY7")));
  // Asking for the name before it exists matters: an absence remembered from here would make the
  // read after the write fail.
  EXPECT_FALSE(exists(at(L"ENTRY300")));
  write(at(L"Entry300"), "new");
  EXPECT_EQ("new", read(at(L"entry300")));
  ASSERT_TRUE(MoveFileW(at(L"ENTRY300").c_str(), at(L"Moved").c_str()));
  EXPECT_FALSE(exists(at(L"entry300")));
  EXPECT_EQ("new", read(at(L"MOVED")));
  ASSERT_TRUE(DeleteFileW(at(L"moved").c_str()));
  EXPECT_FALSE(exists(at(L"MOVED")));
  ASSERT_TRUE(CreateDirectoryW(at(L"Folder").c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), errorOf(CreateDirectoryW(at(L"FOLDER").c_str(), nullptr)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS),
            errorOfHandle(CreateFileW(at(L"ENTRY12").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));
}

TEST_F(FilesPaths, ShortNames) {
  write(at(L"Long File Name.text"), "long");
  write(at(L"short.txt"), "short");
  wchar_t out[MAX_PATH];
  DWORD n = GetShortPathNameW(at(L"Long File Name.text").c_str(), out, MAX_PATH);
  ASSERT_NE(0u, n) << GetLastError();
  const std::wstring shortPath(out, n);
  const std::wstring shortName = lastComponent(shortPath);
  EXPECT_NE(std::wstring::npos, shortName.find(L'~'));
  // 8 characters, a dot and 3 more make 12 at most.
  EXPECT_LE(shortName.size(), 12u);
  EXPECT_EQ(std::wstring::npos, shortName.find(L' '));
  // The short name reaches the file and the long form gives the stored name back.
  EXPECT_EQ("long", read(shortPath));
  ASSERT_NE(0u, GetLongPathNameW(shortPath.c_str(), out, MAX_PATH));
  EXPECT_EQ(L"Long File Name.text", lastComponent(out));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(at(L"Long File Name.text").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(shortName, std::wstring(data.cAlternateFileName));
  FindClose(find);
  // A name that is 8.3 already has none of its own.
  ASSERT_NE(0u, GetShortPathNameW(at(L"short.txt").c_str(), out, MAX_PATH));
  EXPECT_EQ(L"short.txt", lastComponent(out));
  find = FindFirstFileW(at(L"short.txt").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(0, data.cAlternateFileName[0]);
  FindClose(find);
  SetLastError(0);
  EXPECT_EQ(0u, GetShortPathNameW(at(L"missing name.text").c_str(), out, MAX_PATH));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(FilesPaths, LongPathPrefixIsLiteral) {
  write(at(L"f.txt"), "x");
  const std::wstring prefixed = L"\\\\?\\" + dir;
  EXPECT_EQ("x", read(prefixed + L"\\f.txt"));
  // After the prefix . and .. are not resolved but taken as component names, and no entry may bear
  // them, so the open fails although f.txt exists.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME),
            errorOfHandle(
                CreateFileW((prefixed + L"\\.\\f.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME),
            errorOfHandle(CreateFileW((prefixed + L"\\x\\..\\f.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      0, nullptr)));
  // Trailing dots are cut from plain names and kept after the prefix.
  write(at(L"dotted..."), "plain");
  // Read through the prefix, which alters nothing, so this proves that the dots were cut when the
  // file was made.
  EXPECT_EQ("plain", read(prefixed + L"\\dotted"));
  write(prefixed + L"\\kept.", "literal");
  EXPECT_EQ("literal", read(prefixed + L"\\kept."));
  EXPECT_FALSE(exists(prefixed + L"\\kept"));
}

TEST_F(FilesPaths, BadNames) {
  // The last two rows differ in where the lookup fails: a missing parent folder gives
  // ERROR_PATH_NOT_FOUND, a missing last component ERROR_FILE_NOT_FOUND.
  struct Case {
    std::wstring path;
    DWORD error;
  } cases[] = {
      {at(L"a*b"), ERROR_INVALID_NAME},
      {at(L"a?b"), ERROR_INVALID_NAME},
      {at(L"a<b"), ERROR_INVALID_NAME},
      {at(L"a|b"), ERROR_INVALID_NAME},
      {at(L"missing\\file"), ERROR_PATH_NOT_FOUND},
      {at(L"missing"), ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(c.path.c_str()));
    EXPECT_EQ(c.error, GetLastError()) << std::string(c.path.begin(), c.path.end());
  }
  // A file's name with a separator after it.
  write(at(L"file.txt"), "x");
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), errorOf(DeleteFileW(at(L"file.txt\\").c_str())));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), errorOf(RemoveDirectoryW(at(L"file.txt\\").c_str())));
  WIN32_FIND_DATAW data;
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(at(L"file.txt\\*").c_str(), &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
  SetLastError(0);
  // With the file as a folder in mid-path the error is that of a missing parent, unlike the
  // trailing separator and the wildcard above.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(at(L"file.txt\\x").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

} // namespace

// Temporary names: their form, the prefix's trimming and refusal, and fresh names in a real folder.
#include <gtest/gtest.h>

#include "base/fs/longpath.h"
#include "dirwarden/fileops/tempname.h"

#include <windows.h>

#include <cwctype>
#include <stdexcept>
#include <string>

namespace {

// Checks the building of temporary names at two levels. tempNameFor gets a fixed GUID text, so
// whole names can be compared as literals. makeTempName works on a real folder and brings a GUID
// of its own, so those names are cut into folder, brace, prefix and GUID, and isSequentialGuidText
// judges the last part.
const std::wstring kGuid = L"0a1b2c3d-0000-11ef-8000-00155d000001";

// The backslashes go before the prefix is tested for emptiness: "\" becomes "" and so gets no
// hyphen, exactly like the empty prefix. A single inner dot, as in "a.b", stays.
TEST(TempName, PrefixJoinsTheGuidInBracesWithoutItsTrailingBackslashes) {
  const struct {
    const wchar_t* prefix;
    const wchar_t* name;
  } cases[] = {
      {L"log", L"{log-0a1b2c3d-0000-11ef-8000-00155d000001}"},     {L"", L"{0a1b2c3d-0000-11ef-8000-00155d000001}"},
      {L"log\\\\", L"{log-0a1b2c3d-0000-11ef-8000-00155d000001}"}, {L"\\", L"{0a1b2c3d-0000-11ef-8000-00155d000001}"},
      {L"a.b", L"{a.b-0a1b2c3d-0000-11ef-8000-00155d000001}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, tempNameFor(c.prefix, kGuid)) << c.prefix;
}

TEST(TempName, PrefixThatCouldLeaveTheFolderIsRefused) {
  // Two dots in a row are refused anywhere, even in "a..b", and so is a slash, a colon or a
  // backslash with text after it.
  for (const wchar_t* prefix : {L"..", L"..\\x", L"a\\b", L"a/b", L"/", L"x:", L"f:stream", L"a..b"}) {
    try {
      tempNameFor(prefix, kGuid);
      ADD_FAILURE() << "accepted " << testing::PrintToString(std::wstring(prefix));
    } catch (const std::runtime_error& e) {
      // 31 is the length of the expected text up to and including the bracket; the refused prefix
      // follows it.
      EXPECT_EQ(std::string("Invalid temporary name prefix ("), std::string(e.what()).substr(0, 31));
    }
  }
  EXPECT_THROW(makeTempName(L"C:\\", L"..\\..\\x", 1), std::runtime_error);
}

class TempNameFolder : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH + 1, temp));
    folder = std::wstring(temp) + L"dw-tempname-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  // RemoveDirectoryW removes only an empty folder, which is enough because makeTempName returns a
  // name without creating the entry.
  void TearDown() override { RemoveDirectoryW(folder.c_str()); }

  std::wstring folder;
};

// 32 lower-case hex digits and 4 hyphens make 36 characters; upper-case digits fail.
bool isSequentialGuidText(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != L'-' : !(std::iswdigit(text[i]) || (text[i] >= L'a' && text[i] <= L'f'))) return false;
  }
  return true;
}

TEST_F(TempNameFolder, NamesAreFreshEntriesOfTheFolderWithOneBackslash) {
  const std::wstring expectedFolder = resolvePath(std::wstring(), folder) + L"\\";
  // Two trailing backslashes here and none in the next call must both give a single separator. The
  // second call also shows that 0 attempts still yields a name.
  const std::wstring first = makeTempName(folder + L"\\\\", L"log\\", 15);
  const std::wstring second = makeTempName(folder, std::wstring(), 0);
  EXPECT_NE(first, second);
  for (const std::wstring& name : {first, second}) {
    ASSERT_EQ(expectedFolder, name.substr(0, expectedFolder.size())) << testing::PrintToString(name);
    const std::wstring last = name.substr(expectedFolder.size());
    EXPECT_EQ(L'{', last.front());
    EXPECT_EQ(L'}', last.back());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(name.c_str()));
  }
  const std::wstring firstLast = first.substr(expectedFolder.size());
  EXPECT_EQ(L"{log-", firstLast.substr(0, 5));
  // The braced name is "{log-" (5 characters), the GUID (36) and "}".
  EXPECT_TRUE(isSequentialGuidText(firstLast.substr(5, 36)));
  EXPECT_EQ(38u, second.size() - expectedFolder.size());
  EXPECT_TRUE(isSequentialGuidText(second.substr(expectedFolder.size() + 1, 36)));
}

} // namespace

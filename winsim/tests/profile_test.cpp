// Initialisation files: lookups, listings, the size rules and writing.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each test works on an initialisation file of its own process in the current directory, removed
// before and after it. Content gets in either as exact bytes through writeRaw or through
// WritePrivateProfileStringW, and comes out through the profile calls, mostly wrapped by get, or
// as bytes through readRaw. The same file has two spellings: narrow for the C runtime and file for
// the Windows calls, and both must keep naming one place.
class Profile : public testing::Test {
protected:
  void SetUp() override {
    narrow = "dwtest-profile-" + std::to_string(GetCurrentProcessId()) + ".ini";
    file = L".\\" + std::wstring(narrow.begin(), narrow.end());
    std::remove(narrow.c_str());
  }
  void TearDown() override { std::remove(narrow.c_str()); }
  void writeRaw(const std::string& bytes) {
    // Binary mode keeps each \r\n as given; text mode would turn it into \r\r\n on Windows.
    FILE* f = std::fopen(narrow.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string readRaw() {
    std::string out;
    FILE* f = std::fopen(narrow.c_str(), "rb");
    if (f == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
  }
  std::wstring get(const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"dflt") {
    wchar_t buffer[256];
    // The result counts the characters without the terminator, so it serves as the string's
    // length.
    DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer, 256, file.c_str());
    return std::wstring(buffer, n);
  }
  std::string narrow;
  std::wstring file;
};

TEST_F(Profile, LookupsIgnoreCaseAndStripBlanksAndQuotes) {
  writeRaw(
      "; comment\r\n[Main]\r\nName = spaced value  \r\nQuoted=\"in quotes\"\r\nSingle='one'\r\n"
      "Half=\"open\r\nEmpty=\r\n[Other]\r\nName=other\r\n");
  EXPECT_EQ(L"spaced value", get(L"main", L"NAME"));
  EXPECT_EQ(L"in quotes", get(L"Main", L"Quoted"));
  EXPECT_EQ(L"one", get(L"Main", L"Single"));
  // A quote without its partner is part of the value and stays.
  EXPECT_EQ(L"\"open", get(L"Main", L"Half"));
  EXPECT_EQ(L"", get(L"Main", L"Empty"));
  EXPECT_EQ(L"other", get(L"OTHER", L"name"));
  // Missing key, section or file: the default, without its trailing blanks.
  EXPECT_EQ(L"dflt", get(L"Main", L"Missing"));
  EXPECT_EQ(L"fallback", get(L"Nowhere", L"Name", L"fallback  "));
  // A null default acts as an empty string.
  EXPECT_EQ(L"", get(L"Main", L"Missing", nullptr));
  std::remove(narrow.c_str());
  EXPECT_EQ(L"dflt", get(L"Main", L"Name"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(Profile, NullSectionOrKeyListsNames) {
  writeRaw("[First]\r\na=1\r\nbb=2\r\n[Second]\r\nc=3\r\n");
  wchar_t buffer[64];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"x", buffer, 64, file.c_str());
  // 13 is 5 + 1 for First and 6 + 1 for Second; the NUL that closes the list is not counted, so it
  // sits at buffer[13].
  EXPECT_EQ(std::wstring(L"First\0Second\0", 13), std::wstring(buffer, n));
  EXPECT_EQ(L'\0', buffer[n]);
  n = GetPrivateProfileStringW(L"first", nullptr, L"x", buffer, 64, file.c_str());
  EXPECT_EQ(std::wstring(L"a\0bb\0", 5), std::wstring(buffer, n));
  // A list that does not fit: its last name is cut and the list still ends in two NULs.
  n = GetPrivateProfileStringW(L"First", nullptr, L"x", buffer, 5, file.c_str());
  // With room for 5, the result is 5 - 2 = 3: a, NUL and the b left of bb, followed by the two
  // closing NULs.
  EXPECT_EQ(3u, n);
  EXPECT_EQ(std::wstring(L"a\0b\0\0", 5), std::wstring(buffer, 5));
}

TEST_F(Profile, AValueThatDoesNotFitIsCut) {
  writeRaw("[s]\r\nk=0123456789\r\n");
  wchar_t buffer[8];
  DWORD n = GetPrivateProfileStringW(L"s", L"k", L"", buffer, 5, file.c_str());
  // A cut single value gives up one place for its terminator, not two as a list does: 5 - 1 = 4.
  EXPECT_EQ(4u, n);
  EXPECT_EQ(std::wstring(L"0123"), std::wstring(buffer));
  n = GetPrivateProfileStringW(L"s", L"k", L"", buffer, 8, file.c_str());
  EXPECT_EQ(7u, n);
}

TEST_F(Profile, Integers) {
  writeRaw("[n]\r\ndec=42\r\nlead=17abc\r\nword=abc\r\n");
  EXPECT_EQ(42u, GetPrivateProfileIntW(L"n", L"dec", 5, file.c_str()));
  EXPECT_EQ(17u, GetPrivateProfileIntW(L"n", L"lead", 5, file.c_str()));
  // A key that exists but starts with no digit yields 0; the default of 5 is for a missing key.
  EXPECT_EQ(0u, GetPrivateProfileIntW(L"n", L"word", 5, file.c_str()));
  EXPECT_EQ(5u, GetPrivateProfileIntW(L"n", L"missing", 5, file.c_str()));
}

TEST_F(Profile, WritingCreatesReplacesAndDeletes) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"Sec", L"Key", L"one", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Sec", L"Other", L"two", file.c_str()));
  // Section and key match in another case, so this replaces the value in place and keeps the first
  // spelling, as the raw text below shows.
  ASSERT_TRUE(WritePrivateProfileStringW(L"SEC", L"key", L"three", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Next", L"k", L"v", file.c_str()));
  EXPECT_EQ(L"three", get(L"Sec", L"Key"));
  EXPECT_EQ(L"two", get(L"Sec", L"Other"));
  EXPECT_EQ(L"v", get(L"Next", L"k"));
  std::string raw = readRaw();
  EXPECT_NE(std::string::npos, raw.find("[Sec]\r\nKey=three\r\nOther=two\r\n")) << raw;
  // A null string removes the key, a null key the section.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Sec", L"Other", nullptr, file.c_str()));
  EXPECT_EQ(L"dflt", get(L"Sec", L"Other"));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Sec", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(L"dflt", get(L"Sec", L"Key"));
  // Deleting one section must leave its neighbour intact.
  EXPECT_EQ(L"v", get(L"Next", L"k"));
}

} // namespace

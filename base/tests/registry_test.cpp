// Registry access: the reading rules, the views, the panel's Config values, the file manager's
// DWORD reader and INI files.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/runtime/panelconfig.h"
#include "base/runtime/profilestring.h"
#include "base/runtime/registry.h"
#include "base/runtime/registrydword.h"
#include "base/runtime/runtimeerrors.h"
#include "base/runtime/vexception.h"

namespace {

// Each test writes below its own key of HKLM\SOFTWARE (the default, redirected view).
class RegistryAccess : public testing::Test {
protected:
  // Clears what an earlier process with the same id may have left, then creates the key. If
  // creation fails, the fatal assertion keeps the test body from running, though TearDown still
  // does.
  void SetUp() override {
    sub = L"SOFTWARE\\dwtest-base-" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, sub.c_str());
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  }
  void TearDown() override {
    // Windows keeps a deleted key until its last handle is closed, so the handle goes first.
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, sub.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, sub.c_str());
  }
  // Stores exactly size bytes under the given type without checking that they fit together, which
  // lets tests plant malformed values. A failed assertion leaves only this helper, not the calling
  // test.
  void setRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
  }
  // The size is in bytes and includes the terminator: "1" is stored as 4 bytes, "12345" as 12.
  void setText(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    setRaw(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  }
  void setDword(const wchar_t* name, DWORD number) { setRaw(name, REG_DWORD, &number, 4); }

  std::wstring sub;
  HKEY key = nullptr;
};

TEST(RegistryViewFlags, ByViewNumber) {
  EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_32KEY), registry::viewFlags(1));
  EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), registry::viewFlags(2));
  // The system runs as a 32-bit process on 64-bit Windows: the native view is the 64-bit one.
  EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), registry::viewFlags(3));
  // Numbers outside 1 to 3 add no flag, which leaves the process's default view in force.
  EXPECT_EQ(0u, registry::viewFlags(0));
  EXPECT_EQ(0u, registry::viewFlags(4));
}

TEST_F(RegistryAccess, StringReadersExpandAndFallBack) {
  // Must be set before the reads: the registry holds the unexpanded text, and the readers replace
  // the variable when they fetch it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"DWTEST_ROOT", L"C:\\Windows"));
  setText(L"Expand", L"%DWTEST_ROOT%\\x", REG_EXPAND_SZ);
  setDword(L"Number", 5);
  const std::wstring want = L"C:\\Windows\\x";
  EXPECT_EQ(want, registry::getstr(HKEY_LOCAL_MACHINE, sub, L"Expand"));
  registry opened(HKEY_LOCAL_MACHINE, sub, KEY_READ, true);
  EXPECT_EQ(want, opened.getstr(L"Expand", L"default"));
  // The member reader with a default treats a wrong type like a missing value. The static lookup
  // below is stricter: it throws on a wrong type and returns the error code only when the value is
  // missing.
  EXPECT_EQ(L"default", opened.getstr(L"Number", L"default"));
  EXPECT_EQ(L"default", opened.getstr(L"Missing", L"default"));
  // REG_SZ asked for finds REG_EXPAND_SZ; a DWORD is the wrong type.
  std::wstring text;
  EXPECT_EQ(0u, registry::lookup(HKEY_LOCAL_MACHINE, sub, L"Expand", text, REG_SZ, 0));
  EXPECT_EQ(want, text);
  try {
    registry::lookup(HKEY_LOCAL_MACHINE, sub, L"Number", text, REG_SZ, 0);
    FAIL() << "no exception";
  } catch (const vexception& e) {
    EXPECT_EQ(L"RegQueryValueEx invalid type of '" + sub + L"\\Number'", e.messageText());
  }
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            registry::lookup(HKEY_LOCAL_MACHINE, sub, L"Missing", text, REG_SZ, 0));
  try {
    registry::getstr(HKEY_LOCAL_MACHINE, sub, L"Missing");
    FAIL() << "no exception";
  } catch (const VFileNotFoundException& e) {
    // Type 1 is REG_SZ, used here without being passed. Only the end of the message is compared,
    // so the text before it may vary.
    const std::wstring tail = L" at lookup subKey=" + sub + L" value=Missing with type 1";
    EXPECT_EQ(tail, e.messageText().substr(e.messageText().size() - tail.size()));
  }
  // View 1 is the 32-bit one, where SetUp made the key; view 2 looks in the 64-bit one and finds
  // nothing.
  EXPECT_EQ(want, registry::getstr(HKEY_LOCAL_MACHINE, sub, L"Expand", REG_EXPAND_SZ, 1));
  EXPECT_THROW(registry::getstr(HKEY_LOCAL_MACHINE, sub, L"Expand", REG_SZ, 2), VFileNotFoundException);
}

TEST_F(RegistryAccess, BrokenStringsStayInsideTheirData) {
  // A zero-length REG_SZ reads as empty.
  setRaw(L"Empty", REG_SZ, L"", 0);
  registry opened(HKEY_LOCAL_MACHINE, sub, KEY_READ, true);
  // Starts non-empty so that the check proves get() really overwrites the text.
  std::wstring text = L"untouched";
  opened.get(L"Empty", text);
  EXPECT_EQ(L"", text);
  // A value stored without its terminator loses its last character.
  const std::wstring bare = L"abcXYZ";
  // Six bytes are three characters, so "abc" is stored and XYZ stays behind. The reader drops the
  // last character as if it were the terminator, which leaves "ab".
  setRaw(L"Bare", REG_SZ, bare.c_str(), 6);
  EXPECT_EQ(L"ab", opened.getstr(L"Bare", L"d"));
  // A multi-string without its final terminators: the walk ends with the data.
  const std::wstring multi(L"one\0twoXYZ", 10);
  setRaw(L"Multi", REG_MULTI_SZ, multi.c_str(), 14);
  std::vector<std::wstring> texts;
  EXPECT_EQ(0u, registry::lookup(HKEY_LOCAL_MACHINE, sub, L"Multi", texts, 0));
  EXPECT_EQ((std::vector<std::wstring>{L"one", L"tw"}), texts);
}

TEST_F(RegistryAccess, MultiStrings) {
  // 5 + 1 + 6 + 1 + 5 + 1 characters for the three terminated strings and one more zero to end the
  // list: 20 characters, 40 bytes.
  const std::wstring multi(L"first\0second\0third\0\0", 20);
  setRaw(L"Multi", REG_MULTI_SZ, multi.c_str(), 40);
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"second", L"third"}),
            registry::getMulti(HKEY_LOCAL_MACHINE, sub, L"Multi"));
  try {
    registry::getMulti(HKEY_LOCAL_MACHINE, sub, L"Missing");
    FAIL() << "no exception";
  } catch (const VFileNotFoundException& e) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), e.code());
    EXPECT_NE(std::wstring::npos, e.messageText().find(L" at lookup subKey=" + sub + L" value=Missing"));
  }
}

TEST_F(RegistryAccess, DwordReaders) {
  setDword(L"Number", 7);
  const BYTE binary[4] = {1, 2, 3, 4};
  // Binary has the size of a DWORD but the wrong type; Short has the right type but only 2 bytes.
  // Together they test the type and size checks separately.
  setRaw(L"Binary", REG_BINARY, binary, 4);
  setRaw(L"Short", REG_DWORD, binary, 2);
  registry opened(HKEY_LOCAL_MACHINE, sub, KEY_READ, true);
  EXPECT_EQ(7u, opened.get(L"Number"));
  EXPECT_EQ(7u, opened.getDword(L"Number", 9));
  // getDword hides both kinds of mismatch behind the default, while get and lookup throw on the
  // short value.
  EXPECT_EQ(9u, opened.getDword(L"Binary", 9));
  EXPECT_EQ(9u, opened.getDword(L"Short", 9));
  // Presence alone counts here, whatever the type.
  EXPECT_TRUE(opened.hasValue(L"Binary"));
  EXPECT_FALSE(opened.hasValue(L"Missing"));
  try {
    opened.get(L"Short");
    FAIL() << "no exception";
  } catch (const vexception& e) {
    EXPECT_EQ(L"size mismatch valueName=Short", e.messageText());
  }
  DWORD number = 0;
  EXPECT_EQ(0u, registry::lookup(HKEY_LOCAL_MACHINE, sub, L"Number", number, 0));
  EXPECT_EQ(7u, number);
  EXPECT_THROW(registry::lookup(HKEY_LOCAL_MACHINE, sub, L"Short", number, 0), vexception);
  // A missing value and a missing key give the same code, so callers of lookup can't tell them
  // apart by it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), registry::lookup(HKEY_LOCAL_MACHINE, sub, L"Missing", number, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            registry::lookup(HKEY_LOCAL_MACHINE, sub + L"\\missing", L"Number", number, 0));
}

TEST_F(RegistryAccess, WritersAndEnumerations) {
  {
    // With false as last argument a missing key is created; with true, as at the end of this test,
    // it raises VFileNotFoundException.
    registry created(HKEY_LOCAL_MACHINE, sub + L"\\Made", KEY_ALL_ACCESS, false);
    created.set(L"Text", std::wstring(L"value"));
    created.set(L"Number", 3u);
    std::vector<std::wstring> names;
    created.subValues(names);
    EXPECT_EQ(2u, names.size());
  }
  // The key Other doesn't exist yet, so setstr has to create it along with the value.
  EXPECT_EQ(0u, registry::setstr(HKEY_LOCAL_MACHINE, sub + L"\\Other", L"Name", L"text"));
  EXPECT_EQ(L"text", registry::getstr(HKEY_LOCAL_MACHINE, sub + L"\\Other", L"Name"));
  registry opened(HKEY_LOCAL_MACHINE, sub, KEY_READ, true);
  std::vector<std::wstring> keys;
  opened.subKeys(keys);
  // The comparison depends on order, so Made must be enumerated before Other. The key starts empty
  // in SetUp, so no further names can appear.
  EXPECT_EQ((std::vector<std::wstring>{L"Made", L"Other"}), keys);
  EXPECT_TRUE(registry::exists(HKEY_LOCAL_MACHINE, sub + L"\\Made"));
  EXPECT_FALSE(registry::exists(HKEY_LOCAL_MACHINE, sub + L"\\Nothing"));
  // The key lives in the 32-bit view only.
  EXPECT_FALSE(registry::exists64(HKEY_LOCAL_MACHINE, sub));
  std::wstring text;
  // Written without a view flag, the value is found through view 1. Views 2 and 3 both lead to the
  // 64-bit side and miss it.
  EXPECT_EQ(0u, registry::lookup(HKEY_LOCAL_MACHINE, sub + L"\\Other", L"Name", text, REG_SZ, 1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            registry::lookup(HKEY_LOCAL_MACHINE, sub + L"\\Other", L"Name", text, REG_SZ, 2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            registry::lookup(HKEY_LOCAL_MACHINE, sub + L"\\Other", L"Name", text, REG_SZ, 3));
  EXPECT_THROW(registry(HKEY_LOCAL_MACHINE, sub + L"\\Nothing", KEY_READ, true), VFileNotFoundException);
}

TEST_F(RegistryAccess, GetRegistryDword) {
  setDword(L"Number", 12);
  // With its terminator this text takes 4 bytes, just like a DWORD, so only the type check can
  // reject it. The longer one takes 12 and fails earlier, in the query itself.
  setText(L"One", L"1");
  setText(L"Longer", L"12345");
  EXPECT_EQ(12u, getRegistryDword(HKEY_LOCAL_MACHINE, sub, L"Number", 0));
  // Only a missing value yields the default; a missing key is an error of its own.
  EXPECT_EQ(4u, getRegistryDword(HKEY_LOCAL_MACHINE, sub, L"Missing", 4));
  EXPECT_THROW(getRegistryDword(HKEY_LOCAL_MACHINE, sub + L"\\missing", L"Number", 0), RunTime::PathNotFoundException);
  try {
    getRegistryDword(HKEY_LOCAL_MACHINE, sub, L"One", 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string("Value (One) isn't dword"), e.what());
  }
  try {
    getRegistryDword(HKEY_LOCAL_MACHINE, sub, L"Longer", 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // 234 is ERROR_MORE_DATA: the data doesn't fit in a DWORD. A result of 0 from rfind with
    // position 0 means that the message starts with this prefix; what follows it is left open.
    EXPECT_EQ(0u, std::string(e.what()).rfind("Unable to query value (Longer): (234) ", 0)) << e.what();
  }
}

// Works on the panel's own key rather than a private one, so it removes just its two values at the
// end and leaves the key. The checks in between are non-fatal, so a mismatch doesn't skip that
// cleanup.
TEST(PanelConfig, ValuesFallBackToTheDefault) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const std::wstring text = L"panel";
  // 12 bytes: five characters and the terminator, two bytes each.
  RegSetValueExW(key, L"dwtestText", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), 12);
  DWORD number = 1;
  RegSetValueExW(key, L"dwtestNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  EXPECT_EQ(L"panel", getPanelConfigValue(L"dwtestText", L"d"));
  EXPECT_EQ(L"d", getPanelConfigValue(L"dwtestNumber", L"d"));
  EXPECT_EQ(L"d", getPanelConfigValue(L"dwtestMissing", L"d"));
  RegDeleteValueW(key, L"dwtestText");
  RegDeleteValueW(key, L"dwtestNumber");
  RegCloseKey(key);
}

TEST(ProfileString, LongValuesAndNameLists) {
  const std::string narrow = "dwtest-profilestring-" + std::to_string(GetCurrentProcessId()) + ".ini";
  // Without a path the profile functions would look in the Windows directory. The prefix keeps the
  // file in the current directory, where std::remove finds it by its narrow name.
  const std::wstring file = L".\\" + std::wstring(narrow.begin(), narrow.end());
  const std::wstring longValue(300, L'v');
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"long", longValue.c_str(), file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"short", L"x", file.c_str()));
  EXPECT_EQ(longValue, getProfileString(file, L"s", L"long", L""));
  EXPECT_EQ(L"x", getProfileString(file, L"s", L"short", L""));
  EXPECT_EQ(L"dflt", getProfileString(file, L"s", L"missing", L"dflt"));
  // An empty key name asks for the names of all keys in the section, each ended by a zero: 4 + 1 +
  // 5 + 1 = 11 characters. The length is spelled out because the text contains zeros.
  EXPECT_EQ(std::wstring(L"long\0short\0", 11), getProfileString(file, L"s", L"", L""));
  // Enough key names to fill the first buffer several times.
  for (int i = 0; i < 60; ++i) {
    // Ten names of 12 characters and fifty of 13, each with its zero, make 10 * 13 + 50 * 14 = 830
    // characters.
    std::wstring name = L"key-number-" + std::to_wstring(i);
    ASSERT_TRUE(WritePrivateProfileStringW(L"many", name.c_str(), L"1", file.c_str()));
  }
  const std::wstring names = getProfileString(file, L"many", L"", L"");
  // One zero per name: a list cut off at a buffer's end would give fewer, and a kept list
  // terminator one more.
  EXPECT_EQ(60, std::count(names.begin(), names.end(), L'\0'));
  EXPECT_EQ(0u, names.rfind(L"key-number-0", 0));
  std::remove(narrow.c_str());
}

} // namespace

// Registry keys and values: the Windows rules for sizes, types, names, access and views.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Registry calls are checked by writing keys and values and reading them back, along with the
// error codes of refused calls. The Registry fixture hands each test a fresh, fully accessible key
// under a root named after the process id, while RegistryViews works directly below HKLM\SOFTWARE
// in both the 32-bit and the 64-bit view. Strings mostly go in through setString and come back
// through readString. Data sizes are in bytes and name lengths in characters, so the expected
// numbers differ by a factor of two between them.
std::wstring testRoot() {
  return L"Software\\dwtest-registry-" + std::to_wstring(GetCurrentProcessId());
}

// Every test works below its own key of HKEY_CURRENT_USER, removed before and after.
class Registry : public testing::Test {
protected:
  void SetUp() override {
    const std::string test = name();
    path = testRoot() + L"\\" + std::wstring(test.begin(), test.end());
    // The result is ignored because the key is normally absent. If an earlier run left one behind,
    // the creation below would report an existing key.
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
  }
  void TearDown() override {
    // The key is still null if SetUp failed to create it.
    if (key != nullptr) RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, testRoot().c_str());
    // Neither deletion is checked, so it does not matter whether the tree call already took the
    // root key with it.
    RegDeleteKeyW(HKEY_CURRENT_USER, testRoot().c_str());
  }
  static std::string name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Passing terminator as false only leaves the NUL out of the byte count. c_str() still has one
  // right behind the text, which the "Slip" case depends on.
  LSTATUS setString(const wchar_t* value, const std::wstring& text, DWORD type = REG_SZ, bool terminator = true) {
    // WCHAR has two bytes here: "hello" gives (5 + 1) * 2 = 12, or 10 without the terminator.
    DWORD cb = static_cast<DWORD>((text.size() + (terminator ? 1 : 0)) * 2);
    return RegSetValueExW(key, value, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), cb);
  }
  LSTATUS setDword(const wchar_t* value, DWORD number) {
    return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  }

  std::wstring path;
  HKEY key = nullptr;
};

// Reads a string-typed value into WCHAR elements, as every string reader must.
LSTATUS readString(HKEY key, const wchar_t* value, std::vector<wchar_t>& out, DWORD& type, DWORD& size) {
  // The first call asks only for the size, and the second offers exactly that many bytes. If the
  // first fails, out is left as it was.
  size = 0;
  LSTATUS rc = RegQueryValueExW(key, value, nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  // One element more than the data needs, filled with a marker: 6 bytes give 6 / 2 + 1 = 4
  // elements, and the last keeps its # unless something is written past the reported size. It also
  // keeps the vector from being empty when the size is 0.
  out.assign(size / 2 + 1, L'#');
  return RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &size);
}

TEST_F(Registry, CreateReportsWhetherTheKeyIsNewAndOpenFindsItInAnyCase) {
  HKEY sub = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"MixedCase\\Inner", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                           nullptr, &sub, &disposition));
  EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
  RegCloseKey(sub);
  // The trailing backslash is accepted and the different case finds the same key, so nothing new
  // is created.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"MIXEDCASE\\inner\\", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                           nullptr, &sub, &disposition));
  EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
  RegCloseKey(sub);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, L"mixedcase", 0, KEY_READ, &sub));
  RegCloseKey(sub);
  // The stored case is the one of the creation.
  wchar_t name[64];
  DWORD length = 64;
  // The length goes in as the buffer's capacity including the terminator and comes back as the
  // name's length without it.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::wstring(L"MixedCase"), std::wstring(name, length));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key, L"Missing\\Inner", 0, KEY_READ, &sub));
  // A null parent handle is refused before any name could be looked up.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(nullptr, L"x", 0, KEY_READ, &sub));
}

TEST_F(Registry, QueryValueSizeRules) {
  ASSERT_EQ(ERROR_SUCCESS, setString(L"Text", L"hello"));
  DWORD type = 0, size = 0;
  // Size query without a buffer.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Text", nullptr, &type, nullptr, &size));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(12u, size);
  // Too small a buffer: ERROR_MORE_DATA with the needed size.
  std::vector<wchar_t> small(3, L'#');
  // The size passed in is the capacity in bytes, so 4 means two characters against the 12 bytes
  // needed.
  size = 4;
  EXPECT_EQ(ERROR_MORE_DATA,
            RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(small.data()), &size));
  EXPECT_EQ(12u, size);
  // Exactly the size: the text with its stored terminator.
  std::vector<wchar_t> text;
  ASSERT_EQ(ERROR_SUCCESS, readString(key, L"Text", text, type, size));
  EXPECT_EQ(12u, size);
  EXPECT_EQ(std::wstring(L"hello"), std::wstring(text.data()));
  // Existence check with neither type nor buffer.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Text", nullptr, nullptr, nullptr, nullptr));
  // A buffer without a size is refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size));
  // The unnamed value does not exist until it is set.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"", nullptr, &type, nullptr, &size));
  // A null name and an empty one mean the same unnamed value: it is set through one and read
  // through the other.
  ASSERT_EQ(ERROR_SUCCESS, setString(nullptr, L"default"));
  ASSERT_EQ(ERROR_SUCCESS, readString(key, L"", text, type, size));
  EXPECT_EQ(std::wstring(L"default"), std::wstring(text.data()));
}

TEST_F(Registry, StringsAreStoredAsWritten) {
  // Counted without its terminator and followed by other text, the value is stored and returned
  // without one.
  const std::wstring longer = L"abcdef";
  // Six bytes cover just "abc", and the next character in memory is d rather than a NUL.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(longer.c_str()), 6));
  std::vector<wchar_t> text;
  DWORD type = 0, size = 0;
  ASSERT_EQ(ERROR_SUCCESS, readString(key, L"Bare", text, type, size));
  EXPECT_EQ(6u, size);
  EXPECT_EQ(L'c', text[2]);
  // The fourth element still holds readString's marker, so no terminator was added on the way out.
  EXPECT_EQ(L'#', text[3]);
  // Counted without the terminator that follows it in memory, it is stored with it.
  ASSERT_EQ(ERROR_SUCCESS, setString(L"Slip", L"abc", REG_SZ, false));
  ASSERT_EQ(ERROR_SUCCESS, readString(key, L"Slip", text, type, size));
  EXPECT_EQ(8u, size);
  // An empty REG_SZ set with zero bytes has size 0.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Empty", 0, REG_SZ, nullptr, 0));
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Empty", nullptr, &type, nullptr, &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  // Characters outside the BMP travel as surrogate pairs, two code units each.
  std::wstring astral;
  astral.push_back(static_cast<wchar_t>(0xD83D));
  astral.push_back(static_cast<wchar_t>(0xDE00));
  ASSERT_EQ(ERROR_SUCCESS, setString(L"Astral", astral));
  ASSERT_EQ(ERROR_SUCCESS, readString(key, L"Astral", text, type, size));
  // Two surrogates and the terminator are three code units, hence 6 bytes.
  EXPECT_EQ(6u, size);
  EXPECT_EQ(static_cast<wchar_t>(0xD83D), text[0]);
  EXPECT_EQ(static_cast<wchar_t>(0xDE00), text[1]);
}

TEST_F(Registry, EveryTypeRoundTrips) {
  // The explicit length keeps the embedded NULs: 4 units for one, 4 for two and 1 that closes the
  // list. A plain literal would end at the first NUL.
  std::wstring multi(L"one\0two\0\0", 9);
  // The text already carries its closing NULs, so setString must not count another; 9 units make
  // the 18 bytes expected below.
  ASSERT_EQ(ERROR_SUCCESS, setString(L"Multi", multi, REG_MULTI_SZ, false));
  ASSERT_EQ(ERROR_SUCCESS, setString(L"Expand", L"%SystemRoot%\\x", REG_EXPAND_SZ));
  ASSERT_EQ(ERROR_SUCCESS, setDword(L"Dword", 0x12345678));
  ULONGLONG q = 0x1122334455667788ULL;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Qword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8));
  const BYTE binary[3] = {1, 0, 255};
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Binary", 0, REG_BINARY, binary, 3));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"None", 0, REG_NONE, nullptr, 0));

  std::vector<wchar_t> text;
  DWORD type = 0, size = 0;
  ASSERT_EQ(ERROR_SUCCESS, readString(key, L"Multi", text, type, size));
  EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
  EXPECT_EQ(18u, size);
  EXPECT_EQ(multi, std::wstring(text.data(), 9));
  ASSERT_EQ(ERROR_SUCCESS, readString(key, L"Expand", text, type, size));
  EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), type);
  EXPECT_EQ(std::wstring(L"%SystemRoot%\\x"), std::wstring(text.data())); // never expanded by the registry

  DWORD d = 0;
  size = 4;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Dword", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ(0x12345678u, d);
  // A QWORD does not fit four bytes.
  size = 4;
  // Type and needed size are reported even though the data is refused.
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, L"Qword", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size));
  EXPECT_EQ(8u, size);
  EXPECT_EQ(static_cast<DWORD>(REG_QWORD), type);
  ULONGLONG back = 0;
  size = 8;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Qword", nullptr, &type, reinterpret_cast<BYTE*>(&back), &size));
  EXPECT_EQ(q, back);
  BYTE bytes[8] = {};
  // The buffer may be larger than the data; the size then comes back as the real length, 3 for the
  // binary value.
  size = 8;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Binary", nullptr, &type, bytes, &size));
  EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
  EXPECT_EQ(3u, size);
  EXPECT_EQ(255, bytes[2]);
  size = 8;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"None", nullptr, &type, bytes, &size));
  EXPECT_EQ(static_cast<DWORD>(REG_NONE), type);
  EXPECT_EQ(0u, size);
}

TEST_F(Registry, ValueNamesIgnoreCaseAndKeepTheirStoredCase) {
  ASSERT_EQ(ERROR_SUCCESS, setDword(L"CamelName", 1));
  // This overwrites the first value instead of adding a second, so the lookup yields 2 and
  // enumeration ends after index 0.
  ASSERT_EQ(ERROR_SUCCESS, setDword(L"CAMELNAME", 2));
  DWORD d = 0, size = 4, type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"camelname", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size));
  EXPECT_EQ(2u, d);
  wchar_t name[32];
  DWORD length = 32;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  // The name keeps the spelling of the first write although the data came from the second.
  EXPECT_EQ(std::wstring(L"CamelName"), std::wstring(name, length));
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"CAMELname"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key, L"CamelName"));
}

TEST_F(Registry, TheHandleMustHoldTheRight) {
  ASSERT_EQ(ERROR_SUCCESS, setDword(L"Value", 7));
  HKEY sub = nullptr;
  // With a subkey present, the refused enumeration below must come from the missing right and not
  // from an empty list.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  RegCloseKey(sub);
  DWORD d = 9, size = 4, type = 0;

  HKEY readOnly = nullptr;
  // KEY_QUERY_VALUE allows reading values only: setting and deleting them need KEY_SET_VALUE, and
  // listing subkeys needs KEY_ENUMERATE_SUB_KEYS.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &readOnly));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExW(readOnly, L"Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(readOnly, L"Value"));
  wchar_t name[32];
  DWORD length = 32;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumKeyExW(readOnly, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(readOnly, L"Value", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size));
  RegCloseKey(readOnly);

  HKEY writeOnly = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &writeOnly));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            RegQueryValueExW(writeOnly, L"Value", nullptr, &type, reinterpret_cast<BYTE*>(&d), &size));
  // Listing values needs the same right as reading them, which a handle for setting lacks.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumValueW(writeOnly, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(writeOnly, L"Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4));
  RegCloseKey(writeOnly);
}

TEST_F(Registry, DeletingKeys) {
  HKEY parent = nullptr, child = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"Parent", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(parent, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
  // A key with subkeys is not deleted.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(key, L"Parent"));
  // The deletion succeeds while child is still open, and that leftover handle is what the checks
  // below use.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key, L"PARENT\\child"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(key, L"Parent\\Child"));
  // A handle to a deleted key answers ERROR_KEY_DELETED.
  DWORD d = 1;
  EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExW(child, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4));
  DWORD size = 4;
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(child, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&d), &size));
  RegCloseKey(child);
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key, L"Parent"));
  // The handle outlives its key and still has to be closed, here successfully or the next check
  // would prove nothing.
  RegCloseKey(parent);
  // No handle is opened between the two closes, so the old value cannot have been given to another
  // key.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(parent));
}

TEST_F(Registry, SubkeysEnumerateInNameOrderIgnoringCase) {
  // The creation order differs from the expected one, and the mixed case rules out plain code
  // order, which would put Gamma before beta.
  for (const wchar_t* name : {L"beta", L"Gamma", L"ALPHA"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
    RegCloseKey(sub);
  }
  std::vector<std::wstring> seen;
  wchar_t name[32];
  for (DWORD i = 0;; ++i) {
    // The call overwrites length with the name's length, so it has to be reset each round;
    // otherwise "beta" would find only the 5 that ALPHA left, and Gamma only 4.
    DWORD length = 32;
    LSTATUS rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, rc);
    seen.emplace_back(name, length);
  }
  EXPECT_EQ((std::vector<std::wstring>{L"ALPHA", L"beta", L"Gamma"}), seen);
  // The name buffer counts its terminator: five characters need six.
  DWORD length = 5;
  // Index 2 is Gamma in the sorted order established above.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr));
  length = 6;
  EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(5u, length);
}

TEST_F(Registry, EnumValueReportsDataAndNeededSizes) {
  ASSERT_EQ(ERROR_SUCCESS, setString(L"A", L"text"));
  wchar_t name[8];
  // Room for 2 bytes of data, while "text" with its terminator needs (4 + 1) * 2 = 10.
  DWORD length = 8, type = 0, size = 2;
  std::vector<wchar_t> data(8);
  EXPECT_EQ(ERROR_MORE_DATA,
            RegEnumValueW(key, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size));
  EXPECT_EQ(10u, size);
  // Both counts are input and output, so they are set again before the call is repeated.
  length = 8;
  size = 10;
  ASSERT_EQ(ERROR_SUCCESS,
            RegEnumValueW(key, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size));
  EXPECT_EQ(std::wstring(L"A"), std::wstring(name, length));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(std::wstring(L"text"), std::wstring(data.data()));
  // Even the one-character name A needs two places, the second for its terminator.
  length = 1;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Registry, QueryInfoKeyCountsAndLongestSizes) {
  HKEY sub = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"Short", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
  RegCloseKey(sub);
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"LongerName", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
  RegCloseKey(sub);
  ASSERT_EQ(ERROR_SUCCESS, setString(L"v", L"0123456789"));
  ASSERT_EQ(ERROR_SUCCESS, setDword(L"LongValueName", 1));
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME written{};
  // The longest subkey name and value name come back in characters without terminator, the longest
  // data in bytes.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values,
                                            &maxName, &maxData, nullptr, &written));
  EXPECT_EQ(2u, subKeys);
  // LongerName has 10 characters.
  EXPECT_EQ(10u, maxSub);
  EXPECT_EQ(2u, values);
  // LongValueName has 13 characters, although its data is the shorter of the two.
  EXPECT_EQ(13u, maxName);
  // Ten digits and the terminator: (10 + 1) * 2 = 22, more than the 4 bytes of the DWORD.
  EXPECT_EQ(22u, maxData);
  // The high half grows by one about every 429 seconds counted from 1601, so any real write time
  // makes it nonzero.
  EXPECT_NE(0u, written.dwHighDateTime);
}

TEST_F(Registry, BadPathsAndFlags) {
  HKEY sub = nullptr;
  // A leading backslash is refused for creating and opening alike, unlike a trailing one, which
  // the creation test shows to be accepted.
  EXPECT_EQ(ERROR_BAD_PATHNAME,
            RegCreateKeyExW(key, L"\\Leading", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, KEY_READ, &sub));
  // Doubled separators count as one.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  RegCloseKey(sub);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, L"a\\\\b", 0, KEY_READ, &sub));
  RegCloseKey(sub);
  // An empty subkey opens the key itself again.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, L"", 0, KEY_READ, &sub));
  RegCloseKey(sub);
}

TEST_F(Registry, VolatileKeysHoldOnlyVolatileChildren) {
  HKEY vol = nullptr, sub = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(key, L"Vol", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &vol, nullptr));
  // A volatile key is gone after a restart, so a lasting child would lose its parent.
  EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, RegCreateKeyExW(vol, L"Stable", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                          KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  // The same parent handle accepts a volatile child, which shows that the refusal above was about
  // the option and not about rights.
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(vol, L"AlsoVol", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  RegCloseKey(sub);
  RegCloseKey(vol);
}

// HKLM\SOFTWARE as a 32-bit process on 64-bit Windows sees it.
class RegistryViews : public testing::Test {
protected:
  void SetUp() override { cleanup(); }
  void TearDown() override { cleanup(); }
  // Both views are cleared because the tests create the key in one or the other. It also runs
  // before each test, since a process id can be reused and an old key would upset the checks for
  // absence.
  void cleanup() {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY software = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS) {
        RegDeleteTreeW(software, name.c_str());
        // The view is passed again because the deletion must address the same view the parent was
        // opened in. An absent key just makes these calls fail, which is ignored.
        RegDeleteKeyExW(software, name.c_str(), view, 0);
        RegCloseKey(software);
      }
    }
  }
  // Any failure to open counts as absent, not only a missing key. A view of 0 means the default of
  // the calling process.
  bool exists(const std::wstring& sub, REGSAM view) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
  std::wstring name = L"dwtest-views-" + std::to_wstring(GetCurrentProcessId());
};

// The expectations hold for a 32-bit process, whose HKLM\SOFTWARE is redirected to Wow6432Node.
TEST_F(RegistryViews, TheDefaultViewIsTheRedirectedOne) {
  HKEY k = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + name).c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &k, nullptr));
  RegCloseKey(k);
  EXPECT_TRUE(exists(L"SOFTWARE\\" + name, 0));
  EXPECT_TRUE(exists(L"SOFTWARE\\" + name, KEY_WOW64_32KEY));
  // One creation shows up under two names: the plain path in the 32-bit view and the Wow6432Node
  // path in the 64-bit view.
  EXPECT_TRUE(exists(L"SOFTWARE\\Wow6432Node\\" + name, KEY_WOW64_64KEY));
  EXPECT_FALSE(exists(L"SOFTWARE\\" + name, KEY_WOW64_64KEY));
}

TEST_F(RegistryViews, The64BitViewIsReachedWithItsFlag) {
  HKEY k = nullptr;
  // The flag takes part in the access mask and selects the view for this call only, so later calls
  // without it go to the 32-bit view again.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + name).c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k, nullptr));
  DWORD d = 64;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, L"Bits", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4));
  RegCloseKey(k);
  EXPECT_TRUE(exists(L"SOFTWARE\\" + name, KEY_WOW64_64KEY));
  EXPECT_FALSE(exists(L"SOFTWARE\\" + name, 0));
  // The key must not appear in the redirected branch either, so nothing was mirrored.
  EXPECT_FALSE(exists(L"SOFTWARE\\Wow6432Node\\" + name, KEY_WOW64_64KEY));
  // The key SOFTWARE itself, opened in the 32-bit view, is the Wow6432Node key.
  HKEY software = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &software));
  // A relative open stays in the view its parent handle came from, so the 64-bit key cannot be
  // found here.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(software, name.c_str(), 0, KEY_READ, &k));
  RegCloseKey(software);
  // SYSTEM is not redirected.
  EXPECT_TRUE(exists(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", 0));
  // Both flags reach a key that has to be on the machine already, as the test does not create it.
  EXPECT_TRUE(exists(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", KEY_WOW64_64KEY));
}

} // namespace

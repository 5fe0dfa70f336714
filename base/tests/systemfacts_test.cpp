// System facts: the architecture of a 32-bit process on x64, special and profile folders, the
// temporary folder made when missing, and the IIS version from the registry.
#include <windows.h>

#include <comdef.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <optional>
#include <string>

#include "base/runtime/systemfacts.h"
#include "base/runtime/vexception.h"

namespace {

// Windows paths ignore case, so the tests lower both sides before comparing.
std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing path gives INVALID_FILE_ATTRIBUTES, which has all bits set. Without the first check
  // the directory bit would make a missing path look like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Changes an environment variable for one scope and puts the old value back at its end. It cannot
// be copied, because a second destructor would restore the variable again at the wrong time.
class ScopedVariable {
public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name) {
    WCHAR buffer[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
    // On success n is the length without the terminator. A larger number is the size that would be
    // needed, and the buffer must not be read then.
    if (n > 0 && n < MAX_PATH) m_saved = std::wstring(buffer, n);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(m_name.c_str(), m_saved ? m_saved->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  std::wstring m_name;
  // Holds nothing when no value was read. The destructor then passes null, which deletes the
  // variable.
  std::optional<std::wstring> m_saved;
};

// A folder of this test under the process's temporary folder, removed with what is in it.
class TestFolder {
public:
  // Only works out the path and creates nothing, so a test can first check that the folder is
  // missing. It must be constructed before TMP is changed, because GetTempPathW reads that
  // variable.
  explicit TestFolder(const wchar_t* name) {
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
  }
  ~TestFolder() { remove(m_path); }
  const std::wstring& path() const { return m_path; }

private:
  // Empties the folder depth first, because RemoveDirectoryW deletes only empty folders.
  static void remove(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        // Without this check the recursion would enter the same folder again through "." and climb
        // to the parent through "..".
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove(path + L"\\" + name);
        } else {
          DeleteFileW((path + L"\\" + name).c_str());
        }
      } while (FindNextFileW(find, &data));
      // The search handle is closed before the folder is removed, because an open search keeps the
      // folder in use.
      FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
  }
  std::wstring m_path;
};

// Opens the key or creates it together with its missing parents. The caller closes it.
HKEY w3svcParameters() {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}

// Turns the exception of getIisVersion into its HRESULT, so that a failure can be compared as a
// value. S_OK means that nothing was raised.
HRESULT iisFailure() {
  try {
    getIisVersion();
  } catch (const _com_error& e) {
    return e.Error();
  }
  return S_OK;
}

TEST(SystemFacts, SixtyFourBitWindowsOnX64) {
  const DWORD architecture = getOSArchitecture();
  EXPECT_EQ(20u, architecture);
  EXPECT_NE(0u, architecture & osArch64Bit);
}

TEST(SystemFacts, WellKnownAndProfileFolders) {
  WCHAR windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  EXPECT_EQ(lower(windows), lower(getWellKnownPath(CSIDL_WINDOWS, false)));
  // A 32-bit process on 64-bit Windows is given the (x86) folder.
  EXPECT_EQ(L"c:\\program files (x86)\\common files", lower(getWellKnownPath(CSIDL_PROGRAM_FILES_COMMON, false)));
  EXPECT_EQ(L"c:\\users", lower(getProfilesPath()));
  try {
    // 0x11 is 17 in decimal, the index that the message must show.
    getWellKnownPath(0x11, false);
    FAIL() << "a virtual folder has no path";
  } catch (const vexception& e) {
    EXPECT_EQ(L"SHGetSpecialFolderPath failed for index 17", e.messageText());
    ASSERT_EQ(1u, e.locations().size());
    EXPECT_EQ("getWellKnownPath", e.locations()[0].function);
  }
}

TEST(SystemFacts, TempPathMakesAMissingFolderAndItsParents) {
  TestFolder root(L"temppath");
  const std::wstring wanted = root.path() + L"\\a\\b";
  ScopedVariable tmp(L"TMP", wanted.c_str());
  EXPECT_FALSE(isFolder(root.path()));
  EXPECT_EQ(wanted + L"\\", tempPath());
  EXPECT_TRUE(isFolder(wanted));
  // An existing folder is returned as it is.
  EXPECT_EQ(wanted + L"\\", tempPath());
}

TEST(SystemFacts, IisVersionFromTheW3svcParameters) {
  HKEY existing = nullptr;
  // Remembers whether the service key was there, so that the end of the test deletes the keys only
  // if the test created them.
  const bool hadService = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\W3SVC", 0,
                                        KEY_QUERY_VALUE, &existing) == ERROR_SUCCESS;
  if (hadService) RegCloseKey(existing);
  HKEY key = w3svcParameters();
  // Both values are removed first, so that the first failure does not depend on what the machine
  // had stored.
  RegDeleteValueW(key, L"MajorVersion");
  RegDeleteValueW(key, L"MinorVersion");
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), iisFailure()) << "no MajorVersion";
  const DWORD major = 0x10007;
  const DWORD minor = 5;
  RegSetValueExW(key, L"MajorVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&major), 4);
  // One character and its terminator take 4 bytes, the size of a DWORD, so only the value's type
  // can give it away.
  const wchar_t text[] = {L'5', 0};
  RegSetValueExW(key, L"MinorVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 4);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), iisFailure()) << "MinorVersion is not a DWORD";
  RegSetValueExW(key, L"MinorVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&minor), 4);
  // Only the low 16 bits of each count.
  EXPECT_EQ(0x00070005u, getIisVersion());
  RegDeleteValueW(key, L"MajorVersion");
  RegDeleteValueW(key, L"MinorVersion");
  RegCloseKey(key);
  if (!hadService) {
    // The subkey goes first, because RegDeleteKeyW refuses a key that still has subkeys.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\W3SVC");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), iisFailure()) << "no key";
  }
}

} // namespace

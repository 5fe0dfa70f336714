// Registry rules where Wine differs from Windows, the registry of a fresh machine, and several
// processes writing at once.
#include <windows.h>

#include <lm.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A failed create is recorded but doesn't stop the test, so the caller then works with a null
// handle. An existing key is opened rather than refused, and the caller owns the returned handle
// and must close it.
HKEY create(HKEY root, const std::wstring& path, REGSAM sam = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, sam, nullptr, &key, nullptr));
  return key;
}

// The two placeholder results tell a key that can't be opened from a value that is missing or
// isn't REG_SZ, so a failed comparison shows which step went wrong. The view flag is added to the
// access mask, and 0 leaves the choice to the process's default view.
std::wstring readSz(HKEY root, const wchar_t* path, const wchar_t* name, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return L"<no key>";
  DWORD type = 0, size = 0;
  std::wstring out = L"<no value>";
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    // The size counts bytes, with two to a character, and the extra zeroed element ends the string
    // even if the stored data has no terminator. For "6.1" stored with its terminator, 8 bytes
    // give 5 elements.
    std::vector<wchar_t> buffer(size / 2 + 1);
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    out = buffer.data();
  }
  RegCloseKey(key);
  return out;
}

// Wine sorts values by name; Windows keeps them in the order they were first written, and a
// rewrite keeps a value's place.
TEST(RegistryWindowsOnly, ValuesEnumerateInWritingOrder) {
  HKEY key = create(HKEY_CURRENT_USER, L"Software\\order");
  DWORD d = 1;
  // The second "zeta" is a rewrite, so it must neither add a fourth value nor move the first one
  // to the end.
  for (const wchar_t* name : {L"zeta", L"alpha", L"Mid", L"zeta"}) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4));
  }
  std::vector<std::wstring> seen;
  wchar_t name[16];
  for (DWORD i = 0;; ++i) {
    // The call takes the buffer's capacity here and overwrites it with the name's length, so it
    // has to be reset in each round. Left at 4 after "zeta", it would be too small for "alpha".
    DWORD length = 16;
    // Any failure ends the loop. With three values stored, that is expected at index 3.
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    seen.emplace_back(name, length);
  }
  EXPECT_EQ((std::vector<std::wstring>{L"zeta", L"alpha", L"Mid"}), seen);
  RegCloseKey(key);
}

// Wine answers these; Windows of the 2008 R2 generation refuses them as documented.
TEST(RegistryWindowsOnly, DocumentedRefusals) {
  HKEY key = create(HKEY_CURRENT_USER, L"Software\\refusals");
  HKEY sub = nullptr;
  // The two view flags contradict each other, so the open must fail even though the key exists.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExW(key, L"", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &sub));
  HKEY writeOnly = nullptr;
  // An empty subkey name opens the same key again, here with a narrower access mask. KEY_SET_VALUE
  // doesn't include KEY_QUERY_VALUE, which RegQueryInfoKeyW needs even when only the subkey count
  // is wanted.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, L"", 0, KEY_SET_VALUE, &writeOnly));
  DWORD count = 0;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryInfoKeyW(writeOnly, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(writeOnly);
  RegCloseKey(key);
}

TEST(RegistryMachine, AFreshMachineHasTheServersStructure) {
  const wchar_t* nt = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // View 0 reads as the process does by default and the other flag forces the 64-bit view. The
  // version values must be the same through both.
  for (REGSAM view : {0, KEY_WOW64_64KEY}) {
    EXPECT_EQ(L"6.1", readSz(HKEY_LOCAL_MACHINE, nt, L"CurrentVersion", view));
    EXPECT_EQ(L"Windows Server 2008 R2 Enterprise", readSz(HKEY_LOCAL_MACHINE, nt, L"ProductName", view));
  }
  // The same path and name give different answers by view. The default view answers with the x86
  // folder, so this process is treated as a 32-bit one.
  EXPECT_EQ(L"C:\\Program Files (x86)",
            readSz(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir", 0));
  EXPECT_EQ(L"C:\\Program Files", readSz(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                         L"ProgramFilesDir", KEY_WOW64_64KEY));
  HKEY key = nullptr;
  for (const wchar_t* path : {L"SOFTWARE\\Wow6432Node", L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System"}) {
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key)) << path;
    RegCloseKey(key);
  }
  // A shared key is one key in both views.
  key = create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-test");
  RegCloseKey(key);
  EXPECT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-test",
                          0, KEY_READ | KEY_WOW64_64KEY, &key));
  RegCloseKey(key);
}

// Users read HKEY_LOCAL_MACHINE and change only their own hive; administrators change both.
TEST(RegistryMachine, OnlyAdministratorsChangeMachineKeys) {
  HKEY key = create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\Shared");
  DWORD d = 1;
  // The value is written while the test still runs as an administrator, so that the impersonated
  // user has something to read later.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4));
  RegCloseKey(key);

  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(L"regreader");
  info.usri1_password = const_cast<LPWSTR>(L"Reader#1");
  info.usri1_priv = USER_PRIV_USER;
  info.usri1_flags = UF_SCRIPT;
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
  HANDLE token = nullptr;
  ASSERT_TRUE(
      LogonUserW(L"regreader", nullptr, L"Reader#1", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
  // From here until RevertToSelf the registry calls on this thread are judged by the new user's
  // token. The account was added with USER_PRIV_USER, so it holds no administrator rights.
  ASSERT_TRUE(ImpersonateLoggedOnUser(token));

  HKEY k = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\Shared", 0, KEY_READ, &k));
  RegCloseKey(k);
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\Shared", 0, KEY_SET_VALUE, &k));
  // Only KEY_READ is asked for on the new key, so the refusal must come from the parent, where the
  // user may not create subkeys.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\New", 0, nullptr, 0, KEY_READ,
                                                 nullptr, &k, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\Shared"));
  // Asking for the most that may be had gives a handle that reads.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\Shared", 0, MAXIMUM_ALLOWED, &k));
  DWORD size = 4;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&d), &size));
  // MAXIMUM_ALLOWED succeeded with what the user may have, and that excludes KEY_SET_VALUE. The
  // write is therefore refused on a handle that has just served a read.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExW(k, L"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4));
  RegCloseKey(k);
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
  RegCloseKey(k);

  ASSERT_TRUE(RevertToSelf());
  CloseHandle(token);
  // Once the thread is itself again, the open that was refused above succeeds. This also shows
  // that the user's delete left the key in place.
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\Shared", 0, KEY_SET_VALUE, &k));
  RegCloseKey(k);
}

TEST(RegistryMachine, SeveralProcessesWriteAtOnce) {
  constexpr int processes = 4, values = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child counts failures instead of using test assertions, because those would be
      // recorded only in its own copy of the memory. The exit status is what reaches the parent.
      int failures = 0;
      for (int v = 0; v < values; ++v) {
        HKEY key = nullptr;
        std::wstring path = L"Software\\shared\\p" + std::to_wstring(p);
        // Each process writes under its own subkey, but they all race to create the common parent.
        // Opening and closing the key in each round makes the processes interleave more than one
        // long-lived handle would.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        DWORD d = static_cast<DWORD>(v);
        std::wstring name = L"v" + std::to_wstring(v);
        if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&d), 4) != ERROR_SUCCESS) {
          ++failures;
        }
        RegCloseKey(key);
      }
      // Without an exit here the child would go on with the parent's loop and fork children of its
      // own. Using _exit also skips the exit handlers inherited from the parent.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Waiting for the children first makes sure that their writes are finished before the values
    // are counted.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // The exit code means something only after a normal exit, so a child killed by a signal fails
    // on the first half of the condition.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < processes; ++p) {
    HKEY key = nullptr;
    std::wstring path = L"Software\\shared\\p" + std::to_wstring(p);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key));
    DWORD count = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                              nullptr, nullptr, nullptr, nullptr));
    // A write lost to another process would leave fewer than 40 values under one of the keys. The
    // parent wrote none of them, so the count also shows that the children's changes reach other
    // processes.
    EXPECT_EQ(static_cast<DWORD>(values), count);
    RegCloseKey(key);
  }
}

} // namespace

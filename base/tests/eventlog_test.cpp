// The event log's registry keys (the panel's log, its sources) and the program's file names; what
// reaches the log itself is tested in eventlog_records_test.linux.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/runtime/eventlog.h"
#include "base/runtime/vexception.h"

#include <string>
#include <vector>

namespace {

const std::wstring kEventLogKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\";
const wchar_t kConfigKey[] = L"SOFTWARE\\Tarvo\\TRV Config\\Config";
const wchar_t kMessageFile[] = L"C:\\Program Files\\Tarvo\\admin\\bin\\trvmsg.dll";

HKEY createKey(const std::wstring& path) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}

void setDword(const std::wstring& path, const wchar_t* name, DWORD value) {
  HKEY key = createKey(path);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  RegCloseKey(key);
}

void setString(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  HKEY key = createKey(path);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * 2)));
  RegCloseKey(key);
}

void setMessageFile() {
  setString(kConfigKey, L"TarvoService", kMessageFile);
}

void removeMessageFile() {
  HKEY key = createKey(kConfigKey);
  RegDeleteValueW(key, L"TarvoService");
  RegCloseKey(key);
}

bool readDword(const std::wstring& path, const wchar_t* name, DWORD& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 4;
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD;
}

// A REG_SZ value, or "<missing>".
std::wstring readString(const std::wstring& path, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return L"<missing>";
  std::vector<WCHAR> buffer(1024);
  DWORD type = 0, size = static_cast<DWORD>(buffer.size() * 2);
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return L"<missing>";
  return std::wstring(buffer.data());
}

std::wstring programPath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

} // namespace

TEST(EventLogKeys, CreateEventLogMakesTheKeyOnceWithItsSizeAndRetention) {
  createEventLog(L"DwFresh");
  DWORD maxSize = 0, retention = 1;
  ASSERT_TRUE(readDword(kEventLogKey + L"DwFresh", L"MaxSize", maxSize));
  ASSERT_TRUE(readDword(kEventLogKey + L"DwFresh", L"Retention", retention));
  EXPECT_EQ(0x800000u, maxSize);
  EXPECT_EQ(0u, retention);

  // An existing log keeps its own values.
  setDword(kEventLogKey + L"DwKept", L"MaxSize", 4096);
  createEventLog(L"DwKept");
  ASSERT_TRUE(readDword(kEventLogKey + L"DwKept", L"MaxSize", maxSize));
  EXPECT_EQ(4096u, maxSize);
  EXPECT_FALSE(readDword(kEventLogKey + L"DwKept", L"Retention", retention));
}

TEST(EventLogKeys, RegisterEventSourceWritesTheSourceKeyIntoThePanelLog) {
  removeMessageFile();
  HANDLE h = registerEventSource(L"dw-given-file", L"D:\\messages.dll");
  ASSERT_NE(nullptr, h);
  DeregisterEventSource(h);
  const std::wstring sourceKey = kEventLogKey + L"Tarvo\\dw-given-file";
  DWORD types = 0;
  ASSERT_TRUE(readDword(sourceKey, L"TypesSupported", types));
  EXPECT_EQ(7u, types);
  EXPECT_EQ(L"D:\\messages.dll", readString(sourceKey, L"EventMessageFile"));
  DWORD maxSize = 0;
  EXPECT_TRUE(readDword(kEventLogKey + L"Tarvo", L"MaxSize", maxSize));

  // Without a file: the panel's "TarvoService" value, and none is a registry failure.
  EXPECT_THROW(registerEventSource(L"dw-default-file", L""), vexception);
  setMessageFile();
  h = registerEventSource(L"dw-default-file", L"");
  ASSERT_NE(nullptr, h);
  DeregisterEventSource(h);
  EXPECT_EQ(kMessageFile, readString(kEventLogKey + L"Tarvo\\dw-default-file", L"EventMessageFile"));

  // The source key is written again at every registration.
  setString(kEventLogKey + L"Tarvo\\dw-default-file", L"EventMessageFile", L"stale");
  DeregisterEventSource(registerEventSource(L"dw-default-file", L""));
  EXPECT_EQ(kMessageFile, readString(kEventLogKey + L"Tarvo\\dw-default-file", L"EventMessageFile"));
}

TEST(ProgramNames, FileBaseName) {
  const struct {
    const wchar_t* path;
    const wchar_t* base;
  } cases[] = {
      {L"C:/dir/prog.exe", L"prog"},
      {L"C:\\dir\\prog.exe", L"prog"},
      {L"prog", L"prog"},
      {L"C:\\dir\\archive.tar.gz", L"archive.tar"},
      {L"C:\\dir.d\\noext", L"noext"},
      {L"", L""},
      {L"C:\\dir\\", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.base, fileBaseName(c.path)) << c.path;
}

TEST(ProgramNames, ModuleFileNameUsesBackslashes) {
  std::wstring expected = programPath();
  for (wchar_t& c : expected) {
    if (c == L'/') c = L'\\';
  }
  EXPECT_EQ(expected, moduleFileName(nullptr));
  EXPECT_EQ(fileBaseName(expected), programBaseName());
  EXPECT_FALSE(programBaseName().empty());
}

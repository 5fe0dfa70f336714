// The event log: the panel's log key, source registration and its "Tarvo:  " prefix, the
// logger's event-log sink, one-shot reports and the program's file names. Records are read back
// through winsim's reader.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/runtime/eventlog.h"
#include "base/runtime/logger.h"
#include "base/runtime/modulename.h"
#include "base/runtime/stringutils.h"
#include "base/security/vaccount.h"
#include "testing/childrun.h"

#include <string>
#include <vector>

namespace {

// Drives the event-log code end to end: the helpers seed or inspect HKEY_LOCAL_MACHINE directly,
// the tests call the registration, reporting and logger functions, and the outcome is read back
// from the registry and from winsim's records. Registry and records are shared state, so a test
// that depends on the message-file value sets or removes it itself first. Tests that use the
// LogManager singleton run again in a child process, so that the event source it keeps open starts
// fresh. The constant ends in a backslash so that a log or source name can be appended directly.
const std::wstring kEventLogKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\";
const wchar_t kConfigKey[] = L"SOFTWARE\\Tarvo\\TRV Config\\Config";
const wchar_t kMessageFile[] = L"C:\\Program Files\\Tarvo\\admin\\bin\\trvmsg.dll";

// Opens the key and creates it, with any missing parents, when absent. A failure is recorded but
// does not stop the test, so the handle can then be null. The caller owns the handle and closes
// it.
HKEY createKey(const std::wstring& path) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}

// Going through createKey makes the key exist as a side effect, which lets a test prepare a log
// before the code under test sees it.
void setDword(const std::wstring& path, const wchar_t* name, DWORD value) {
  HKEY key = createKey(path);
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  RegCloseKey(key);
}

void setString(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  HKEY key = createKey(path);
  // The size is in bytes and covers the terminating null: "stale" is stored as (5 + 1) * 2 = 12
  // bytes. The factor 2 relies on a 16-bit wchar_t.
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * 2)));
  RegCloseKey(key);
}

// Provides the default that registration falls back on when it is given no message file.
void setMessageFile() { setString(kConfigKey, L"TarvoService", kMessageFile); }

// The result of the delete is ignored because a value that is already absent is the wanted state
// too.
void removeMessageFile() {
  HKEY key = createKey(kConfigKey);
  RegDeleteValueW(key, L"TarvoService");
  RegCloseKey(key);
}

// False stands for a missing key, a missing value or a value of another type, so a test can assert
// absence as well. The out parameter counts only when the result is true.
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
  // The capacity goes in as bytes, 1024 * 2 = 2048. A longer value makes the query fail and
  // therefore reads as missing.
  DWORD type = 0, size = static_cast<DWORD>(buffer.size() * 2);
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return L"<missing>";
  // Building from the pointer stops at the first null, so the stored terminator does not end up in
  // the result.
  return std::wstring(buffer.data());
}

// Returns the path just as the platform reports it, slashes unchanged, with the length taken from
// the call's result.
std::wstring programPath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

// The log name is left empty, so tests look at each record's own log field to learn where it
// landed.
std::vector<winsim::EventLogRecord> records(const std::wstring& source) { return winsim::readEventLog(L"", source); }

} // namespace

TEST(EventLogKeys, CreateEventLogMakesTheKeyOnceWithItsSizeAndRetention) {
  createEventLog(L"DwFresh");
  // Retention starts at 1 so that the 0 expected below can only have come from the registry.
  DWORD maxSize = 0, retention = 1;
  ASSERT_TRUE(readDword(kEventLogKey + L"DwFresh", L"MaxSize", maxSize));
  ASSERT_TRUE(readDword(kEventLogKey + L"DwFresh", L"Retention", retention));
  // 0x800000 is 8 * 1024 * 1024 = 8,388,608 bytes.
  EXPECT_EQ(0x800000u, maxSize);
  EXPECT_EQ(0u, retention);

  // An existing log keeps its own values.
  setDword(kEventLogKey + L"DwKept", L"MaxSize", 4096);
  createEventLog(L"DwKept");
  ASSERT_TRUE(readDword(kEventLogKey + L"DwKept", L"MaxSize", maxSize));
  EXPECT_EQ(4096u, maxSize);
  // Retention was never written for this log. Its absence shows that an existing key is left alone
  // as a whole, not completed value by value.
  EXPECT_FALSE(readDword(kEventLogKey + L"DwKept", L"Retention", retention));
}

TEST(EventLogKeys, RegisterEventSourceWritesTheSourceKeyIntoThePanelLog) {
  // With the default gone, the path passed in is the only possible origin of the file name read
  // back below.
  removeMessageFile();
  HANDLE h = registerEventSource(L"dw-given-file", L"D:\\messages.dll");
  ASSERT_NE(nullptr, h);
  DeregisterEventSource(h);
  const std::wstring sourceKey = kEventLogKey + L"Tarvo\\dw-given-file";
  DWORD types = 0;
  ASSERT_TRUE(readDword(sourceKey, L"TypesSupported", types));
  // 7 combines the error (1), warning (2) and information (4) type bits.
  EXPECT_EQ(7u, types);
  EXPECT_EQ(L"D:\\messages.dll", readString(sourceKey, L"EventMessageFile"));
  DWORD maxSize = 0;
  // Only the presence of the value is checked, as the panel's log may already exist from an
  // earlier registration.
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
  // The handle is closed at once, since only the rewriting of the source key matters here.
  DeregisterEventSource(registerEventSource(L"dw-default-file", L""));
  EXPECT_EQ(kMessageFile, readString(kEventLogKey + L"Tarvo\\dw-default-file", L"EventMessageFile"));
}

TEST(EventLogKeys, ASourceOfTheApplicationLogIsRegisteredWithThePanelPrefix) {
  setMessageFile();
  // An empty key under Application is enough to make the name count as taken, so the handle is
  // closed right away.
  RegCloseKey(createKey(kEventLogKey + L"Application\\dw-taken"));
  reportEvent(L"dw-taken", EVENTLOG_ERROR_TYPE, L"%s", L"prefixed");
  reportEvent(L"dw-free", EVENTLOG_ERROR_TYPE, L"%s", L"plain");

  std::vector<winsim::EventLogRecord> taken = records(L"Tarvo:  dw-taken");
  ASSERT_EQ(1u, taken.size());
  EXPECT_EQ(L"Tarvo", taken[0].log);
  // Nothing may land under the bare name. The prefix goes into both the record's source and the
  // registry key, while dw-free is the control case that keeps its name.
  EXPECT_TRUE(records(L"dw-taken").empty());
  EXPECT_EQ(kMessageFile, readString(kEventLogKey + L"Tarvo\\Tarvo:  dw-taken", L"EventMessageFile"));
  std::vector<winsim::EventLogRecord> free = records(L"dw-free");
  ASSERT_EQ(1u, free.size());
  EXPECT_EQ(L"Tarvo", free[0].log);
}

TEST(EventLogReports, ReportEventFormatsAndCarriesTheTokenUser) {
  setMessageFile();
  reportEvent(L"dw-one-shot", EVENTLOG_INFORMATION_TYPE, L"%s has %d files", L"C:\\inetpub", 42);
  std::vector<winsim::EventLogRecord> r = records(L"dw-one-shot");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(EVENTLOG_INFORMATION_TYPE, r[0].type);
  EXPECT_EQ(0, r[0].category);
  EXPECT_EQ(1u, r[0].eventId);
  // The test process runs as the built-in Administrator.
  EXPECT_EQ(VAccount(static_cast<const wchar_t*>(nullptr), static_cast<DWORD>(500)).stringSid(), r[0].userSid);
  // The formatted text comes first and the second string is empty; records of the logger's sink
  // carry the program path in that place.
  EXPECT_EQ((std::vector<std::wstring>{L"C:\\inetpub has 42 files", L""}), r[0].strings);
}

TEST(EventLogReports, LogWarningReportsUnderTheProgramBaseName) {
  setMessageFile();
  logWarning(L"skipped %s", L"C:\\x");
  std::vector<winsim::EventLogRecord> r = records(programBaseName());
  // Exactly one record is expected, so nothing else in this process may report under the program's
  // base name beforehand.
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(EVENTLOG_WARNING_TYPE, r[0].type);
  EXPECT_EQ(L"skipped C:\\x", r[0].strings.at(0));

  removeMessageFile();
  // A one-shot report throws when it finds no message file, whereas the logger's sink returns
  // false.
  EXPECT_THROW(logWarning(L"lost"), vexception);
}

TEST(EventLogSink, LevelsBecomeEventTypesWithTheProgramPath) {
  // The parent only starts this same test in a child and checks the exit code. The body below runs
  // in the child, where the singleton has no earlier history.
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  setMessageFile();
  LogManager& logger = LogManager::getInstance();
  // The sink's source name is the program's file name, while logWarning goes by programBaseName,
  // so the two can report under different sources.
  EXPECT_EQ(getFileName(moduleName(nullptr)), logger.eventSourceName());
  // Level 2 maps to success although it lies between warning and error, and levels 3 to 5 share
  // the error type.
  const struct {
    int level;
    WORD type;
  } cases[] = {{0, EVENTLOG_INFORMATION_TYPE}, {1, EVENTLOG_WARNING_TYPE}, {2, EVENTLOG_SUCCESS},
               {3, EVENTLOG_ERROR_TYPE},       {4, EVENTLOG_ERROR_TYPE},   {5, EVENTLOG_ERROR_TYPE}};
  // Starting from an empty log lets record i be compared with cases[i] below.
  winsim::clearEventLog(L"", logger.eventSourceName());
  for (const auto& c : cases) EXPECT_TRUE(logger.reportEvent(c.level, L"level " + std::to_wstring(c.level)));
  std::vector<winsim::EventLogRecord> r = records(logger.eventSourceName());
  ASSERT_EQ(std::size(cases), r.size());
  for (std::size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(cases[i].level);
    EXPECT_EQ(L"Tarvo", r[i].log);
    EXPECT_EQ(cases[i].type, r[i].type);
    EXPECT_EQ(0, r[i].category);
    EXPECT_EQ(1u, r[i].eventId);
    // The sink attaches no user, unlike the one-shot reportEvent, whose record carries the token
    // user's SID.
    EXPECT_EQ(L"", r[i].userSid);
    EXPECT_EQ((std::vector<std::wstring>{L"level " + std::to_wstring(cases[i].level), programPath()}), r[i].strings);
  }
}

TEST(EventLogSink, WithoutAMessageFileTheSinkRefusesAndTriesAgainLater) {
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  // The value has to be gone before the logger first registers its source.
  removeMessageFile();
  LogManager& logger = LogManager::getInstance();
  winsim::clearEventLog(L"", logger.eventSourceName());
  EXPECT_FALSE(logger.reportEvent(3, L"lost"));
  // The failed attempt leaves no handle behind, so the next report registers anew and succeeds
  // once the value is set.
  EXPECT_EQ(nullptr, logger.getEventLog());
  setMessageFile();
  EXPECT_TRUE(logger.reportEvent(3, L"kept"));
  std::vector<winsim::EventLogRecord> r = records(logger.eventSourceName());
  // The refused text is not kept for later: only the second report is in the log.
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(L"kept", r[0].strings.at(0));
}

TEST(EventLogSink, ARefusedReportDropsTheSourceAndTheNextRegistersAgain) {
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  setMessageFile();
  LogManager& logger = LogManager::getInstance();
  winsim::clearEventLog(L"", logger.eventSourceName());
  ASSERT_TRUE(logger.reportEvent(3, L"first"));
  HANDLE first = logger.getEventLog();
  ASSERT_NE(nullptr, first);
  const std::wstring sourceKey = kEventLogKey + L"Tarvo\\" + logger.eventSourceName();
  // The stale text serves as a marker: registration rewrites this value, so the marker survives
  // only as long as the source is not registered again.
  setString(sourceKey, L"EventMessageFile", L"stale");
  // The event log takes no insertion string longer than 31,839 characters.
  EXPECT_FALSE(logger.reportEvent(3, std::wstring(40000, L'x')));
  // The refusal alone does not register the source again. The marker is still here and disappears
  // with the next report.
  EXPECT_EQ(L"stale", readString(sourceKey, L"EventMessageFile"));
  EXPECT_TRUE(logger.reportEvent(3, L"again"));
  EXPECT_EQ(kMessageFile, readString(sourceKey, L"EventMessageFile"));
  std::vector<winsim::EventLogRecord> r = records(logger.eventSourceName());
  // The two records are "first" and "again"; the report of 40,000 characters left none.
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ(L"again", r[1].strings.at(0));
}

TEST(EventLogSink, AProgramNamedLikeAnApplicationSourceGetsThePanelPrefix) {
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  setMessageFile();
  LogManager& logger = LogManager::getInstance();
  const std::wstring taken = kEventLogKey + L"Application\\" + logger.eventSourceName();
  // The key exists before the first report, so registration finds the name taken.
  RegCloseKey(createKey(taken));
  const bool reported = logger.reportEvent(3, L"mine");
  // The machine is shared with the other cases of this process.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, taken.c_str());
  // Asserted only after the key is deleted, because a failing ASSERT leaves the test at once and
  // the key would stay behind for the other cases.
  ASSERT_TRUE(reported);
  // eventSourceName() stays without the prefix even now, so the lookup has to add it.
  std::vector<winsim::EventLogRecord> r = records(L"Tarvo:  " + logger.eventSourceName());
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(L"Tarvo", r[0].log);
  EXPECT_EQ(L"mine", r[0].strings.at(0));
}

TEST(ProgramNames, FileBaseName) {
  // Only the last extension is dropped, so archive.tar.gz gives archive.tar. A dot in a directory
  // name does not count, and a path that ends in a slash has an empty base name.
  const struct {
    const wchar_t* path;
    const wchar_t* base;
  } cases[] = {
      {L"C:/dir/prog.exe", L"prog"},      {L"C:\\dir\\prog.exe", L"prog"},   {L"prog", L"prog"},
      {L"C:\\dir\\archive.tar.gz", L"archive.tar"}, {L"C:\\dir.d\\noext", L"noext"}, {L"", L""},
      {L"C:\\dir\\", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.base, fileBaseName(c.path)) << c.path;
}

TEST(ProgramNames, ModuleFileNameUsesBackslashes) {
  std::wstring expected = programPath();
  // The raw path can contain forward slashes, and moduleFileName is expected to return
  // backslashes, so the expected text is converted the same way.
  for (wchar_t& c : expected) {
    if (c == L'/') c = L'\\';
  }
  EXPECT_EQ(expected, moduleFileName(nullptr));
  EXPECT_EQ(fileBaseName(expected), programBaseName());
  EXPECT_FALSE(programBaseName().empty());
}

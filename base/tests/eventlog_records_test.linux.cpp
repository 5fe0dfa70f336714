// What reaches the event log: the "Tarvo:  " prefix, the logger's event-log sink and one-shot
// reports, read back through winsim's reader.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/runtime/eventlog.h"
#include "base/runtime/logger.h"
#include "base/runtime/modulename.h"
#include "base/runtime/stringutils.h"
#include "base/security/vaccount.h"
#include "testing/childrun.h"
#include "base/tests/eventlogtestsupport.h"

#include <string>
#include <vector>

using namespace eventlogtest;

namespace {

std::vector<winsim::EventLogRecord> records(const std::wstring& source) {
  return winsim::readEventLog(L"", source);
}

} // namespace

TEST(EventLogKeys, ASourceOfTheApplicationLogIsRegisteredWithThePanelPrefix) {
  // Sources registered without a file of their own take the panel's message file, and registration
  // fails when that value is absent.
  setMessageFile();
  // The mere existence of the key under Application makes the name count as taken, so the handle
  // is closed at once.
  RegCloseKey(createKey(kEventLogKey + L"Application\\dw-taken"));
  reportEvent(L"dw-taken", EVENTLOG_ERROR_TYPE, L"%s", L"prefixed");
  reportEvent(L"dw-free", EVENTLOG_ERROR_TYPE, L"%s", L"plain");

  // A taken name is registered with the prefix, in the panel's log and not in Application. Nothing
  // may appear under the bare name, while the free name keeps its own.
  std::vector<winsim::EventLogRecord> taken = records(L"Tarvo:  dw-taken");
  ASSERT_EQ(1u, taken.size());
  EXPECT_EQ(L"Tarvo", taken[0].log);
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
  // A one-shot report also has two insertion strings, but leaves the second empty where the
  // logger's sink puts the program path.
  EXPECT_EQ((std::vector<std::wstring>{L"C:\\inetpub has 42 files", L""}), r[0].strings);
}

TEST(EventLogReports, LogWarningReportsUnderTheProgramBaseName) {
  setMessageFile();
  logWarning(L"skipped %s", L"C:\\x");
  std::vector<winsim::EventLogRecord> r = records(programBaseName());
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(EVENTLOG_WARNING_TYPE, r[0].type);
  EXPECT_EQ(L"skipped C:\\x", r[0].strings.at(0));

  // A one-shot report registers its source anew, so the missing value is noticed at once. It
  // throws, whereas the logger's sink returns false.
  removeMessageFile();
  EXPECT_THROW(logWarning(L"lost"), vexception);
}

TEST(EventLogSink, LevelsBecomeEventTypesWithTheProgramPath) {
  // The logger is one object per process and keeps its registered source, so the case runs in a
  // fresh child process. The parent only checks that the child ended with 0.
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  setMessageFile();
  LogManager& logger = LogManager::getInstance();
  EXPECT_EQ(getFileName(moduleName(nullptr)), logger.eventSourceName());
  // Levels 3 to 5 all become errors, and level 2 is EVENTLOG_SUCCESS, so the event type does not
  // always tell the level.
  const struct {
    int level;
    WORD type;
  } cases[] = {{0, EVENTLOG_INFORMATION_TYPE}, {1, EVENTLOG_WARNING_TYPE}, {2, EVENTLOG_SUCCESS},
               {3, EVENTLOG_ERROR_TYPE},       {4, EVENTLOG_ERROR_TYPE},   {5, EVENTLOG_ERROR_TYPE}};
  // Records of earlier runs under the same source would break the count and the pairing of record
  // i with case i below.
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
    // Unlike the one-shot reports, the sink attaches no user SID.
    EXPECT_EQ(L"", r[i].userSid);
    EXPECT_EQ((std::vector<std::wstring>{L"level " + std::to_wstring(cases[i].level), programPath()}), r[i].strings);
  }
}

TEST(EventLogSink, WithoutAMessageFileTheSinkRefusesAndTriesAgainLater) {
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  removeMessageFile();
  LogManager& logger = LogManager::getInstance();
  winsim::clearEventLog(L"", logger.eventSourceName());
  // A failed registration costs this message but is not remembered: the next report tries again.
  // "lost" is not queued either, so only "kept" is found in the end.
  EXPECT_FALSE(logger.reportEvent(3, L"lost"));
  EXPECT_EQ(nullptr, logger.getEventLog());
  setMessageFile();
  EXPECT_TRUE(logger.reportEvent(3, L"kept"));
  std::vector<winsim::EventLogRecord> r = records(logger.eventSourceName());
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
  // Registration rewrites this value, so a planted "stale" shows whether the source has been
  // registered again since.
  setString(sourceKey, L"EventMessageFile", L"stale");
  // The event log takes no insertion string longer than 31,839 characters.
  EXPECT_FALSE(logger.reportEvent(3, std::wstring(40000, L'x')));
  // The refused report only lets go of the source. Registering is left to the next report, which
  // is why the value is still stale here and correct after "again".
  EXPECT_EQ(L"stale", readString(sourceKey, L"EventMessageFile"));
  EXPECT_TRUE(logger.reportEvent(3, L"again"));
  EXPECT_EQ(kMessageFile, readString(sourceKey, L"EventMessageFile"));
  std::vector<winsim::EventLogRecord> r = records(logger.eventSourceName());
  // The first and the last report are there; the oversized one left no record.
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
  // The key has to exist before the first report, because the source name is settled when the sink
  // registers.
  RegCloseKey(createKey(taken));
  // The result is kept and asserted only after the key is removed; a failing ASSERT here would
  // return early and leave the key behind.
  const bool reported = logger.reportEvent(3, L"mine");
  // The machine is shared with the other cases of this process.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, taken.c_str());
  ASSERT_TRUE(reported);
  std::vector<winsim::EventLogRecord> r = records(L"Tarvo:  " + logger.eventSourceName());
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(L"Tarvo", r[0].log);
  EXPECT_EQ(L"mine", r[0].strings.at(0));
}

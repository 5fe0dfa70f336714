// What the event log keeps of each report, read back through winsim's own reader.
#include <windows.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

// Handed to posix_spawn so that the children inherit the variable that tells them to report.
extern char** environ;

namespace {

// Owns one registration for the length of a test. Registration can fail, so h must be checked
// before use, and a test that deregisters h itself must set it to null to keep the destructor from
// doing it again.
struct SourceHandle {
  HANDLE h;
  explicit SourceHandle(const wchar_t* name) : h(RegisterEventSourceW(nullptr, name)) {}
  ~SourceHandle() {
    if (h != nullptr) DeregisterEventSource(h);
  }
};

// Ends in a backslash, so a log and source can be appended directly, as in "Tarvo\\dw-in-tarvo".
const wchar_t* const kEventLogKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\";

// Creates the missing keys along the path too, so a new log and its source need one call. A failed
// ASSERT leaves only this helper; the calling test goes on.
void makeKey(const std::wstring& path) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
  RegCloseKey(key);
}

// Writes one record with event ID 1 and a single string, without user or raw data. It registers
// anew for each call, so a source key made beforehand is already in place when the source is
// registered.
void report(const wchar_t* source, WORD type, const wchar_t* text) {
  HANDLE h = RegisterEventSourceW(nullptr, source);
  ASSERT_NE(nullptr, h) << GetLastError();
  LPCWSTR strings[] = {text};
  EXPECT_TRUE(ReportEventW(h, type, 0, 1, nullptr, 1, 0, strings, nullptr)) << GetLastError();
  DeregisterEventSource(h);
}

// A child process started by MultipleProcessesReportIntoOneLog: reports, then leaves before
// GoogleTest starts.
const bool childReporter = [] {
  // Runs while the program's static objects are initialised, before main. In a normal run the
  // variable is not set and the tests follow; in a child this block reports and ends the process.
  const char* count = std::getenv("DW_EVENTLOG_CHILD_REPORTS");
  if (count == nullptr) return false;
  HANDLE h = RegisterEventSourceW(nullptr, L"dw-multi-process");
  // The exit codes tell the parent what failed: 3 for the registration, 4 for a report. _exit ends
  // the child without running destructors or exit handlers.
  if (h == nullptr) _exit(3);
  const std::wstring text = L"child " + std::to_wstring(getpid());
  LPCWSTR strings[] = {text.c_str()};
  for (int i = 0, n = std::atoi(count); i < n; ++i) {
    if (!ReportEventW(h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr)) _exit(4);
  }
  DeregisterEventSource(h);
  _exit(0);
}();

} // namespace

TEST(EventLogRecords, ARecordKeepsEveryFieldOfTheReport) {
  const BYTE sid[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0, 0xf4, 1, 0, 0};
  const BYTE data[] = {0, 1, 0x80, 0xff};
  // A non-BMP character (a surrogate pair) and a line break survive the store.
  const wchar_t text[] = {L'a', 0xD83D, 0xDE00, L'\n', L'b', 0};
  // The second string is a null pointer. It must still count and come back as an empty string, so
  // that later strings would keep their positions.
  LPCWSTR strings[] = {text, nullptr};
  // The times before and after enclose the report. Both bounds are inclusive, because the clock
  // counts whole seconds and all three may be equal.
  const long long before = std::time(nullptr);
  HANDLE h = RegisterEventSourceW(nullptr, L"Dw-Fields");
  ASSERT_NE(nullptr, h);
  ASSERT_TRUE(ReportEventW(h, EVENTLOG_WARNING_TYPE, 3, 0x40000010, const_cast<BYTE*>(sid), 2, sizeof data, strings,
                           const_cast<BYTE*>(data)));
  DeregisterEventSource(h);

  // The filter is in lower case while the source was registered as "Dw-Fields": matching ignores
  // case, but the record keeps the spelling of the registration.
  std::vector<winsim::EventLogRecord> records = winsim::readEventLog(L"", L"dw-fields");
  ASSERT_EQ(1u, records.size());
  const winsim::EventLogRecord& r = records[0];
  EXPECT_EQ(L"Application", r.log);
  EXPECT_EQ(L"Dw-Fields", r.source);
  EXPECT_EQ(EVENTLOG_WARNING_TYPE, r.type);
  EXPECT_EQ(3, r.category);
  EXPECT_EQ(0x40000010u, r.eventId);
  // The user goes in as a binary SID and is read back in its text form.
  EXPECT_EQ(L"S-1-5-21-17-34-51-500", r.userSid);
  ASSERT_EQ(2u, r.strings.size());
  EXPECT_EQ(std::wstring(text), r.strings[0]);
  EXPECT_EQ(L"", r.strings[1]);
  EXPECT_EQ(std::vector<BYTE>(data, data + sizeof data), r.data);
  EXPECT_EQ(GetCurrentProcessId(), r.processId);
  EXPECT_GE(r.timeGenerated, before);
  EXPECT_LE(r.timeGenerated, std::time(nullptr));
}

TEST(EventLogRecords, TheLogIsTheOneWhoseKeyHoldsTheSource) {
  makeKey(std::wstring(kEventLogKey) + L"Tarvo\\dw-in-tarvo");
  makeKey(std::wstring(kEventLogKey) + L"System\\dw-in-system");
  report(L"dw-in-tarvo", EVENTLOG_ERROR_TYPE, L"one");
  report(L"DW-IN-SYSTEM", EVENTLOG_ERROR_TYPE, L"two"); // key names match without regard to case
  report(L"dw-in-none", EVENTLOG_ERROR_TYPE, L"three");
  // A key of the source's name directly under EventLog is no log's source.
  makeKey(std::wstring(kEventLogKey) + L"dw-not-a-source");
  report(L"dw-not-a-source", EVENTLOG_ERROR_TYPE, L"four");

  // Returns the log of a source's only record. Any other number of records becomes text such as
  // "<0 records>", so a failed comparison shows the count.
  auto logOf = [](const wchar_t* source) {
    std::vector<winsim::EventLogRecord> r = winsim::readEventLog(L"", source);
    return r.size() == 1 ? r[0].log : L"<" + std::to_wstring(r.size()) + L" records>";
  };
  EXPECT_EQ(L"Tarvo", logOf(L"dw-in-tarvo"));
  EXPECT_EQ(L"System", logOf(L"dw-in-system"));
  EXPECT_EQ(L"Application", logOf(L"dw-in-none"));
  EXPECT_EQ(L"Application", logOf(L"dw-not-a-source"));
  // Counts the whole log, so no other test may leave a record in Tarvo. The clearing test writes
  // there as well but empties everything before it ends.
  EXPECT_EQ(1u, winsim::readEventLog(L"tarvo").size());
}

TEST(EventLogRecords, SourcesOfTheSecurityLogAreRefused) {
  makeKey(std::wstring(kEventLogKey) + L"Security\\dw-audit");
  SetLastError(0);
  // The refusal comes at registration, not at the first report, so there is no handle to close.
  EXPECT_EQ(nullptr, RegisterEventSourceW(nullptr, L"dw-audit"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST(EventLogRecords, RefusedReportsLeaveNoRecord) {
  HANDLE h = RegisterEventSourceW(nullptr, L"dw-refused");
  ASSERT_NE(nullptr, h);
  // One byte more than the largest raw data accepted, 0xF000.
  std::vector<BYTE> data(0xF001);
  std::wstring tooLong(31840, L'x');
  LPCWSTR strings[] = {tooLong.c_str()};
  EXPECT_FALSE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0xF001, nullptr, data.data()));
  EXPECT_FALSE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // Two strings are announced but the array is null, which must be refused before anything is read
  // through it.
  EXPECT_FALSE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 2, 0, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // strings[0] was taken before this call and is used again below, so the test relies on the
  // string shrinking within its buffer.
  tooLong.pop_back(); // 31,839 characters is the largest string
  EXPECT_TRUE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr)) << GetLastError();
  DeregisterEventSource(h);
  std::vector<winsim::EventLogRecord> records = winsim::readEventLog(L"", L"dw-refused");
  // Only the last of the four reports was accepted, so a single record shows that the refused ones
  // stored nothing, not even in part.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(31839u, records[0].strings.at(0).size());
}

TEST(EventLogRecords, ADeregisteredHandleIsInvalid) {
  HANDLE h = RegisterEventSourceW(nullptr, L"dw-gone");
  ASSERT_NE(nullptr, h);
  ASSERT_TRUE(DeregisterEventSource(h));
  LPCWSTR strings[] = {L"late"};
  SetLastError(0);
  EXPECT_FALSE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(DeregisterEventSource(h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  // An event source is no kernel object.
  HANDLE other = RegisterEventSourceW(nullptr, L"dw-gone");
  // CloseHandle must refuse the handle and leave it usable, as the successful deregistration after
  // it shows.
  EXPECT_FALSE(CloseHandle(other));
  EXPECT_TRUE(DeregisterEventSource(other));
  EXPECT_TRUE(winsim::readEventLog(L"", L"dw-gone").empty());
}

TEST(EventLogRecords, MultipleProcessesReportIntoOneLog) {
  constexpr int kChildren = 4;
  constexpr int kReportsEach = 40;
  // The children are this same test program started again; childReporter finds the variable in
  // them and reports this many times.
  setenv("DW_EVENTLOG_CHILD_REPORTS", std::to_string(kReportsEach).c_str(), 1);
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ));
    children.push_back(pid);
  }
  // The children already have their own copy of the environment. Left set, the variable would turn
  // any later start of this program from here into a reporter.
  unsetenv("DW_EVENTLOG_CHILD_REPORTS");
  // The parent reports while children may still be running, so its record can fall between theirs.
  report(L"dw-multi-process", EVENTLOG_INFORMATION_TYPE, L"parent");
  for (pid_t pid : children) {
    int status = 0;
    // Waiting for every child before reading makes sure that all their records are in the log.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<winsim::EventLogRecord> records = winsim::readEventLog(L"", L"dw-multi-process");
  // 4 children with 40 reports each and one from the parent make 161 records.
  ASSERT_EQ(static_cast<std::size_t>(kChildren * kReportsEach + 1), records.size());
  // Numbers must rise strictly in reading order, so no two processes were given the same one. Gaps
  // are allowed.
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_LT(records[i - 1].number, records[i].number);
}

TEST(EventLogRecords, ClearingRemovesTheMatchingRecordsOnly) {
  makeKey(std::wstring(kEventLogKey) + L"Tarvo\\dw-clear-tarvo");
  report(L"dw-clear-tarvo", EVENTLOG_ERROR_TYPE, L"a");
  report(L"dw-clear-app", EVENTLOG_ERROR_TYPE, L"b");
  report(L"dw-clear-app", EVENTLOG_ERROR_TYPE, L"c");
  // Returns how many records were removed: the two of this source, matched without regard to case.
  EXPECT_EQ(2, winsim::clearEventLog(L"", L"DW-CLEAR-APP"));
  EXPECT_TRUE(winsim::readEventLog(L"", L"dw-clear-app").empty());
  EXPECT_EQ(1u, winsim::readEventLog(L"", L"dw-clear-tarvo").size());
  // Called without arguments it removes the records of every log, including those of tests that
  // ran earlier.
  winsim::clearEventLog();
  EXPECT_TRUE(winsim::readEventLog().empty());
}

TEST(EventLogRecords, SourcesRegisteredTwiceGiveTwoWorkingHandles) {
  SourceHandle a(L"dw-conformance-twice");
  SourceHandle b(L"dw-conformance-twice");
  ASSERT_NE(nullptr, a.h);
  ASSERT_NE(nullptr, b.h);
  // Each registration has a handle of its own, so closing a must not affect b, which reports once
  // more below.
  EXPECT_NE(a.h, b.h);
  LPCWSTR strings[] = {L"x"};
  EXPECT_TRUE(ReportEventW(a.h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  EXPECT_TRUE(DeregisterEventSource(a.h));
  // a was deregistered by hand; null keeps its destructor from passing the dead handle again.
  a.h = nullptr;
  EXPECT_TRUE(ReportEventW(b.h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
}

TEST(EventLogRecords, NullHandleIsRefused) {
  SetLastError(0);
  EXPECT_FALSE(DeregisterEventSource(nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  LPCWSTR strings[] = {L"x"};
  // Reset again, since the call above left the same error code and would make the next check pass
  // by itself.
  SetLastError(0);
  EXPECT_FALSE(ReportEventW(nullptr, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(EventLogRecords, RawDataAboveTheBoundIsRefused) {
  SourceHandle source(L"dw-conformance-bound");
  ASSERT_NE(nullptr, source.h);
  // One buffer serves both calls; only the size passed differs, 0xF000 being the last accepted and
  // 0xF001 the first refused.
  std::vector<BYTE> data(0xF001, 0x5a);
  EXPECT_TRUE(ReportEventW(source.h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0xF000, nullptr, data.data()))
      << GetLastError();
  SetLastError(0);
  EXPECT_FALSE(ReportEventW(source.h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0xF001, nullptr, data.data()));
  // Oversized raw data has an error code of its own, unlike strings that are too long, which give
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(static_cast<DWORD>(RPC_S_INVALID_BOUND), GetLastError());
}

// The event log API: registering a source, reporting events and deregistering. Wine's event log
// accepts every call (one fixed handle for every source, no checks), so the refusals and what a
// record keeps are tested in eventlog_records_test.linux.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SourceHandle {
  HANDLE h;
  explicit SourceHandle(const wchar_t* name) : h(RegisterEventSourceW(nullptr, name)) {}
  ~SourceHandle() {
    if (h != nullptr) DeregisterEventSource(h);
  }
};

} // namespace

TEST(EventLog, RegisterReportAndDeregisterAnUnregisteredSource) {
  // A source no log names still registers (its events go to the Application log).
  HANDLE h = RegisterEventSourceW(nullptr, L"dw-conformance-unregistered");
  ASSERT_NE(nullptr, h) << GetLastError();
  LPCWSTR strings[] = {L"first insertion string", nullptr, L""};
  const BYTE data[] = {0, 1, 2, 0xfe, 0xff};
  for (WORD type : {EVENTLOG_SUCCESS, EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(ReportEventW(h, type, 0, 1, nullptr, 3, sizeof data, strings, const_cast<BYTE*>(data)))
        << GetLastError();
  }
  EXPECT_TRUE(ReportEventW(h, EVENTLOG_ERROR_TYPE, 7, 0xC0001234, nullptr, 0, 0, nullptr, nullptr)) << GetLastError();
  EXPECT_TRUE(DeregisterEventSource(h)) << GetLastError();
}

TEST(EventLog, ReportCarriesTheUserSid) {
  // S-1-5-18 (LocalSystem), laid out as a SID is in memory.
  const BYTE localSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  SourceHandle source(L"dw-conformance-sid");
  ASSERT_NE(nullptr, source.h) << GetLastError();
  LPCWSTR strings[] = {L"with a user"};
  EXPECT_TRUE(
      ReportEventW(source.h, EVENTLOG_WARNING_TYPE, 0, 1, const_cast<BYTE*>(localSystem), 1, 0, strings, nullptr))
      << GetLastError();
}

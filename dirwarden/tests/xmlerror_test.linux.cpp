// The error document's event-log report, read back through winsim's reader.
#include "dirwarden/output/xmlerror.h"

#include <gtest/gtest.h>

#include "base/runtime/logger.h"
#include "base/tests/eventlogtestsupport.h"
#include "testing/childrun.h"

// The parent run passes once its child exits with 0; the calls and the record checks happen in
// that child.
TEST(XmlErrorEventLog, EachErrorDocumentReportsItsMessageAsAnError) {
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  eventlogtest::setMessageFile();
  LogManager& logger = LogManager::getInstance();
  // Earlier records would spoil the count below, so the source's log starts empty.
  winsim::clearEventLog(L"", logger.eventSourceName());
  // Adds no record: three calls are made and two records are expected, the first being "in use".
  resultXmlError(XmlErrorCode::None, L"no report");
  resultXmlError(XmlErrorCode::SharingViolation, L"in use");
  resultXmlError(XmlErrorCode::Unknown, L"odd");
  std::vector<winsim::EventLogRecord> records = winsim::readEventLog(L"", logger.eventSourceName());
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(EVENTLOG_ERROR_TYPE, records[0].type);
  EXPECT_EQ(L"in use", records[0].strings.at(0));
  EXPECT_EQ(EVENTLOG_ERROR_TYPE, records[1].type);
  EXPECT_EQ(L"odd", records[1].strings.at(0));
}

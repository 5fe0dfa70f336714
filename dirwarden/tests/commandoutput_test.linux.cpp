// A command's output: formatted with the runtime's rules, on the console as UTF-8, and kept out of
// the event log while "Debug" is off.
#include "dirwarden/output/commandoutput.h"

#include <gtest/gtest.h>

#include "base/runtime/logger.h"
#include "base/tests/eventlogtestsupport.h"
#include "testing/childrun.h"

TEST(CommandOutput, GoesToTheConsoleAsUtf8AndNotToTheEventLog) {
  if (!dwtest::inChild()) {
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  eventlogtest::setMessageFile();
  LogManager& logger = LogManager::getInstance();
  winsim::clearEventLog(L"", logger.eventSourceName());
  const std::string out = dwtest::captureStdout([] { commandOutput(L"%s=%d %S\n", L"caf\u00e9", 7, "narrow"); });
  EXPECT_EQ("caf\xc3\xa9=7 narrow\n", out);
  EXPECT_TRUE(winsim::readEventLog(L"", logger.eventSourceName()).empty());
}

// What a dispatched run shows: the console text and the error entries of the event log, each
// run in a child process of its own (a fresh logger and console).
#include "dirwarden/tests/dispatcherfixture.h"

#include "base/runtime/logger.h"
#include "testing/childrun.h"

#include <cstdlib>
#include <string>

using dispatchtest::PanelStandIn;
using dispatchtest::TestDispatcher;
using dispatchtest::Words;

namespace {

struct Case {
  const wchar_t* user;
  const wchar_t* command;
  const wchar_t* more; // null: the command word alone
  std::size_t failAt;
  std::size_t nullAt;
  const char* console; // the whole console text, or its start when errors is 1
  int errors;
};

const std::size_t none = commandCount;
const char kNoPanelService[] =
    "The system cannot find the file specified. (Error code 2) at Unable to connect to pipe \\\\.\\pipe\\trvpipe";
const std::string appUsage = DirWarden::usageText();

const Case cases[] = {
    {L"root", L"cat", nullptr, none, none, "Usage:\ncat [-][file]...\n", 0},
    {L"root", L"--effective-permissions", nullptr, none, none,
     "Usage: --effective-permissions --path=filename [--with-child-objects] [--child-objects-only]\n", 0},
    // Accepted words reach the prepare step, whose allowed-path check asks the panel service (not
    // running here).
    {L"root", L"cat", L"a.txt", none, none, kNoPanelService, 1},
    {L"PopUser", L"touch", L"x", none, none, kNoPanelService, 1},
    {L"root", L"CAT", L"a.txt", none, none, nullptr, 0},
    {L"nobody-here", L"cat", L"a.txt", none, none, "Unable to lookup SID for name nobody-here: (1332) ", 1},
    {L"root", L"cat", L"a.txt", 5, none, "the constructor failed", 1},
    {L"root", L"touch", L"a.txt", none, 3, "bad allocation", 1},
};

std::vector<std::wstring> errorTexts() {
  std::vector<std::wstring> out;
  for (winsim::EventLogRecord& r : winsim::readEventLog(L"Tarvo", LogManager::getInstance().eventSourceName()))
    if (r.type == EVENTLOG_ERROR_TYPE) out.push_back(r.strings.at(0));
  return out;
}

std::wstring ascii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// The event source's message file, without which no entry reaches the event log.
void setMessageFile() {
  const WCHAR file[] = L"C:\\Tarvo\\trvmsg.dll";
  DWORD units = 0;
  while (file[units] != 0) ++units;
  dispatchtest::setConfigValue(L"TarvoService", REG_SZ, file, (units + 1) * 2);
}

// Runs the case in this process and checks the console and the event log.
void runCase(const Case& c) {
  winsim::clearEventLog();
  PanelStandIn panel;
  TestDispatcher app(panel);
  app.failAt = c.failAt;
  app.nullAt = c.nullAt;
  std::vector<std::wstring> text{L"C:\\Tarvo\\dirwarden.exe", c.user, c.command};
  if (c.more != nullptr) text.push_back(c.more);
  Words words(text);
  int result = -1;
  const std::string console = dwtest::captureStdout([&] { result = app.run(words.count(), words.data(), false); });
  EXPECT_EQ(1, result);
  const std::string expected = c.console != nullptr ? c.console : appUsage;
  const std::vector<std::wstring> errors = errorTexts();
  ASSERT_EQ(static_cast<std::size_t>(c.errors), errors.size());
  if (c.errors == 0) {
    EXPECT_EQ(expected, console);
  } else {
    EXPECT_EQ(0u, console.rfind(expected, 0)) << console;
    EXPECT_EQ(std::string::npos, console.find('\n')) << console;
    EXPECT_EQ(ascii(console), errors[0]);
  }
}

} // namespace

TEST(DispatcherOutput, ConsoleAndEventLogOfEachOutcome) {
  const char* index = std::getenv("DW_DISPATCH_CASE");
  if (!dwtest::inChild()) {
    dispatchtest::setShowAll(0);
    setMessageFile();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(0, dwtest::runThisTestInChild({{"DW_DISPATCH_CASE", std::to_string(i)}}));
    }
    return;
  }
  runCase(cases[std::atoi(index)]);
}

// A "VirtDirShowAll" that is no DWORD ends every run, whatever the command word.
TEST(DispatcherOutput, AShowAllThatIsNoDwordFailsEveryRun) {
  const char* word = std::getenv("DW_DISPATCH_WORD");
  if (!dwtest::inChild()) {
    setMessageFile();
    const WCHAR text[] = {'y', 'e', 's', 0};
    dispatchtest::setConfigValue(L"VirtDirShowAll", REG_SZ, text, 8);
    for (const char* command : {"cat", "subtree", "no-such-command"}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(0, dwtest::runThisTestInChild({{"DW_DISPATCH_WORD", command}}));
    }
    return;
  }
  winsim::clearEventLog();
  PanelStandIn panel;
  TestDispatcher app(panel);
  Words words({L"C:\\Tarvo\\dirwarden.exe", L"root", ascii(word), L"x"});
  int result = -1;
  const std::string console = dwtest::captureStdout([&] { result = app.run(words.count(), words.data(), false); });
  EXPECT_EQ(1, result);
  EXPECT_EQ(0u, console.rfind("Unable to query value (VirtDirShowAll): (234) ", 0)) << console;
  EXPECT_EQ(1u, errorTexts().size());
  EXPECT_EQ(15u, app.built.size());
}

// The run frame: word counting, the narrow words, and the one level-3 entry of a failed run on
// the console and in the event log: the message alone, or with "Debug" on the full text with
// every layer's location. Each run happens in a child process
// of its own (a fresh logger); records are read back through winsim's reader.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/runtime/catchladder.h"
#include "base/runtime/format.h"
#include "base/runtime/logger.h"
#include "dirwarden/app/runasuser.h"
#include "testing/childrun.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const wchar_t kConfigKey[] = L"SOFTWARE\\Tarvo\\TRV Config\\Config";

void setConfigDword(const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  RegCloseKey(key);
}

void setMessageFile(bool present) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  if (present) {
    const std::wstring file = L"C:\\Tarvo\\trvmsg.dll";
    RegSetValueExW(key, L"TarvoService", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>((file.size() + 1) * 2));
  } else {
    RegDeleteValueW(key, L"TarvoService");
  }
  RegCloseKey(key);
}

// Words as wmain gets them.
struct Words {
  std::vector<std::wstring> text;
  std::vector<wchar_t*> pointers;
  explicit Words(std::vector<std::wstring> words) : text(std::move(words)) {
    for (std::wstring& w : text) pointers.push_back(w.data());
    pointers.push_back(nullptr);
  }
  int count() const { return static_cast<int>(text.size()); }
  wchar_t** data() { return pointers.data(); }
};

void burn() {
  throw vexception(L"disk is on fire", SourceLocation(L"burn(C:\\)", "FailingStep::burn", 42));
}

// A frame whose parse fails inside one ladder of its own.
class FailingStep : public RunTime::RunAsUser {
public:
  bool standardFailure = false;
  int start(int count, wchar_t** words) override {
    V_TRY {
      if (standardFailure) throw std::runtime_error("Unable to open the door");
      burn();
      return 0;
    }
    V_CATCH("FailingStep::start", format(L"parse %s", L"x"));
  }
};

// Records what the frame called.
class RecordingStep : public RunTime::RunAsUser {
public:
  explicit RecordingStep(bool narrow) { needsNarrowWords = narrow; }
  int usages = 0;
  std::vector<std::wstring> started;
  void usage() override { ++usages; }
  int start(int count, wchar_t** words) override {
    for (int i = 0; i < count; ++i) started.push_back(words[i]);
    return 7;
  }
  std::vector<std::string> narrow() const {
    std::vector<std::string> out;
    for (int i = 0; i < narrowArgc; ++i) out.push_back(narrowArgv[i]);
    EXPECT_EQ(narrowWords.size(), static_cast<std::size_t>(narrowArgc));
    return out;
  }
};

std::vector<winsim::EventLogRecord> errorRecords() {
  std::vector<winsim::EventLogRecord> out;
  for (winsim::EventLogRecord& r : winsim::readEventLog(L"Tarvo", LogManager::getInstance().eventSourceName())) {
    if (r.type == EVENTLOG_ERROR_TYPE) out.push_back(std::move(r));
  }
  return out;
}

// The full text of the failure of FailingStep: every layer's location, the frame's last.
void expectFullText(const std::wstring& text, const std::wstring& message, bool withBurn) {
  std::wstring expected = message;
  if (withBurn) expected += L"\n   at burn(C:\\)(FailingStep::burn line 42)";
  expected += L"\n   at parse x(FailingStep::start line ";
  ASSERT_EQ(expected, text.substr(0, expected.size())) << text;
  const std::wstring frame = std::wstring(L")\n   at execute ") + GetCommandLineW() + L"(RunTime::RunAsUser::run line ";
  const std::size_t at = text.find(frame, expected.size());
  ASSERT_NE(std::wstring::npos, at) << text;
  const std::wstring line = text.substr(at + frame.size());
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(L')', line.back()) << text;
  EXPECT_EQ(std::wstring::npos, line.substr(0, line.size() - 1).find_first_not_of(L"0123456789")) << text;
}

int runFailing(bool standardFailure, std::string& console) {
  FailingStep step;
  step.standardFailure = standardFailure;
  Words words({L"C:\\Tarvo\\dirwarden.exe", L"alice", L"cat"});
  int result = -1;
  console = dwtest::captureStdout([&] { result = step.run(words.count(), words.data(), false); });
  return result;
}

std::wstring utf8(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out.push_back(c); // the texts here are ASCII
  return out;
}

} // namespace

TEST(RunFrame, AFailedStepIsLoggedOnceWithItsMessageAlone) {
  if (!dwtest::inChild()) {
    setMessageFile(true);
    setConfigDword(L"Debug", 0);
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  winsim::clearEventLog();
  std::string console;
  EXPECT_EQ(1, runFailing(false, console));
  EXPECT_EQ("disk is on fire", console);
  // The run logs a new failure made of that text, without locations: the event log gets the
  // same text as the console.
  std::vector<winsim::EventLogRecord> records = errorRecords();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(L"disk is on fire", records[0].strings.at(0));
}

TEST(RunFrame, WithDebugOnTheConsoleShowsTheFullText) {
  if (!dwtest::inChild()) {
    setMessageFile(true);
    setConfigDword(L"Debug", 1);
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  winsim::clearEventLog();
  for (bool standardFailure : {false, true}) {
    SCOPED_TRACE(standardFailure);
    const std::wstring message = standardFailure ? L"Unable to open the door" : L"disk is on fire";
    std::string console;
    EXPECT_EQ(1, runFailing(standardFailure, console));
    // The second run's entry follows the first one's after a line feed.
    if (standardFailure) {
      ASSERT_EQ('\n', console.at(0));
      console.erase(0, 1);
    }
    expectFullText(utf8(console), message, !standardFailure);
  }
  std::vector<winsim::EventLogRecord> records = errorRecords();
  ASSERT_EQ(2u, records.size());
  expectFullText(records[0].strings.at(0), L"disk is on fire", true);
  expectFullText(records[1].strings.at(0), L"Unable to open the door", false);
  // "Debug" was on when the logger started: the low levels reach the event log too.
  bool startLogged = false;
  for (const winsim::EventLogRecord& r : winsim::readEventLog(L"Tarvo")) {
    if (r.type == EVENTLOG_INFORMATION_TYPE && r.strings.at(0) == std::wstring(L"start ") + GetCommandLineW()) {
      startLogged = true;
    }
  }
  EXPECT_TRUE(startLogged);
}

TEST(RunFrame, AFailedEventLogReportStillShowsTheFailureOnTheConsole) {
  if (!dwtest::inChild()) {
    setMessageFile(false);
    setConfigDword(L"Debug", 0);
    EXPECT_EQ(0, dwtest::runThisTestInChild());
    return;
  }
  winsim::clearEventLog();
  std::string console;
  EXPECT_EQ(1, runFailing(false, console));
  EXPECT_EQ("disk is on fire", console);
  EXPECT_TRUE(winsim::readEventLog(L"Tarvo").empty());
}

TEST(RunFrame, NoWordAfterTheFirstGivesTheUsageAndOne) {
  RecordingStep step(false);
  Words alone({L"cat"});
  EXPECT_EQ(1, step.run(alone.count(), alone.data(), true));
  EXPECT_EQ(1, step.usages);
  EXPECT_TRUE(step.started.empty());

  RecordingStep other(false);
  Words two({L"cat", L"-n", L"C:\\x"});
  EXPECT_EQ(7, other.run(two.count(), two.data(), true));
  EXPECT_EQ(0, other.usages);
  EXPECT_EQ((std::vector<std::wstring>{L"-n", L"C:\\x"}), other.started);
}

TEST(RunFrame, NarrowWordsAreInTheAnsiCodePage) {
  RecordingStep step(true);
  // e acute and the euro sign exist in Windows-1252; a CJK character does not.
  Words words({L"cp", L"-r", L"caf\u00e9", L"\u20ac", L"\u4e2d"});
  EXPECT_EQ(7, step.run(words.count(), words.data(), true));
  EXPECT_EQ((std::vector<std::string>{"cp", "-r", "caf\xe9", "\x80", "?"}), step.narrow());

  RecordingStep plain(false);
  EXPECT_EQ(7, plain.run(words.count(), words.data(), true));
  EXPECT_TRUE(plain.narrow().empty());
}

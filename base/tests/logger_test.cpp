// The logger: console framing, which levels reach the console, the text of a logged exception,
// and the sampling of the registry switch "Debug".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/runtime/logger.h"
#include "base/runtime/panelconfig.h"

namespace {

// Checks the logger through what it leaves outside itself: captured standard output, the switch
// bytes in logswitch::block() and its answers to changed registry values. The helpers write those
// values under the panel's configuration key and fold line ends so that outputs compare alike. The
// logger is one instance per process and keeps its state between tests, so several tests first ask
// whether the console has started or bring the cached switch to a known point.
HKEY configKey() {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, panelConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}

void setDebug(DWORD value) {
  HKEY key = configKey();
  RegSetValueExW(key, L"Debug", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
}

// A null text deletes the value, while an empty text stores an empty string, so the two cases can
// be told apart.
void setUtilExec(const wchar_t* text) {
  HKEY key = configKey();
  if (text == nullptr) {
    RegDeleteValueW(key, L"DebugUtilExec");
  } else {
    std::wstring value(text);
    // The size is in bytes and includes the terminator: "true" gives (4 + 1) * 2 = 10.
    RegSetValueExW(key, L"DebugUtilExec", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  }
  RegCloseKey(key);
}

// Standard output as the logger wrote it, CR LF folded to LF (the Windows runtime's text mode).
std::string folded(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped only when an LF follows; a lone CR stays and would show up in the
    // comparison.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool consoleStarted() {
  // The instance is requested first so that the logger exists before its switch block is read.
  LogManager::getInstance();
  return logswitch::block()[logswitch::consoleStarted] != 0;
}

TEST(Logger, ALineFeedBeforeEveryMessageButTheFirst) {
  // Read before anything is logged: if an earlier test already wrote to the console, even "first
  // 1" is preceded by a line feed.
  const bool started = consoleStarted();
  testing::internal::CaptureStdout();
  logMessage(2, L"first %d", 1);
  logMessage(0, L"diagnostic");
  logMessage(1, L"warning");
  logMessage(2, L"second %s", L"two");
  logMessage(3, L"third");
  const std::string out = folded(testing::internal::GetCapturedStdout());
  // The messages of levels 0 and 1 are absent, and no line feed follows "third" because each one
  // belongs to the message after it.
  EXPECT_EQ(std::string(started ? "\n" : "") + "first 1\nsecond two\nthird", out);
  EXPECT_TRUE(consoleStarted());
}

TEST(Logger, ConsoleTextIsUtf8) {
  consoleStarted();
  testing::internal::CaptureStdout();
  std::wstring text = L"caf";
  text.push_back(static_cast<wchar_t>(0xE9));
  // Together with the next unit this is the surrogate pair for U+1F600, which must become one
  // four-byte sequence, not two of three bytes.
  text.push_back(static_cast<wchar_t>(0xD83D));
  text.push_back(static_cast<wchar_t>(0xDE00));
  LogManager::getInstance().writeConsole(2, text);
  const std::string out = folded(testing::internal::GetCapturedStdout());
  // Only the last 9 bytes count (3 for "caf", 2 for U+00E9, 4 for the pair), which leaves out a
  // possible leading line feed.
  EXPECT_EQ(std::string("caf\xC3\xA9\xF0\x9F\x98\x80"), out.substr(out.size() - 9));
}

TEST(Logger, SwitchBlockFromTheFirstLogger) {
  LogManager::getInstance();
  const unsigned char* bytes = logswitch::block();
  ASSERT_NE(nullptr, bytes);
  for (int level = 0; level < 6; ++level) EXPECT_EQ(level >= 2 ? 1 : 0, bytes[logswitch::consoleBase + level]);
  for (int level = 3; level < 6; ++level) EXPECT_EQ(1, bytes[logswitch::eventLogBase + level]);
  // Levels 0 and 2 need only agree with each other; no value is required of them here.
  EXPECT_EQ(bytes[logswitch::eventLogBase], bytes[logswitch::eventLogBase + 2]);
}

TEST(Logger, ARefusedEventShowsTheFullTextOnTheConsole) {
  // No message file is configured, so the event log refuses the report.
  HKEY key = configKey();
  RegDeleteValueW(key, L"TarvoService");
  RegCloseKey(key);
  consoleStarted();
  vexception e(L"it failed", SourceLocation(L"ctx(1)", "Some::function", 40));
  testing::internal::CaptureStdout();
  LogManager::getInstance().log(3, e);
  const std::string out = folded(testing::internal::GetCapturedStdout());
  EXPECT_NE(std::string::npos, out.find("it failed\n   at ctx(1)(Some::function line 40)")) << out;
}

TEST(Logger, DebugIsReadOnEverySixteenthQuestion) {
  setDebug(1);
  // Sixteen questions include one registry read wherever the counter stands, so the next answer
  // must be the new value.
  for (int i = 0; i < 16; ++i) isDebugEnabled();
  ASSERT_TRUE(isDebugEnabled());
  setDebug(0);
  // Somewhere within the next sixteen questions the change is seen...
  int stale = 0;
  while (isDebugEnabled()) {
    ++stale;
    // At most 15 stale answers may come before the question that reads the registry; a sixteenth
    // fails the test.
    ASSERT_LT(stale, 16);
  }
  // ...and that question read the registry, so the next change takes exactly fifteen more.
  setDebug(1);
  for (int i = 0; i < 15; ++i) EXPECT_FALSE(isDebugEnabled()) << i;
  EXPECT_TRUE(isDebugEnabled());
  setDebug(0);
  for (int i = 0; i < 16; ++i) isDebugEnabled();
  EXPECT_FALSE(isDebugEnabled());
}

TEST(Logger, DebugUtilExecIsExactlyTrue) {
  struct Case {
    const wchar_t* text;
    bool on;
  } cases[] = {{L"true", true}, {L"True", false}, {L"true ", false}, {L"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    setUtilExec(c.text);
    EXPECT_EQ(c.on, isDebugUtilExecEnabled()) << (c.text != nullptr ? c.text : L"(missing)");
  }
  // Leaves the registry without the value for whatever runs next.
  setUtilExec(nullptr);
}

TEST(Logger, CatchLogLogsInsteadOfThrowing) {
  consoleStarted();
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW({
    V_TRY {
      throw std::runtime_error("plain failure");
    }
    V_CATCH_LOG("Test::body", std::wstring(L"context"));
  });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("plain failure")) << out;
}

} // namespace

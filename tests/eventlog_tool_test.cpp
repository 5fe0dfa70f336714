// `winsim eventlog`: the one-line form of a record, the filters and --clear.
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

namespace {

// Runs the winsim tool with the arguments; its standard output.
std::string runTool(const std::string& arguments, int& exitCode) {
  // The shell splits the arguments, so a value holding spaces needs quotes inside the string.
  // exitCode keeps the caller's value when popen fails and becomes -1 when the command does not
  // exit normally.
  const std::string command = std::string(DW_WINSIM_TOOL) + " " + arguments;
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

void report(const wchar_t* source, WORD type, PSID sid, LPCWSTR* strings, WORD count, const BYTE* data, DWORD size) {
  HANDLE h = RegisterEventSourceW(nullptr, source);
  // The ASSERT leaves only this helper, not the test. Category 5 and event ID 1000 return in each
  // expected line.
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(ReportEventW(h, type, 5, 1000, sid, count, size, strings, const_cast<BYTE*>(data)));
  DeregisterEventSource(h);
}

} // namespace

TEST(EventLogTool, ListsOneLinePerRecordAndClears) {
  const BYTE localSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  const BYTE data[] = {0x00, 0xab, 0x10};
  LPCWSTR strings[] = {L"tab\there", L"line\nfeed\\back\r\x01", L"caf\u00e9"};
  report(L"dw-tool-a", EVENTLOG_WARNING_TYPE, const_cast<BYTE*>(localSystem), strings, 3, data, sizeof data);
  report(L"dw-tool-b", EVENTLOG_AUDIT_FAILURE, nullptr, nullptr, 0, nullptr, 0);

  int rc = -1;
  // The source was registered in lower case, so the upper-case filter also shows that matching
  // ignores case.
  const std::string a = runTool("eventlog --source DW-TOOL-A", rc);
  EXPECT_EQ(0, rc);
  // The record number and the time differ between runs, so only their form is checked and the rest
  // is captured. As regex_match must take in the whole output and the dot stops at a line end, a
  // second record would fail it.
  const std::regex line("([0-9]+)\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\t(.*)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(a, m, line)) << a;
  EXPECT_EQ("Application\tdw-tool-a\twarning\t5\t1000\tS-1-5-18\t" + std::to_string(GetCurrentProcessId()) +
                "\t00ab10\ttab\\there\tline\\nfeed\\\\back\\r\\x01\tcaf\xc3\xa9",
            m[2].str());

  const std::string all = runTool("eventlog --log application", rc);
  EXPECT_NE(std::string::npos, all.find("\tdw-tool-b\taudit-failure\t5\t1000\t-\t")) << all;
  // Two lines and no more: the count holds only while nothing else has written to this machine's
  // Application log.
  EXPECT_EQ(2, std::count(all.begin(), all.end(), '\n'));

  EXPECT_EQ("", runTool("eventlog --clear --source dw-tool-a", rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ("", runTool("eventlog --source dw-tool-a", rc));
  const std::string rest = runTool("eventlog", rc);
  EXPECT_EQ(1, std::count(rest.begin(), rest.end(), '\n')) << rest;
  runTool("eventlog --bogus", rc);
  EXPECT_EQ(2, rc);
}

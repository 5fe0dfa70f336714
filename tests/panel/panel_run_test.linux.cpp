// dirwarden on the panel machine with its peers and the panel database: the user word, the
// dispatcher, and the runs that end before any command: database down, a bad "VirtDirShowAll".
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/programrunner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The dispatcher's words ("chmod" of the application usage is none of them).
const std::vector<std::string> kCommandWords{"cat",
                                             "cp",
                                             "mv",
                                             "touch",
                                             "rm",
                                             "rmdir",
                                             "mkdir",
                                             "file",
                                             "list",
                                             "cp2tempnam",
                                             "mv2tempnam",
                                             "file_exists",
                                             "--permissions",
                                             "realpath",
                                             "subtree",
                                             "size",
                                             "--tree",
                                             "--ex-info",
                                             "--effective-permissions",
                                             "--ex-copy",
                                             "--ex-rename",
                                             "--ex-remove",
                                             "--ex-create-directory",
                                             "--ex-touch",
                                             "unpack-archive"};

std::string panelMachine() {
  return DW_PANEL_MACHINE_DIR "/machine";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

dwtest::ProgramRun run(const std::vector<std::string>& words, dwtest::DirwardenRun how = {}) {
  if (how.machine.empty()) how.machine = panelMachine();
  dwtest::ProgramRun result = dwtest::runDirwarden(DW_DIRWARDEN_EXE, DW_WINSIM_TOOL, words, how);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  return result;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The database settings of the environment, which come before the panel service's.
dwtest::DirwardenRun databaseDown() {
  dwtest::DirwardenRun how;
  how.environment = {{"TARVO_DB_HOST", "127.0.0.1"}, {"TARVO_DB_PORT", "1"}};
  return how;
}

} // namespace

TEST(PanelRun, EveryCommandWordAlonePrintsItsUsage) {
  for (const std::string& word : kCommandWords) {
    SCOPED_TRACE(word);
    dwtest::ProgramRun result = run({"ROOT", word});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_TRUE(startsWith(result.out, "Usage:")) << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find(word.substr(word.rfind("--", 0) == 0 && word != "--effective-permissions" ? 2 : 0)))
        << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("dirwarden user [OPTIONS]")) << result.out;
  }
}

TEST(PanelRun, NoWordsOneWordAndAnUnknownCommandWordPrintTheApplicationUsage) {
  const std::string usage = readFile(DW_EXPECTED_DIR "/usage.txt");
  ASSERT_FALSE(usage.empty());
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"ROOT"}, {"alpha"}, {"ROOT", "no-such-command"}, {"ROOT", "chmod"}, {"alpha", "LIST", "dirs", "x"}}) {
    SCOPED_TRACE(words.size());
    dwtest::ProgramRun result = run(words);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(usage, result.out);
  }
}

// No account is called ROOT or POPUSER: a run that reaches the command resolved them without a
// lookup, the same as a real account's run does.
TEST(PanelRun, RootAndPopuserInAnyCaseNeedNoAccountLookup) {
  const dwtest::ProgramRun reference = run({"trvadm", "list"});
  ASSERT_EQ(1, reference.exitCode);
  ASSERT_TRUE(startsWith(reference.out, "Usage:")) << reference.out;
  for (const char* process : {"", "alpha"}) {
    for (const char* user : {"ROOT", "root", "Root", "rOOt", "POPUSER", "popuser", "PopUser"}) {
      SCOPED_TRACE(std::string(process) + " " + user);
      dwtest::DirwardenRun how;
      how.asAccount = process;
      dwtest::ProgramRun result = run({user, "list"}, how);
      EXPECT_EQ(1, result.exitCode);
      EXPECT_EQ(reference.out, result.out);
    }
  }
}

// The runner itself: a program that outlives its time-out is ended with whatever it started.
TEST(ProgramRunner, ATimeOutEndsTheProgramAndItsGroup) {
  dwtest::RunOptions options;
  options.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  dwtest::ProgramRun result = dwtest::runProgram({"/bin/sh", "-c", "echo begun; sleep 60 & wait"}, options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(128 + SIGKILL, result.exitCode);
  EXPECT_EQ("begun\n", result.out);

  dwtest::ProgramRun exact = dwtest::runProgram({"/bin/sh", "-c", "printf 'a\\r\\nb'; exit 7"});
  EXPECT_FALSE(exact.timedOut);
  EXPECT_EQ(7, exact.exitCode);
  EXPECT_EQ("a\r\nb", exact.out);
}

// The lookup comes before the command objects: with the database down too, it is what fails.
TEST(PanelRun, AnUnknownUserWordFailsTheLookupBeforeAnyCommand) {
  for (const dwtest::DirwardenRun& how : {dwtest::DirwardenRun{}, databaseDown()}) {
    dwtest::ProgramRun result = run({"nosuchuser", "list", "dirs", "C:\\"}, how);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_TRUE(startsWith(result.out, "Unable to lookup SID for name nosuchuser: (1332) ")) << result.out;
  }
}

TEST(PanelRun, WithTheDatabaseDownEveryCommandFailsToConnect) {
  for (const std::string& word : kCommandWords) {
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"ROOT", word}, {"alpha", word, "C:\\x"}}) {
      SCOPED_TRACE(words[0] + " " + word);
      dwtest::ProgramRun result = run(words, databaseDown());
      EXPECT_EQ(1, result.exitCode);
      EXPECT_TRUE(startsWith(result.out, "Failed to connect to database: ")) << result.out;
    }
  }
}

// On the test process's own machine, with the panel database reached through the environment:
// only the registry value stands in the way.
TEST(PanelRun, AVirtDirShowAllThatIsNoDwordEndsEveryRun) {
  const char* ownMachine = std::getenv("WINSIM_ROOT");
  ASSERT_NE(nullptr, ownMachine);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\TRV Config\\Config", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const DWORD one = 1;
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExW(key, L"VirtDirShowAll", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
  dwtest::DirwardenRun how;
  how.machine = ownMachine;
  how.environment = {
      {"TARVO_DB_HOST", "127.0.0.1"},
      {"TARVO_DB_PORT", readFile(DW_MARIADB_DIR "/port").substr(0, readFile(DW_MARIADB_DIR "/port").find('\n'))},
      {"TARVO_DB_LOGIN", "dwtest"},
      {"TARVO_DB_PASSWD", "dwtest-pass"},
      {"TARVO_DB_NAME", "trv"}};
  // A DWORD reaches the command: the database part of the setting works.
  dwtest::ProgramRun good = run({"ROOT", "list"}, how);
  EXPECT_EQ(1, good.exitCode);
  ASSERT_TRUE(startsWith(good.out, "Usage:")) << good.out;

  // Text of the right length, and four bytes of another type: neither is a DWORD.
  const wchar_t text[] = L"1";
  const BYTE bytes[4] = {1, 0, 0, 0};
  for (DWORD type : {DWORD{REG_SZ}, DWORD{REG_BINARY}}) {
    SCOPED_TRACE(type);
    const BYTE* data = type == REG_SZ ? reinterpret_cast<const BYTE*>(text) : bytes;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"VirtDirShowAll", 0, type, data, 4));
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"ROOT", "list"}, {"ROOT", "cat", "C:\\x"}, {"ROOT", "no-such-command"}}) {
      SCOPED_TRACE(words[1]);
      dwtest::ProgramRun result = run(words, how);
      EXPECT_EQ(1, result.exitCode);
      EXPECT_EQ("Value (VirtDirShowAll) isn't dword", result.out);
    }
  }
  RegCloseKey(key);
}

// dirwarden on the panel machine: the allowed-path gate of the prepare steps. A refused path ends
// a plain command with its message and exit code 1 and an XML command with its <XmlError/> document
// and exit code 0; an allowed path reaches the execute step.
#include <gtest/gtest.h>

#include "testing/programrunner.h"

#include <map>
#include <string>
#include <vector>

namespace {

const std::string kMachine = DW_PANEL_MACHINE_DIR "/machine";

// Folders of this test beside the fixture's panel folders (C:\Program Files\Tarvo\admin\bin and
// C:\Inetpub\vhosts).
void makeFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> args = {DW_WINSIM_TOOL, "mkdir"};
  args.insert(args.end(), folders.begin(), folders.end());
  dwtest::RunOptions options;
  options.environment["WINSIM_ROOT"] = kMachine;
  const dwtest::ProgramRun run = dwtest::runProgram(args, options);
  ASSERT_EQ(0, run.exitCode) << run.out;
}

dwtest::ProgramRun dirwarden(const std::vector<std::string>& words,
                             const std::map<std::string, std::string>& environment = {}) {
  dwtest::DirwardenRun how;
  how.machine = kMachine;
  how.environment = environment;
  return dwtest::runDirwarden(DW_DIRWARDEN_EXE, DW_WINSIM_TOOL, words, how);
}

std::string xmlError(const std::string& error, const std::string& code, const std::string& details) {
  return "<XmlError Error=\"" + error + "\" ErrorCode=\"" + code + "\" ErrorDetails=\"" + details + "\"/>\r\n";
}

struct Case {
  std::vector<std::string> words;
  std::string out;
  int exitCode;
};

void runCases(const std::vector<Case>& cases, const std::map<std::string, std::string>& environment = {}) {
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const dwtest::ProgramRun run = dirwarden(c.words, environment);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.exitCode, run.exitCode);
  }
}

const std::string kDomain = "C:\\Inetpub\\vhosts\\gate.example";

class GateRun : public ::testing::Test {
protected:
  void SetUp() override { makeFolders({kDomain + "\\httpdocs", "C:\\Inetpub\\vhostsx", "C:\\ProgramData\\gate"}); }
};

TEST_F(GateRun, PlainCommandsRefuseWithTheMessageAndExitCode1) {
  const std::string notAllowed = ": Path is not allowed";
  runCases({
      // Inside a root, equal to a root, new paths judged by an existing ancestor inside it.
      {{"ROOT", "list", "files", kDomain + "\\httpdocs"}, "", 0},
      {{"ROOT", "size", "C:\\Program Files\\Tarvo\\var"}, "0\n", 0},
      {{"ROOT", "mkdir", kDomain + "\\new\\sub"},
       "Unable to create directory (" + kDomain + "\\new\\sub): (3) The system cannot find the path specified.",
       1},
      {{"ROOT", "touch", "C:\\Program Files\\Tarvo\\admin\\panel.ini"},
       "Unable to create file 'C:\\Program Files\\Tarvo\\admin\\panel.ini': (2) The system cannot find the file specified.",
       1},
      // A sibling whose name continues the root's, the excluded admin\bin, outside every root.
      {{"ROOT", "list", "both", "C:\\Inetpub\\vhostsx"}, "C:\\Inetpub\\vhostsx" + notAllowed, 1},
      {{"ROOT", "cat", "C:\\Program Files\\Tarvo\\admin\\bin\\tool.exe"},
       "C:\\Program Files\\Tarvo\\admin\\bin" + notAllowed,
       1},
      {{"ROOT", "rm", kDomain + "\\httpdocs", "C:\\ProgramData\\gate\\x"}, "C:\\ProgramData\\gate" + notAllowed, 1},
      {{"ROOT", "mkdir", "C:\\ProgramData\\gate\\new\\sub"}, "C:\\ProgramData\\gate" + notAllowed, 1},
      // ".." cannot climb out of a root.
      {{"ROOT", "size", "C:\\Inetpub\\vhosts\\..\\vhostsx"}, "C:\\Inetpub\\vhostsx" + notAllowed, 1},
      // Case, forward slashes and the 8.3 form do not matter.
      {{"ROOT", "realpath", "c:/inetpub/VHOSTS/Gate.Example/httpdocs/"},
       "c:\\Inetpub\\vhosts\\Gate.Example\\httpdocs\n\nc:\\inetpub\\VHOSTS\\GATE~1.EXA\\httpdocs\n",
       0},
      {{"ROOT", "realpath", "C:\\PROGRA~1\\Tarvo\\admin"},
       "C:\\Program Files\\Tarvo\\admin\n\nC:\\PROGRA~1\\Tarvo\\admin\n",
       0},
      {{"ROOT", "realpath", "C:\\PROGRA~1\\Tarvo\\admin/bin"}, "C:\\Program Files\\Tarvo\\admin\\bin" + notAllowed, 1},
      // Reserved device names.
      {{"ROOT", "cat", kDomain + "\\httpdocs\\con.txt"},
       kDomain + "\\httpdocs\\con.txt: contains reserved device names that cannot be used as the name of a file.",
       1},
      {{"ROOT", "touch", kDomain + "\\LPT9.log\\x"},
       kDomain + "\\LPT9.log\\x: contains reserved device names that cannot be used as the name of a file.",
       1},
      {{"ROOT", "rm", kDomain + "\\com10", kDomain + "\\console", kDomain + "\\.con"}, "", 0},
  });
}

TEST_F(GateRun, FolderCommandsTestWhatMustAndMustNotExist) {
  // The other cases of this file run beside this one and use httpdocs.
  makeFolders({kDomain + "\\rmdir-gate"});
  runCases({
      {{"ROOT", "mkdir", kDomain + "\\httpdocs"}, "The (" + kDomain + "\\httpdocs) is already exist", 1},
      // With -p an absolute operand's first component is its drive, which the gate checks too.
      {{"ROOT", "mkdir", "-p", kDomain + "/new/sub"}, "C:\\: Path is not allowed", 1},
      {{"ROOT", "rmdir", kDomain + "\\rmdir-gate"}, "", 0},
      {{"ROOT", "rmdir", kDomain + "\\missing"},
       "Unable to get file (" + kDomain + "\\missing) attributes: (2) The system cannot find the file specified.",
       1},
      // With -p every parent the removal may reach is checked too, the drive first.
      {{"ROOT", "rmdir", "-p", kDomain + "\\httpdocs"}, "C:\\: Path is not allowed", 1},
  });
}

TEST_F(GateRun, CopyAndMoveRefuseADestinationUnderTheSource) {
  const std::string under = ". The destination is sub path of the source path.: (161) ";
  for (const std::string command : {"cp", "mv"}) {
    SCOPED_TRACE(command);
    const dwtest::ProgramRun same = dirwarden({"ROOT", command, kDomain, kDomain});
    // A folder onto itself: cp wants -r, mv finds the same entry and leaves it.
    EXPECT_EQ(command == "cp" ? "The (" + kDomain + ") is directory, use -r" : "", same.out);
    EXPECT_EQ(command == "cp" ? 1 : 0, same.exitCode);
    for (const std::string& destination :
         std::vector<std::string>{kDomain + "\\httpdocs\\copy", "C:\\Inetpub\\vhosts\\x\\..\\GATE.EXAMPLE\\copy",
                                  "c:/inetpub/vhosts/gate.example/c"}) {
      SCOPED_TRACE(destination);
      const dwtest::ProgramRun run = dirwarden({"ROOT", command, kDomain, destination});
      EXPECT_EQ(1, run.exitCode);
      EXPECT_EQ(0u, run.out.find("Unable to copy from " + kDomain + " to " + destination + under)) << run.out;
    }
  }
}

TEST_F(GateRun, XmlCommandsAnswerWithTheirErrorDocumentAndExitCode0) {
  const std::string notAllowed = "Path is not allowed.";
  runCases({
      {{"ROOT", "file_exists", kDomain + "\\httpdocs"}, "0\n", 0},
      {{"ROOT", "file_exists", kDomain + "\\missing"}, "1\n", 0},
      {{"ROOT", "file_exists", "C:\\ProgramData\\gate"},
       xmlError(notAllowed, "path_is_not_allowed", "C:\\ProgramData\\gate: Path is not allowed"),
       0},
      {{"ROOT", "--ex-remove", "--path=C:\\Program Files\\Tarvo\\admin\\bin"},
       xmlError(notAllowed, "path_is_not_allowed", "C:\\Program Files\\Tarvo\\admin\\bin: Path is not allowed"),
       0},
      {{"ROOT", "--ex-create-directory", "--path=" + kDomain + "\\aux"},
       xmlError("Path is invalid.", "path_is_invalid",
                kDomain + "\\aux: contains reserved device names that cannot be used as the name of a file."),
       0},
      {{"ROOT", "--ex-touch", "--path=" + kDomain + "\\new.txt"},
       xmlError("Path not found.", "path_not_found",
                "Unable to create file '" + kDomain + "\\new.txt': (2) The system cannot find the file specified."),
       0},
      // These two keep a refusal for their execute step's document and print nothing.
      {{"ROOT", "--ex-info", "--path=C:\\ProgramData\\gate"}, "--ex-info: not implemented yet", 1},
      {{"ROOT", "--effective-permissions", "--path=C:\\ProgramData\\gate"},
       "--effective-permissions: not implemented yet",
       1},
      {{"ROOT", "--ex-copy", "--source=" + kDomain + "\\httpdocs", "--destination=C:\\ProgramData\\gate"},
       xmlError(notAllowed, "path_is_not_allowed", "C:\\ProgramData\\gate: Path is not allowed"),
       0},
      {{"ROOT", "--ex-rename", "--old-name=" + kDomain, "--new-name=" + kDomain + "\\httpdocs"},
       xmlError(
           "Path is invalid.", "path_is_invalid",
           "Unable to copy from " + kDomain + " to " + kDomain +
               "\\httpdocs. The destination is sub path of the source path.: (161) The specified path is invalid."),
       0},
  });
}

TEST_F(GateRun, TemporaryFoldersOfTheEnvironmentAreRoots) {
  makeFolders({"C:\\gate-tmp", "C:\\gate-temp"});
  const std::vector<std::string> words = {"ROOT", "list", "files", "C:\\gate-temp"};
  // "tmp" is also the temporary folder itself; "temp" counts on its own.
  runCases(
      {{words, "", 0}, {{"ROOT", "size", "C:\\gate-tmp"}, "0\n", 0}},
      {{"TMP", "C:\\gate-tmp"}, {"TEMP", "C:\\gate-temp"}});
  runCases({{words, "C:\\gate-temp: Path is not allowed", 1}}, {{"TMP", ""}, {"TEMP", ""}});
}

} // namespace

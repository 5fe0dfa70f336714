// dirwarden on the panel machine: cat copies files byte for byte with one final line feed, list prints
// one tab-separated line per entry, size adds up a tree without entering junctions, realpath prints the
// long and the short form following one junction; failures end the run with their message and exit
// code 1, also when the hosting account's DACL refuses a file.
#include <gtest/gtest.h>

#include "tests/panel/panelrun.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace paneltest;
using paneltest::winsim; // not the platform namespace of that name

void setHostTime(const std::string& path, long long seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

std::string listLine(const std::string& name, long long seconds, unsigned long long size) {
  return name + "\t" + std::to_string(seconds) + "\t" + std::to_string(size) + "\t\"\"\t\"\"\t000\n";
}

class OutputRun : public DomainFolderTest {};

TEST_F(OutputRun, CatWritesTheBytesUnchangedAndEndsThemWithOneLineFeed) {
  const std::string binary("\0\x01\r\n\x1a\xff\xfe rest\r", 14);
  // A last byte that is a line feed only at the very end of a second 4096-byte block.
  const std::string twoBlocks = std::string(8191, 'b') + "\n";
  struct Case {
    std::string bytes;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{"", "\n"},
                                         {"one\ntwo\n", "one\ntwo\n"},
                                         {"no end", "no end\n"},
                                         {"\n\n", "\n\n"},
                                         {binary, binary + "\n"},
                                         {twoBlocks, twoBlocks},
                                         {std::string(4097, 'c'), std::string(4097, 'c') + "\n"}}) {
    SCOPED_TRACE(c.bytes.substr(0, 16) + " (" + std::to_string(c.bytes.size()) + " bytes)");
    hostFile("f.bin", c.bytes);
    const dwtest::ProgramRun run = dirwarden({"ROOT", "cat", domainFolder() + "\\f.bin"});
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(0, run.exitCode);
  }
}

TEST_F(OutputRun, CatFailsOnWhatItCannotOpenAndTakesOneFile) {
  std::filesystem::create_directory(hostFolder() + "/dir");
  struct Case {
    std::string operand;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"missing.txt", "': (2) The system cannot find the file specified."},
           // A folder opens only with backup semantics, which cat does not ask for.
           {"dir", "': (5) Access is denied."},
       }) {
    SCOPED_TRACE(c.operand);
    const std::string path = domainFolder() + "\\" + c.operand;
    const dwtest::ProgramRun run = dirwarden({"ROOT", "cat", path});
    EXPECT_EQ("Unable to create file '" + path + c.out, run.out);
    EXPECT_EQ(1, run.exitCode);
  }
  // Two files are refused by the parse, before either is read.
  hostFile("one.txt", "one\n");
  const dwtest::ProgramRun two = dirwarden({"ROOT", "cat", domainFolder() + "\\one.txt", domainFolder() + "\\one.txt"});
  EXPECT_EQ("Usage:\ncat [-][file]...\n", two.out);
  EXPECT_EQ(1, two.exitCode);
}

TEST_F(OutputRun, CatKeepsReadingWhenTheReaderGoesAway) {
  hostFile("big.bin", std::string(1 << 20, 'z'));
  // The reader takes one byte and leaves; the write that follows meets a broken pipe.
  const std::string script = "'" + std::string(DW_DIRWARDEN_EXE) + "' ROOT cat '" + domainFolder() +
                             "\\big.bin' | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}";
  dwtest::RunOptions options;
  options.environment["WINSIM_ROOT"] = kMachine;
  const dwtest::ProgramRun run = dwtest::runProgram({"/bin/bash", "-c", script}, options);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exitCode);
}

TEST_F(OutputRun, AHostingAccountIsRefusedWhatItsDaclDoesNotGrant) {
  hostFile("open.txt", "for everyone\n");
  hostFile("secret.txt", "for the administrators\n");
  // Protected: nothing of the folder's grant to the users reaches the file.
  ASSERT_EQ(0, winsim({"sd", domainFolder() + "\\secret.txt", "D:P(A;;FA;;;BA)(A;;FA;;;SY)"}).exitCode);

  const dwtest::ProgramRun open = dirwarden({"alpha", "cat", domainFolder() + "\\open.txt"});
  EXPECT_EQ("for everyone\n", open.out);
  EXPECT_EQ(0, open.exitCode);
  const dwtest::ProgramRun refused = dirwarden({"alpha", "cat", domainFolder() + "\\secret.txt"});
  EXPECT_EQ("Unable to create file '" + domainFolder() + "\\secret.txt': (5) Access is denied.", refused.out);
  EXPECT_EQ(1, refused.exitCode);
  // The built-in Administrator is granted the file.
  EXPECT_EQ("for the administrators\n", dirwarden({"ROOT", "cat", domainFolder() + "\\secret.txt"}).out);
}

TEST_F(OutputRun, ListPrintsOneLinePerEntryFoldersFirst) {
  // One entry of each kind, so that the file system's order inside a kind does not matter.
  hostFile("d/x.txt", "0123456789");
  std::filesystem::create_directory(hostFolder() + "/d/sub");
  std::filesystem::create_directory(hostFolder() + "/folders");
  std::filesystem::create_directory(hostFolder() + "/folders/only");
  setHostTime(hostFolder() + "/d/x.txt", 1234567890);
  setHostTime(hostFolder() + "/d/sub", 1100000000);
  setHostTime(hostFolder() + "/d", 1000000000);
  setHostTime(hostFolder(), 900000000);

  const std::string dot = listLine(".", 1000000000, 0), dotDot = listLine("..", 900000000, 0);
  const std::string sub = listLine("sub", 1100000000, 0), file = listLine("x.txt", 1234567890, 10);
  struct Case {
    std::string mode;
    std::string path;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"both", "d", dot + dotDot + sub + file},
           {"dirs", "d", dot + dotDot + sub},
           {"files", "d\\", file},
           {"files", "folders", ""},
           // What is no folder lists nothing.
           {"both", "d\\x.txt", ""},
           {"both", "missing", ""},
       }) {
    SCOPED_TRACE(c.mode + " " + c.path);
    const dwtest::ProgramRun run = dirwarden({"ROOT", "list", c.mode, domainFolder() + "\\" + c.path});
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(0, run.exitCode);
  }
}

TEST_F(OutputRun, ListWritesNamesAsUtf8) {
  hostFile("d/na\xc3\xafve \xe2\x82\xac.txt", "abc");
  setHostTime(hostFolder() + "/d/na\xc3\xafve \xe2\x82\xac.txt", 1500000000);
  const dwtest::ProgramRun run = dirwarden({"ROOT", "list", "files", domainFolder() + "\\d"});
  EXPECT_EQ(listLine("na\xc3\xafve \xe2\x82\xac.txt", 1500000000, 3), run.out);
  EXPECT_EQ(0, run.exitCode);
}

TEST_F(OutputRun, ListFailsOnAFolderItCannotRead) {
  std::filesystem::create_directory(hostFolder() + "/closed");
  ASSERT_EQ(0, winsim({"sd", domainFolder() + "\\closed", "D:P(A;OICI;FA;;;BA)"}).exitCode);
  const dwtest::ProgramRun run = dirwarden({"alpha", "list", "both", domainFolder() + "\\closed"});
  // The message names the folder as the find saw it, with its trailing backslash.
  EXPECT_EQ("Unable to read directory (" + domainFolder() + "\\closed\\): (5) Access is denied.", run.out);
  EXPECT_EQ(1, run.exitCode);
}

TEST_F(OutputRun, SizeAddsUpTheTreeWithoutEnteringJunctions) {
  hostFile("tree/a.txt", std::string(5, 'a'));
  hostFile("tree/sub/b.txt", std::string(7, 'b'));
  hostFile("tree/sub/deeper/c.bin", std::string(5000, 'c'));
  std::filesystem::create_directory(hostFolder() + "/tree/empty");
  hostFile("elsewhere/big.bin", std::string(100000, 'e'));
  const dwtest::ProgramRun junction =
      winsim({"junction", domainFolder() + "\\tree\\link", domainFolder() + "\\elsewhere"});
  ASSERT_EQ(0, junction.exitCode) << junction.out;

  struct Case {
    std::string path;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"tree", "5012\n"},
           {"tree\\", "5012\n"},
           {"tree\\sub\\b.txt", "7\n"},
           {"tree\\empty", "0\n"},
           // The operand itself is followed: only a junction inside the tree is not entered.
           {"tree\\link", "100000\n"},
       }) {
    SCOPED_TRACE(c.path);
    const dwtest::ProgramRun run = dirwarden({"ROOT", "size", domainFolder() + "\\" + c.path});
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(0, run.exitCode);
  }
  const dwtest::ProgramRun missing = dirwarden({"ROOT", "size", domainFolder() + "\\tree\\missing"});
  EXPECT_EQ("Unable to read directory (" + domainFolder() +
                "\\tree\\missing): (2) The system cannot find the file specified.",
            missing.out);
  EXPECT_EQ(1, missing.exitCode);
}

// Its own folder has a name of 8.3 form, which has no short name of its own: the short forms printed
// do not depend on the names the other tests' folders beside it were given.
TEST(RealpathRun, PrintsTheLongAndTheShortFormFollowingOneJunction) {
  const std::string folder = "C:\\Inetpub\\vhosts\\realpath", host = kMachine + "/drives/c/Inetpub/vhosts/realpath";
  std::filesystem::remove_all(host);
  ASSERT_EQ(0, winsim({"mkdir", folder + "\\Long Folder Name\\Target Dir"}).exitCode);
  std::ofstream(host + "/Long Folder Name/Read Me.txt") << "x";
  ASSERT_EQ(0, winsim({"junction", folder + "\\jump", folder + "\\Long Folder Name\\Target Dir"}).exitCode);
  ASSERT_EQ(0, winsim({"junction", folder + "\\jump2", folder + "\\jump"}).exitCode);
  ASSERT_EQ(0, winsim({"junction", folder + "\\dangling", folder + "\\gone"}).exitCode);

  // The two lines are two messages of the run, and a run's messages are separated by a line feed.
  const std::string target = folder + "\\Long Folder Name\\Target Dir\n\n" + folder + "\\LONGFO~1\\TARGET~1\n";
  struct Case {
    std::string path;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {folder + "\\Long Folder Name\\Target Dir", target},
           {folder + "/LONGFO~1/TARGET~1/", target},
           {folder + "\\Long Folder Name\\Read Me.txt",
            folder + "\\Long Folder Name\\Read Me.txt\n\n" + folder + "\\LONGFO~1\\README~1.TXT\n"},
           {folder + "\\jump", target},
           {folder + "\\jump\\", target},
           // Only one junction is followed.
           {folder + "\\jump2", folder + "\\jump\n\n" + folder + "\\jump\n"},
       }) {
    SCOPED_TRACE(c.path);
    const dwtest::ProgramRun run = dirwarden({"ROOT", "realpath", c.path});
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(0, run.exitCode);
  }
  const dwtest::ProgramRun missing = dirwarden({"ROOT", "realpath", folder + "\\missing"});
  EXPECT_EQ("Unable to get file (" + folder + "\\missing) attributes: (2) The system cannot find the file specified.",
            missing.out);
  EXPECT_EQ(1, missing.exitCode);
  // The junction itself is found; the long form of its missing target is what fails.
  const dwtest::ProgramRun dangling = dirwarden({"ROOT", "realpath", folder + "\\dangling"});
  EXPECT_EQ("Unable to get a long path for (" + folder + "\\gone): (2) The system cannot find the file specified.",
            dangling.out);
  EXPECT_EQ(1, dangling.exitCode);
  std::filesystem::remove_all(host);
}

} // namespace

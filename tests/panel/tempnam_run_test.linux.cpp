// dirwarden on the panel machine: mv2tempnam and cp2tempnam print the new name of the file in the
// target folder, move or copy it there, and fail with exit code 1.
#include <gtest/gtest.h>

#include "testing/programrunner.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kMachine = DW_PANEL_MACHINE_DIR "/machine";
// A domain folder of each test's own (the tests of this file run side by side on one machine).
std::string testName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}
std::string domainFolder() {
  return "C:\\Inetpub\\vhosts\\" + testName() + ".example";
}
std::string hostFolder() {
  return kMachine + "/drives/c/Inetpub/vhosts/" + testName() + ".example";
}

dwtest::ProgramRun dirwarden(const std::vector<std::string>& words) {
  dwtest::DirwardenRun how;
  how.machine = kMachine;
  return dwtest::runDirwarden(DW_DIRWARDEN_EXE, DW_WINSIM_TOOL, words, how);
}

std::string hostContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t entriesIn(const std::string& path) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) ++count;
  return count;
}

const std::string kSequentialGuid = "[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}";

class TempnamRun : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::remove_all(hostFolder());
    dwtest::RunOptions options;
    options.environment["WINSIM_ROOT"] = kMachine;
    const dwtest::ProgramRun run = dwtest::runProgram({DW_WINSIM_TOOL, "mkdir", domainFolder()}, options);
    ASSERT_EQ(0, run.exitCode) << run.out;
    std::filesystem::create_directory(hostFolder() + "/tmp");
    std::ofstream(hostFolder() + "/a.txt") << "alpha";
  }
  void TearDown() override { std::filesystem::remove_all(hostFolder()); }
};

TEST_F(TempnamRun, MoveAndCopyPrintTheNewNameInTheFolder) {
  struct Case {
    const char* command;
    std::vector<std::string> prefix;
    std::string last; // the pattern of the printed path's last component
  };
  for (const Case& c : std::vector<Case>{{"mv2tempnam", {"log"}, "\\{log-" + kSequentialGuid + "\\}"},
                                         {"mv2tempnam", {}, "\\{" + kSequentialGuid + "\\}"},
                                         {"cp2tempnam", {"log\\"}, "\\{log-" + kSequentialGuid + "\\}"},
                                         {"cp2tempnam", {}, "\\{" + kSequentialGuid + "\\}"}}) {
    SCOPED_TRACE(std::string(c.command) + (c.prefix.empty() ? "" : " " + c.prefix[0]));
    std::vector<std::string> words = {"ROOT", c.command, domainFolder() + "\\a.txt", domainFolder() + "\\tmp"};
    words.insert(words.end(), c.prefix.begin(), c.prefix.end());
    const dwtest::ProgramRun run = dirwarden(words);
    EXPECT_EQ(0, run.exitCode);
    const std::string folder = domainFolder() + "\\tmp\\";
    ASSERT_EQ(folder, run.out.substr(0, folder.size())) << run.out;
    ASSERT_TRUE(std::regex_match(run.out.substr(folder.size()), std::regex(c.last + "\n"))) << run.out;
    const std::string name = run.out.substr(folder.size(), run.out.size() - folder.size() - 1);
    const std::string moved = hostFolder() + "/tmp/" + name;
    EXPECT_EQ("alpha", hostContent(moved));
    const bool move = std::string(c.command) == "mv2tempnam";
    EXPECT_EQ(!move, std::filesystem::exists(hostFolder() + "/a.txt"));
    EXPECT_EQ(1u, entriesIn(hostFolder() + "/tmp"));
    if (move) {
      std::filesystem::rename(moved, hostFolder() + "/a.txt");
    } else {
      std::filesystem::remove(moved);
    }
  }
}

TEST_F(TempnamRun, MissingSourceFailsWithExitCode1) {
  const std::string missing = domainFolder() + "\\missing.txt";
  const dwtest::ProgramRun moved = dirwarden({"ROOT", "mv2tempnam", missing, domainFolder() + "\\tmp", "log"});
  EXPECT_EQ(1, moved.exitCode);
  EXPECT_EQ("Unable to move (" + missing + ") to (" + domainFolder() +
                "\\tmp): (2) The system cannot find the file specified.",
            moved.out);

  const dwtest::ProgramRun copied = dirwarden({"ROOT", "cp2tempnam", missing, domainFolder() + "\\tmp"});
  EXPECT_EQ(1, copied.exitCode);
  EXPECT_TRUE(std::regex_match(
      copied.out,
      std::regex(std::regex_replace("Unable to copy (" + missing + ") to (" + domainFolder(),
                                    std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                 R"(\\tmp\\\{)" + kSequentialGuid + R"(\}\): \(2\) The system cannot find the file specified\.)")))
      << copied.out;
  // The file made for the copy does not stay behind.
  EXPECT_EQ(0u, entriesIn(hostFolder() + "/tmp"));
}

TEST_F(TempnamRun, PrefixThatCouldLeaveTheFolderIsRefused) {
  for (const std::string command : {"mv2tempnam", "cp2tempnam"}) {
    for (const std::string prefix : {"..\\..\\x", "sub/x", "x:stream"}) {
      SCOPED_TRACE(command + " " + prefix);
      const dwtest::ProgramRun run =
          dirwarden({"ROOT", command, domainFolder() + "\\a.txt", domainFolder() + "\\tmp", prefix});
      EXPECT_EQ(1, run.exitCode);
      EXPECT_EQ("Invalid temporary name prefix (" + prefix + ")", run.out);
    }
  }
  EXPECT_EQ("alpha", hostContent(hostFolder() + "/a.txt"));
  EXPECT_EQ(0u, entriesIn(hostFolder() + "/tmp"));
  EXPECT_EQ(2u, entriesIn(hostFolder()));
}

} // namespace

// dirwarden on the panel machine: mv2tempnam and cp2tempnam print the new name of the file in the
// target folder, move or copy it there, and fail with exit code 1.
#include <gtest/gtest.h>

#include "tests/panel/panelrun.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace paneltest;

// Runs the dirwarden program on a small folder and checks what it prints, its exit code and the
// files left behind. The fixture puts one file and an empty target folder in place. The same
// folder has two spellings: domainFolder() goes into the command words, and hostFolder() is where
// the test looks at the result. Counting directory entries shows leftovers that the printed text
// would not reveal.
std::size_t entriesIn(const std::string& path) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) ++count;
  return count;
}

// The third group must start with 1, the version digit of a time-based GUID, so a random GUID
// (version 4) does not match. Hex digits must be lower case.
const std::string kSequentialGuid = "[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}";

class TempnamRun : public DomainFolderTest {
protected:
  void SetUp() override {
    DomainFolderTest::SetUp();
    std::filesystem::create_directory(hostFolder() + "/tmp");
    // The unnamed stream closes at the end of this statement, so the content is on disk before a
    // test starts the program.
    std::ofstream(hostFolder() + "/a.txt") << "alpha";
  }
};

TEST_F(TempnamRun, MoveAndCopyPrintTheNewNameInTheFolder) {
  struct Case {
    const char* command;
    std::vector<std::string> prefix;
    std::string last; // the pattern of the printed path's last component
  };
  // A prefix adds "log-" inside the braces. The third case gives "log\" and expects the same name
  // as "log", so a trailing backslash is dropped.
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
    // This must be an ASSERT: with output shorter than the folder, the substr calls below would
    // start past its end and throw.
    ASSERT_EQ(folder, run.out.substr(0, folder.size())) << run.out;
    ASSERT_TRUE(std::regex_match(run.out.substr(folder.size()), std::regex(c.last + "\n"))) << run.out;
    // The extra 1 takes off the newline that the match above has just required.
    const std::string name = run.out.substr(folder.size(), run.out.size() - folder.size() - 1);
    const std::string moved = hostFolder() + "/tmp/" + name;
    EXPECT_EQ("alpha", hostContent(moved));
    const bool move = std::string(c.command) == "mv2tempnam";
    EXPECT_EQ(!move, std::filesystem::exists(hostFolder() + "/a.txt"));
    EXPECT_EQ(1u, entriesIn(hostFolder() + "/tmp"));
    if (move) {
      // Each case needs a.txt in place and an empty tmp, so a move is undone here and a copy is
      // deleted in the other branch.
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
  // The move message names just the target folder, while the copy message below includes the
  // generated file name.
  EXPECT_EQ("Unable to move (" + missing + ") to (" + domainFolder() +
                "\\tmp): (2) The system cannot find the file specified.",
            moved.out);

  const dwtest::ProgramRun copied = dirwarden({"ROOT", "cp2tempnam", missing, domainFolder() + "\\tmp"});
  EXPECT_EQ(1, copied.exitCode);
  // The folder goes into a pattern, so its backslashes, dots and parentheses are escaped first; in
  // the replacement, $& stands for the matched character.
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
  // The two entries are a.txt and tmp, so no refused prefix such as "sub/x" created anything
  // beside them.
  EXPECT_EQ(2u, entriesIn(hostFolder()));
}

} // namespace

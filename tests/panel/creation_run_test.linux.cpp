// dirwarden on the panel machine: mkdir, --ex-create-directory, touch and --ex-touch create folders
// and set exactly one file time, with the plain commands failing with exit code 1 and the XML
// commands answering with their <XmlError/> document and exit code 0.
#include <gtest/gtest.h>

#include "tests/panel/panelrun.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace paneltest;

// Whole seconds since the Unix epoch. The fraction that stat reports is dropped, so a value given
// to setHostTimes can be compared exactly with the one read back.
struct Times {
  long long access;
  long long write;
};

// Asks the host's stat, not dirwarden, so the check does not rest on the program under test. If
// stat fails, the failure is recorded and the zeroed st yields 0 for both times, while the caller
// runs on.
Times hostTimes(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return {static_cast<long long>(st.st_atim.tv_sec), static_cast<long long>(st.st_mtim.tv_sec)};
}

// utimensat takes the access time first and the write time second. ASSERT_EQ needs a function
// returning void, and its failure leaves only this helper, not the calling test.
void setHostTimes(const std::string& path, long long access, long long write) {
  const timespec times[2] = {{static_cast<time_t>(access), 0}, {static_cast<time_t>(write), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

// The tests hand dirwarden paths below domainFolder() and look at the outcome below hostFolder(),
// so a name used in both must match.
class CreationRun : public DomainFolderTest {
protected:
  // A host file with old, distinct times, so that any change shows.
  static std::string oldFile(const std::string& name, long long access = 100000000, long long write = 200000000) {
    const std::string path = hostFolder() + "/" + name;
    // The temporary stream closes at the end of this statement. The times have to be set after
    // that, because writing the byte would move the write time to now.
    std::ofstream(path) << "x";
    setHostTimes(path, access, write);
    return path;
  }
};

TEST_F(CreationRun, MkdirCreatesTheFolderButNoMissingParent) {
  const dwtest::ProgramRun made = dirwarden({"ROOT", "mkdir", domainFolder() + "\\one"});
  EXPECT_EQ("", made.out);
  EXPECT_EQ(0, made.exitCode);
  EXPECT_TRUE(std::filesystem::is_directory(hostFolder() + "/one"));

  const dwtest::ProgramRun failed = dirwarden({"ROOT", "mkdir", domainFolder() + "\\missing\\sub"});
  EXPECT_EQ(1, failed.exitCode);
  EXPECT_EQ("Unable to create directory (" + domainFolder() +
                "\\missing\\sub): (3) The system cannot find the path specified.",
            failed.out);
  // The missing parent must stay missing, so a failed mkdir leaves nothing half made.
  EXPECT_FALSE(std::filesystem::exists(hostFolder() + "/missing"));
}

TEST_F(CreationRun, ExCreateDirectoryMakesMissingParentsAndAcceptsAnExistingFolder) {
  // The first round creates a, b and c; the second finds them all there and must give the same
  // empty output and exit code 0.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const dwtest::ProgramRun run =
        dirwarden({"ROOT", "--ex-create-directory", "--path=" + domainFolder() + "\\a\\b\\c"});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_TRUE(std::filesystem::is_directory(hostFolder() + "/a/b/c"));
  }
  // Under a file nothing can be made: the failure is the document.
  oldFile("file");
  const dwtest::ProgramRun run =
      dirwarden({"ROOT", "--ex-create-directory", "--path=" + domainFolder() + "\\file\\sub"});
  EXPECT_EQ(0, run.exitCode);
  // Position 0 means the output starts with this text; the error's wording is left open.
  EXPECT_EQ(0u, run.out.find("<XmlError Error=\"")) << run.out;
  EXPECT_FALSE(std::filesystem::is_directory(hostFolder() + "/file"));
}

TEST_F(CreationRun, TouchSetsExactlyOneTime) {
  // Taken once before any run, as a lower bound in whole seconds. The old times lie far below it,
  // so a time that was not touched fails the check.
  const long long before = static_cast<long long>(std::time(nullptr));
  struct Case {
    std::vector<std::string> flags;
    bool access; // the last-access time changes, else the last-write time
  };
  // Without flags the write time changes, as with -m. With -a and -m together only the access time
  // does, unlike POSIX touch, which would set both.
  for (const Case& c : std::vector<Case>{{{}, false}, {{"-m"}, false}, {{"-a"}, true}, {{"-a", "-m"}, true}}) {
    std::string line;
    for (const std::string& f : c.flags) line += f + " ";
    SCOPED_TRACE(line);
    // Puts both old times back each round, so that a change made by the previous case cannot pass
    // for this one's.
    const std::string host = oldFile("f.txt");
    std::vector<std::string> words = {"ROOT", "touch"};
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    words.push_back(domainFolder() + "\\f.txt");
    const dwtest::ProgramRun run = dirwarden(words);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exitCode);
    const Times after = hostTimes(host);
    const long long changed = c.access ? after.access : after.write;
    EXPECT_GE(changed, before);
    EXPECT_LE(changed, static_cast<long long>(std::time(nullptr)));
    // The other time must keep its old value: with -a the write time stays 200000000, otherwise
    // the access time stays 100000000.
    EXPECT_EQ(c.access ? 200000000 : 100000000, c.access ? after.write : after.access);
  }
}

TEST_F(CreationRun, TouchTakesTheReferenceTimeForEveryOperand) {
  // Two different times, so the result shows which one was copied: the write time by default, the
  // access time with -a.
  oldFile("ref", 1111111111, 1222222222);
  const std::string one = oldFile("one");
  const std::string folder = hostFolder() + "/dir";
  std::filesystem::create_directory(folder);
  setHostTimes(folder, 100000000, 200000000);

  for (const auto& [windows, path] : std::map<std::string, std::string>{{"one", one}, {"dir", folder}}) {
    SCOPED_TRACE(windows);
    const dwtest::ProgramRun run =
        dirwarden({"ROOT", "touch", "-r", domainFolder() + "\\ref", domainFolder() + "\\" + windows});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(1222222222, hostTimes(path).write);
    EXPECT_EQ(100000000, hostTimes(path).access);
  }

  const dwtest::ProgramRun access =
      dirwarden({"ROOT", "touch", "-a", "-r", domainFolder() + "\\ref", domainFolder() + "\\one"});
  EXPECT_EQ(0, access.exitCode) << access.out;
  EXPECT_EQ(1111111111, hostTimes(one).access);
  // This write time was left by the loop above, which had already replaced the old 200000000; -a
  // must not disturb it.
  EXPECT_EQ(1222222222, hostTimes(one).write);
}

TEST_F(CreationRun, TouchNeverCreatesAMissingFile) {
  // Neither flag turns a missing file into a success: -c fails with exit code 1 just as -m does.
  for (const std::string flag : {"-m", "-c"}) {
    SCOPED_TRACE(flag);
    const dwtest::ProgramRun run = dirwarden({"ROOT", "touch", flag, domainFolder() + "\\new.txt"});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(0u, run.out.find("Unable to create file '" + domainFolder() + "\\new.txt': (2) ")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(hostFolder() + "/new.txt"));
  }
}

TEST_F(CreationRun, ExTouchSetsTheLastWriteTimeOfFilesAndFolders) {
  const long long before = static_cast<long long>(std::time(nullptr));
  const std::string file = oldFile("f.txt");
  const std::string folder = hostFolder() + "/dir";
  std::filesystem::create_directory(folder);
  setHostTimes(folder, 100000000, 200000000);
  for (const auto& [windows, host] : std::map<std::string, std::string>{{"f.txt", file}, {"dir", folder}}) {
    SCOPED_TRACE(windows);
    const dwtest::ProgramRun run = dirwarden({"ROOT", "--ex-touch", "--path=" + domainFolder() + "\\" + windows});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_GE(hostTimes(host).write, before);
    EXPECT_EQ(100000000, hostTimes(host).access);
  }
  const dwtest::ProgramRun missing = dirwarden({"ROOT", "--ex-touch", "--path=" + domainFolder() + "\\new.txt"});
  EXPECT_EQ(0, missing.exitCode);
  // ErrorDetails carries the same message that plain touch prints for a missing file. The
  // comparison stops after the error number 2, leaving the system's text open.
  EXPECT_EQ(0u,
            missing.out.find("<XmlError Error=\"Path not found.\" ErrorCode=\"path_not_found\" ErrorDetails=\"Unable "
                             "to create file '" +
                             domainFolder() + "\\new.txt': (2) "))
      << missing.out;
  EXPECT_FALSE(std::filesystem::exists(hostFolder() + "/new.txt"));
}

} // namespace

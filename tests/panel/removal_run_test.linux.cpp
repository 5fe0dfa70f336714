// dirwarden on the panel machine: rm, rmdir and --ex-remove remove through the staging folder, keep
// what junctions point to, leave a read-only file in the staging folder, fail on a file another
// process holds open and on what a hosting account's DACL refuses; rmdir -p takes only empty parents.
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/childrun.h"
#include "tests/panel/panelrun.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace paneltest;
using paneltest::winsim; // not the platform namespace of that name

const std::string kHostStaging = kMachine + "/drives/c/Recycler/{86066D57-9347-46a7-B4DB-971D9EF36D29}";

// The test's paths are ASCII.
std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

bool exists(const std::string& relative) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(host(relative), ec));
}

// The staged entries of the staging folder that hold these bytes (each test writes its own).
std::vector<std::string> stagedWith(const std::string& bytes) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kHostStaging, ec)) {
    if (entry.is_regular_file() && hostContent(entry.path().string()) == bytes) found.push_back(entry.path().string());
  }
  return found;
}

std::string xmlError(const std::string& error, const std::string& code, const std::string& details) {
  return "<XmlError Error=\"" + error + "\" ErrorCode=\"" + code + "\" ErrorDetails=\"" + details + "\"/>\r\n";
}

// Runs this case again in a child process that works on the panel machine itself (an added
// variable would come after this process's own WINSIM_ROOT, which the child would then find first).
int runInChildOnThePanelMachine() {
  const std::string own = std::getenv("WINSIM_ROOT");
  setenv("WINSIM_ROOT", kMachine.c_str(), 1);
  const int result = dwtest::runThisTestInChild();
  setenv("WINSIM_ROOT", own.c_str(), 1);
  return result;
}

class RemovalRun : public ::testing::Test {
protected:
  void SetUp() override {
    // A child run of a case works in the folder its parent prepared.
    if (dwtest::inChild()) return;
    std::filesystem::remove_all(hostFolder());
    const dwtest::ProgramRun run = winsim({"mkdir", domainFolder()});
    ASSERT_EQ(0, run.exitCode) << run.out;
  }
  void TearDown() override {
    if (!dwtest::inChild()) std::filesystem::remove_all(hostFolder());
  }
};

TEST_F(RemovalRun, RmRemovesFilesAndWholeFoldersAndPassesOverWhatIsMissing) {
  hostFile("one.txt", "1");
  hostFile("tree/a.txt", "a");
  hostFile("tree/sub/deeper/b.txt", "b");
  std::filesystem::create_directory(host("tree/empty"));
  // Without -r, and with it: folders go with their content either way.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"ROOT", "rm", domainFolder() + "\\one.txt", domainFolder() + "\\missing.txt",
                                 domainFolder() + "\\tree"},
        std::vector<std::string>{"ROOT", "rm", "-r", "-f", domainFolder() + "\\missing"}}) {
    const dwtest::ProgramRun run = dirwarden(words);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exitCode);
  }
  EXPECT_FALSE(exists("one.txt"));
  EXPECT_FALSE(exists("tree"));
  EXPECT_TRUE(exists(""));
}

TEST_F(RemovalRun, RmdirRemovesTheFolderWithItsContent) {
  hostFile("dir/inner/x.txt", "x");
  const dwtest::ProgramRun run = dirwarden({"ROOT", "rmdir", domainFolder() + "\\dir"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exitCode);
  EXPECT_FALSE(exists("dir"));

  hostFile("file.txt", "f");
  const dwtest::ProgramRun file = dirwarden({"ROOT", "rmdir", domainFolder() + "\\file.txt"});
  EXPECT_EQ("The (" + domainFolder() + "\\file.txt) is not directory", file.out);
  EXPECT_EQ(1, file.exitCode);
  EXPECT_TRUE(exists("file.txt"));
}

TEST_F(RemovalRun, RmdirWithParentsRemovesTheOperandThenOnlyItsEmptyParents) {
  hostFile("a/b/c/deep.txt", "deep");
  hostFile("a/kept.txt", "kept");
  // The operand is relative to the current folder; -p reaches its parents b and a.
  const std::string script =
      "cd '" + hostFolder() + "' && exec '" + std::string(DW_DIRWARDEN_EXE) + "' ROOT rmdir -p 'a\\b/c'";
  dwtest::RunOptions options;
  options.environment["WINSIM_ROOT"] = kMachine;
  const dwtest::ProgramRun run = dwtest::runProgram({"/bin/bash", "-c", script}, options);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exitCode);
  EXPECT_FALSE(exists("a/b"));
  EXPECT_EQ("kept", hostContent(host("a/kept.txt")));
}

TEST_F(RemovalRun, ExRemoveAnswersOnlyFailures) {
  hostFile("gone.txt", "g");
  hostFile("folder/in.txt", "i");
  for (const char* name : {"gone.txt", "folder"}) {
    SCOPED_TRACE(name);
    const dwtest::ProgramRun run = dirwarden({"ROOT", "--ex-remove", "--path=" + domainFolder() + "\\" + name});
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_FALSE(exists(name));
  }
  const dwtest::ProgramRun missing = dirwarden({"ROOT", "--ex-remove", "--path=" + domainFolder() + "\\gone.txt"});
  EXPECT_EQ(xmlError("Path not found.", "path_not_found",
                     "Unable to get file (" + domainFolder() +
                         "\\gone.txt) attributes: (2) The system cannot find the file specified."),
            missing.out);
  EXPECT_EQ(0, missing.exitCode);
}

TEST_F(RemovalRun, JunctionsGoAsLinksAndTheirTargetsKeepTheirContent) {
  hostFile("target/data.txt", "data");
  hostFile("tree/own.txt", "own");
  std::filesystem::create_directory(host("tree/sub"));
  for (const char* link : {"tree\\sub\\link", "alone", "ex-alone", "dir-alone"}) {
    const dwtest::ProgramRun made = winsim({"junction", domainFolder() + "\\" + link, domainFolder() + "\\target"});
    ASSERT_EQ(0, made.exitCode) << made.out;
  }
  const std::vector<std::vector<std::string>> runs = {
      {"ROOT", "rm", "-r", domainFolder() + "\\tree"},
      {"ROOT", "rm", domainFolder() + "\\alone"},
      {"ROOT", "--ex-remove", "--path=" + domainFolder() + "\\ex-alone"},
      {"ROOT", "rmdir", domainFolder() + "\\dir-alone"},
  };
  for (const std::vector<std::string>& words : runs) {
    SCOPED_TRACE(words.back());
    const dwtest::ProgramRun run = dirwarden(words);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.exitCode);
  }
  for (const char* gone : {"tree", "alone", "ex-alone", "dir-alone"}) EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_EQ("data", hostContent(host("target/data.txt")));
}

TEST_F(RemovalRun, AReadOnlyFileIsRemovedAndStaysInTheStagingFolder) {
  const std::string bytes = "read-only of " + testFolderName();
  if (!dwtest::inChild()) {
    hostFile("ro.txt", bytes);
    // The child marks the file read-only on the panel machine (winsim keeps the attribute).
    EXPECT_EQ(0, runInChildOnThePanelMachine());
    EXPECT_FALSE(exists("ro.txt"));
    // Its delete in the staging folder failed: it stays there under its staging name.
    const std::vector<std::string> staged = stagedWith(bytes);
    ASSERT_EQ(1u, staged.size());
    EXPECT_EQ(38u, std::filesystem::path(staged.front()).filename().string().size()) << staged.front();
    std::filesystem::remove(staged.front());
    return;
  }
  const std::wstring path = wide(domainFolder() + "\\ro.txt");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << GetLastError();
  const dwtest::ProgramRun run = dirwarden({"ROOT", "rm", domainFolder() + "\\ro.txt"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exitCode);
}

TEST_F(RemovalRun, AFileHeldOpenByAnotherProcessIsNotRemoved) {
  if (!dwtest::inChild()) {
    hostFile("held.txt", "held");
    // The child holds the file open on the panel machine while it runs dirwarden.
    EXPECT_EQ(0, runInChildOnThePanelMachine());
    EXPECT_EQ("held", hostContent(host("held.txt")));
    return;
  }
  const std::wstring path = wide(domainFolder() + "\\held.txt");
  HANDLE held =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held) << GetLastError();
  const std::string sharing = ": (32) The process cannot access the file because it is being used by another process.";
  const dwtest::ProgramRun rm = dirwarden({"ROOT", "rm", domainFolder() + "\\held.txt"});
  EXPECT_EQ("Unable to move (" + domainFolder() +
                "\\held.txt) to (C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29})" + sharing,
            rm.out);
  EXPECT_EQ(1, rm.exitCode);
  const dwtest::ProgramRun ex = dirwarden({"ROOT", "--ex-remove", "--path=" + domainFolder() + "\\held.txt"});
  EXPECT_EQ(xmlError("Sharing violation.", "sharing_violation",
                     "Unable to move (" + domainFolder() +
                         "\\held.txt) to (C:\\Recycler\\{86066D57-9347-46a7-B4DB-971D9EF36D29})" + sharing),
            ex.out);
  EXPECT_EQ(0, ex.exitCode);
  CloseHandle(held);
}

TEST_F(RemovalRun, AHostingAccountRemovesOnlyWhatItsDaclGrants) {
  // Folders owned by the Administrators: "closed" grants alpha nothing, "listed" only lets it list.
  for (const std::string folder : {"closed", "listed"}) {
    const std::string grant = folder == "listed" ? "(A;;0x1200a9;;;BU)" : "";
    const dwtest::ProgramRun made =
        winsim({"mkdir", "--sddl", "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)" + grant, domainFolder() + "\\" + folder});
    ASSERT_EQ(0, made.exitCode) << made.out;
    hostFile(folder + "/f.txt", "kept");
  }
  const std::string denied = ": (5) Access is denied.";
  struct Case {
    std::string folder;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           // Not even the file's attributes can be read.
           {"closed", "Unable to get file (" + domainFolder() + "\\closed\\f.txt) attributes" + denied},
           // The file is seen, but neither moved nor deleted, and alpha cannot grant itself access.
           {"listed", "Unable to remove path (" + domainFolder() + "\\listed\\f.txt)" + denied},
       }) {
    SCOPED_TRACE(c.folder);
    const dwtest::ProgramRun run = dirwarden({"alpha", "rm", domainFolder() + "\\" + c.folder + "\\f.txt"});
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("kept", hostContent(host(c.folder + "/f.txt")));
  }
  // Where the DACL grants it, the hosting account removes through the staging folder, whose own
  // DACL lets everyone put entries in and delete them.
  const std::string bytes = "alpha's own in " + testFolderName();
  const dwtest::ProgramRun made =
      winsim({"mkdir", "--sddl", "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", domainFolder() + "\\own"});
  ASSERT_EQ(0, made.exitCode) << made.out;
  hostFile("own/f.txt", bytes);
  const dwtest::ProgramRun run = dirwarden({"alpha", "rm", domainFolder() + "\\own\\f.txt"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0, run.exitCode);
  EXPECT_FALSE(exists("own/f.txt"));
  EXPECT_TRUE(stagedWith(bytes).empty());
}

} // namespace

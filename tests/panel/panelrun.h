// What the end-to-end tests on the panel machine share: the machine, a domain folder of each
// test's own, and runs of dirwarden and of the winsim tool on that machine.
#pragma once

#include <gtest/gtest.h>

#include "testing/programrunner.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace paneltest {

inline const std::string kMachine = DW_PANEL_MACHINE_DIR "/machine";

// The panel tests of every file run side by side on one machine, so a test's folder is named for
// its suite as well as for itself.
inline std::string testFolderName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "." + test->name() + ".example";
}
inline std::string domainFolder() {
  return "C:\\Inetpub\\vhosts\\" + testFolderName();
}
// The same folder on the host, and a path below it.
inline std::string hostFolder() {
  return kMachine + "/drives/c/Inetpub/vhosts/" + testFolderName();
}
inline std::string host(const std::string& relative) {
  return hostFolder() + "/" + relative;
}

// dirwarden with the words as the built-in Administrator, with these variables set in its
// environment besides the machine's.
inline dwtest::ProgramRun dirwarden(const std::vector<std::string>& words,
                                    const std::map<std::string, std::string>& environment = {}) {
  dwtest::DirwardenRun how;
  how.machine = kMachine;
  for (const auto& [name, value] : environment) how.environment[name] = value;
  return dwtest::runDirwarden(DW_DIRWARDEN_EXE, DW_WINSIM_TOOL, words, how);
}

inline dwtest::ProgramRun winsim(const std::vector<std::string>& words) {
  std::vector<std::string> args = {DW_WINSIM_TOOL};
  args.insert(args.end(), words.begin(), words.end());
  dwtest::RunOptions options;
  options.environment["WINSIM_ROOT"] = kMachine;
  return dwtest::runProgram(args, options);
}

// A file made on the host, so its bytes are exactly these; it has no descriptor of its own and
// reads as its folder gives it.
inline void hostFile(const std::string& relative, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(host(relative)).parent_path());
  std::ofstream(host(relative), std::ios::binary) << bytes;
}

inline std::string hostContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test's domain folder, made through the winsim tool before it and removed after it.
class DomainFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::remove_all(hostFolder());
    const dwtest::ProgramRun run = winsim({"mkdir", domainFolder()});
    ASSERT_EQ(0, run.exitCode) << run.out;
  }
  void TearDown() override { std::filesystem::remove_all(hostFolder()); }
};

} // namespace paneltest

// GoogleTest main of the unit tests on Linux: each test process gets a fresh winsim machine of its
// own (unless WINSIM_ROOT already names one), prepared once before the first test.
#include <gtest/gtest.h>

#include "winsim/machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void prepareMachine(const char* program) {
  // Test listing needs no machine.
  const char* existing = std::getenv("WINSIM_ROOT");
  if (existing != nullptr && *existing != '\0') return;
  std::string name = std::filesystem::path(program).filename().string();
  std::string dir = std::string(DW_MACHINES_DIR) + "/" + name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  winsim::initMachine(dir);
  setenv("WINSIM_ROOT", dir.c_str(), 1);
  // The machine is the process's own: remove it at exit unless asked to keep it.
  if (std::getenv("DW_KEEP_MACHINES") == nullptr) {
    static std::string toRemove = dir;
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(toRemove, ec); });
  }
}

} // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!testing::GTEST_FLAG(list_tests)) {
    try {
      prepareMachine(argv[0]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot prepare the test machine: %s\n", e.what());
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}

// Making a machine directory: each family lays down its own part of a fresh server.
#include "winsim/machine.h"

#include "core/machine_init.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace winsim {

void initMachine(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create machine directory " + dir + ": " + ec.message());
  // Security descriptors live in user extended attributes: refuse a file system without them.
  const std::string probe = dir + "/.xattr-probe";
  {
    FILE* f = std::fopen(probe.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write in machine directory " + dir);
    std::fclose(f);
  }
  int rc = setxattr(probe.c_str(), "user.winsim.probe", "1", 1, 0);
  int saved = errno;
  unlink(probe.c_str());
  if (rc != 0) {
    throw std::runtime_error("the file system of " + dir + " keeps no user extended attributes (" +
                             std::strerror(saved) + "): put machines under the build tree, not on a tmpfs");
  }
  for (const auto& step : machineInitSteps()) step(dir);
}

} // namespace winsim

// The files step of a new machine: drive C: with the folders every server has.
#include "files/security_hooks.h"

#include <sys/stat.h>

#include <string>

namespace winsim {

void initFilesMachine(const std::string& dir) {
  static const char* const folders[] = {
      "drives",
      "drives/c",
      "drives/c/Windows",
      "drives/c/Windows/System32",
      "drives/c/Windows/SysWOW64",
      "drives/c/Windows/Temp",
      "drives/c/Program Files",
      "drives/c/Program Files (x86)",
      "drives/c/ProgramData",
      "drives/c/Users",
      "drives/c/Users/Administrator",
      "drives/c/Users/Public",
      "drives/c/Users/Default",
  };
  for (const char* f : folders) mkdir((dir + "/" + f).c_str(), 0777);
  if (files::initFileSecurityMachine != nullptr) files::initFileSecurityMachine(dir);
}

} // namespace winsim

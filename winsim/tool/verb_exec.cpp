// `winsim exec --as ACCOUNT -- PROGRAM ARGS`: runs the program with the token of the account
// (through WINSIM_ACCOUNT, as a SID string); its exit code is the tool's.
#include "accounts/resolve.h"
#include "core/text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace winsim::tool {

int verbExec(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[0], "--as") != 0 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: winsim exec --as ACCOUNT -- PROGRAM ARGS...\n");
    return 2;
  }
  auto account = resolveAccountText(utf8ToUtf16(argv[1]));
  if (!account || (account->use != SidTypeUser && account->use != SidTypeWellKnownGroup)) {
    std::fprintf(stderr, "winsim exec: %s: no such account\n", argv[1]);
    return 2;
  }
  std::string sid = utf16ToUtf8(sidToString(account->sid));
  setenv("WINSIM_ACCOUNT", sid.c_str(), 1);
  execvp(argv[3], argv + 3);
  std::fprintf(stderr, "winsim exec: %s: %s\n", argv[3], std::strerror(errno));
  return 127;
}

} // namespace winsim::tool

// `winsim group add NAME`, `winsim group addmember GROUP ACCOUNT` (BUILTIN aliases included).
#include <windows.h>
#include <lm.h>

#include "accounts/accountdb.h"
#include "accounts/resolve.h"
#include "core/text.h"

#include <cstdio>
#include <string>

namespace winsim::tool {

namespace {

// Turns a command line into one NetLocalGroup call on the local machine. The verb picks the form
// by argument count and first word, and a line that matches neither form ends in the usage text.
// Exit codes are 0 for success, 1 when the account or the call fails, and 2 for a malformed
// command line.
int usage() {
  std::fprintf(stderr,
               "usage: winsim group add NAME\n"
               "       winsim group addmember GROUP ACCOUNT   (ACCOUNT: a name, DOMAIN\\NAME or a SID string)\n");
  return 2;
}

} // namespace

int verbGroup(int argc, char** argv) {
  if (argc == 2 && std::string(argv[0]) == "add") {
    std::wstring name = utf8ToUtf16(argv[1]);
    LOCALGROUP_INFO_0 info{name.data()};
    NET_API_STATUS status = NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&info), nullptr);
    if (status != NERR_Success) {
      std::fprintf(stderr, "winsim group add: %s: error %u\n", argv[1], status);
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[0]) == "addmember") {
    auto member = resolveAccountText(utf8ToUtf16(argv[2]));
    if (!member) {
      std::fprintf(stderr, "winsim group addmember: %s: no such account\n", argv[2]);
      return 1;
    }
    std::wstring group = utf8ToUtf16(argv[1]);
    // Level 0 names the member by SID, so the account text has to be resolved first. The structure
    // points into member->sid, which must stay alive until the call returns.
    LOCALGROUP_MEMBERS_INFO_0 info{member->sid.data()};
    NET_API_STATUS status = NetLocalGroupAddMembers(nullptr, group.c_str(), 0, reinterpret_cast<LPBYTE>(&info), 1);
    if (status != NERR_Success) {
      std::fprintf(stderr, "winsim group addmember: %s %s: error %u\n", argv[1], argv[2], status);
      return 1;
    }
    return 0;
  }
  return usage();
}

} // namespace winsim::tool

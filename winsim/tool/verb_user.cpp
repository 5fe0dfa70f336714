// `winsim user add NAME [--password P] [--full-name F]`, `winsim user list`, `winsim user remove NAME`.
#include "accounts/accountdb.h"
#include "core/text.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace winsim::tool {

namespace {

// Adds, lists and removes accounts through the one AccountDb instance. Adding prints the SID of
// the new user, and removing looks the name up first and accepts nothing but a user. An
// AccountError from either is caught, printed with its code and turned into exit code 1, while a
// malformed command line gives 2.
int usage() {
  std::fprintf(stderr,
               "usage: winsim user add NAME [--password P] [--full-name F]\n"
               "       winsim user list\n"
               "       winsim user remove NAME\n");
  return 2;
}

const char* useName(SID_NAME_USE use) {
  switch (use) {
    case SidTypeUser:
      return "user";
    case SidTypeGroup:
      return "group";
    case SidTypeAlias:
      return "local group";
    default:
      return "account";
  }
}

} // namespace

int verbUser(int argc, char** argv) {
  if (argc < 1) return usage();
  std::string action = argv[0];
  AccountDb& db = AccountDb::instance();
  if (action == "add" && argc >= 2) {
    // Stays unset without --password, so addUser receives a missing password as something
    // different from an empty one.
    std::optional<std::wstring> password;
    std::wstring fullName;
    for (int i = 2; i < argc; ++i) {
      // An option standing last has no value and falls through to the usage text. When an option
      // is repeated, the last value wins.
      if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
        password = utf8ToUtf16(argv[++i]);
      } else if (std::strcmp(argv[i], "--full-name") == 0 && i + 1 < argc) {
        fullName = utf8ToUtf16(argv[++i]);
      } else {
        return usage();
      }
    }
    try {
      LocalAccount a = db.addUser(utf8ToUtf16(argv[1]), password, fullName, std::wstring(), 0);
      std::printf("%s\n", utf16ToUtf8(sidToString(db.sidOf(a))).c_str());
    } catch (const AccountError& e) {
      std::fprintf(stderr, "winsim user add: %s: %s (%u)\n", argv[1],
                   e.code == NERR_UserExists ? "the account exists" : e.what(), e.code);
      return 1;
    }
    return 0;
  }
  if (action == "list" && argc == 1) {
    // Entries are not filtered by kind, so the third column tells users from groups. The columns
    // are separated by tabs.
    for (const auto& a : db.list()) {
      std::printf("%s\t%s\\%s\t%s\t%s\n", utf16ToUtf8(sidToString(db.sidOf(a))).c_str(),
                  utf16ToUtf8(db.computerName()).c_str(), utf16ToUtf8(a.name).c_str(), useName(a.use),
                  utf16ToUtf8(a.fullName).c_str());
    }
    return 0;
  }
  if (action == "remove" && argc == 2) {
    try {
      auto a = db.findByName(utf8ToUtf16(argv[1]));
      // Thrown to land in the handler below, so an unknown name and the name of a group give the
      // same message and the group is kept.
      if (!a || a->use != SidTypeUser) throw AccountError(NERR_UserNotFound, "no such user");
      db.removeAccount(a->name);
    } catch (const AccountError& e) {
      std::fprintf(stderr, "winsim user remove: %s: %s (%u)\n", argv[1], e.what(), e.code);
      return 1;
    }
    return 0;
  }
  return usage();
}

} // namespace winsim::tool

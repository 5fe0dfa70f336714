// The application: takes the user and the command word, and prints the application usage.
#include "dirwarden/app/dirwarden.h"

#include "base/runtime/catchladder.h"
#include "base/runtime/format.h"
#include "base/runtime/stringutils.h"
#include "dirwarden/commands/commandtable.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

struct UsageRow {
  const char* word;
  const char* description; // null: the word alone
};

const UsageRow usageRows[] = {
    {"cat", "list file"},
    {"cp", "copy files or directories"},
    {"chmod", "unsupported"},
    {"mv", "move files or directories"},
    {"touch", "change file or directory time"},
    {"rm", "remove files or directories"},
    {"rmdir", "remove directories"},
    {"mkdir", "create directory or intermediate directories"},
    {"file", "print file type"},
    {"list", "list directory"},
    {"cp2tempnam", "create unique name & copy"},
    {"mv2tempnam", "create unique name & move"},
    {"file_exists", "check existance"},
    {"--permissions", "list or set file's rights"},
    {"realpath", "get short and long paths"},
    {"subtree", "get XML directories subtree"},
    {"size", "get file or directory size"},
    {"--tree", "get XML folders and files tree"},
    {"--ex-info", "get XML with short, long paths, permissions"},
    {"--effective-permissions", nullptr},
    {"--ex-copy", nullptr},
    {"--ex-rename", nullptr},
    {"--ex-remove", nullptr},
    {"--ex-create-directory", nullptr},
    {"--ex-touch", nullptr},
};

std::string buildUsage() {
  std::string text = "Usage: dirwarden user [OPTIONS]...\n\n";
  for (const UsageRow& row : usageRows) {
    // Described rows line up at column 18: two spaces, then the word padded to 16. "cat" gets 13
    // spaces and "--permissions" gets 3. A word of 16 characters or more would run straight into
    // its description.
    text += "  ";
    text += row.word;
    if (row.description != nullptr) {
      // The word left-aligned in a column of 16 characters.
      for (std::size_t n = std::char_traits<char>::length(row.word); n < 16; ++n) text += ' ';
      text += row.description;
    }
    text += '\n';
  }
  return text;
}

// The standard allocation failure with the same text on both builds.
class BadAllocation : public std::bad_alloc {
public:
  const char* what() const noexcept override { return "bad allocation"; }
};

} // namespace

const char* DirWarden::usageText() {
  // Built on the first call and kept until the program exits, so the returned pointer stays valid
  // and callers must not free it.
  static const std::string text = buildUsage();
  return text.c_str();
}

void DirWarden::usage() {
  std::fputs(usageText(), stdout);
  std::fflush(stdout);
}

int DirWarden::start(int count, wchar_t** words) {
  // Both the user and the command word are required; with fewer, neither member is set and nothing
  // is looked up.
  if (count < 2) {
    usage();
    return 1;
  }
  userName = words[0];
  commandWord = words[1];
  V_TRY {
    return go(count - 1, words + 1);
  }
  V_CATCH("DirWarden::start", format(L"execute command %s", commandWord.c_str()));
}

VAccount DirWarden::accountOfUser(const std::wstring& user) {
  // The upper-case copy serves the comparison only.
  const std::wstring upper = toUpper(user);
  if (upper == L"ROOT" || upper == L"POPUSER") return administratorSid();
  VAccount account;
  account.lookup(localDomainName().c_str(), user.c_str(), true);
  return account;
}

Command* DirWarden::makeCommand(std::size_t index) {
  return newCommand(index);
}

// Failures leave to the ladder of start.
int DirWarden::go(int count, wchar_t** words) {
  // The user is resolved before the command word is looked at, so an unknown user fails as an
  // error even when the command word is unknown too.
  const VAccount account = accountOfUser(userName);
  commands.clear();
  commands.reserve(commandCount);
  for (std::size_t i = 0; i < commandCount; ++i) commands.emplace_back(makeCommand(i));
  for (const std::unique_ptr<Command>& command : commands) {
    // A null entry throws only when the search reaches it: a match at an earlier place still runs.
    if (!command) throw BadAllocation();
    if (command->name() == commandWord) {
      // The target must be set before run, which receives only the words and has no other way here
      // to learn the user.
      command->target.setSid(account.sid());
      return command->run(count, words, true);
    }
  }
  // An unknown command word ends as too few words do: usage on standard output and result 1.
  usage();
  return 1;
}

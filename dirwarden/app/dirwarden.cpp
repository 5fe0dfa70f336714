// The application: takes the user and the command word, and prints the application usage.
#include "dirwarden/app/dirwarden.h"

#include "base/runtime/catchladder.h"
#include "base/runtime/format.h"

#include <cstdio>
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

} // namespace

const char* DirWarden::usageText() {
  static const std::string text = buildUsage();
  return text.c_str();
}

void DirWarden::usage() {
  std::fputs(usageText(), stdout);
  std::fflush(stdout);
}

int DirWarden::start(int count, wchar_t** words) {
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

int DirWarden::go(int count, wchar_t** words) {
  // The command table comes with the dispatcher; until then every command word is unknown.
  usage();
  return 1;
}

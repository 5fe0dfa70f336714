// The parses of the commands that read Unix-style options: cat, cp, mv, touch, rm, mkdir, rmdir
// and file. The option parser reads the narrow copies of the words; operands are taken from the
// wide words, so they keep the characters the ANSI code page cannot hold.
#include <windows.h>

#include "base/fs/longpath.h"
#include "base/runtime/codepage.h"
#include "base/runtime/getopt.h"
#include "base/runtime/raise.h"
#include "dirwarden/commands/catcommand.h"
#include "dirwarden/commands/cpcommand.h"
#include "dirwarden/commands/filecommand.h"
#include "dirwarden/commands/mkdircommand.h"
#include "dirwarden/commands/mvcommand.h"
#include "dirwarden/commands/posixtime.h"
#include "dirwarden/commands/rmcommand.h"
#include "dirwarden/commands/rmdircommand.h"
#include "dirwarden/commands/touchcommand.h"

using vgetopt::no_argument;
using vgetopt::option;
using vgetopt::required_argument;

namespace {

// Runs the option parser over the command word and the words (argv holds their narrow copies),
// passing each result to the handler, which answers false for a result the command does not
// take. Returns the index of the first operand among the words, or -1 when an option was refused.
template <class Handler>
int readOptions(int count, char** argv, const char* shortOptions, const option* longOptions, Handler handle) {
  vgetopt::optind = 0;
  for (;;) {
    const int result = longOptions != nullptr
                           ? vgetopt::getopt_long(count + 1, argv, shortOptions, longOptions, nullptr)
                           : vgetopt::getopt(count + 1, argv, shortOptions);
    if (result == -1) break;
    if (!handle(result)) return -1;
  }
  return vgetopt::optind - 1;
}

std::wstring narrowArgument() {
  return multiByteToWide(vgetopt::optarg != nullptr ? vgetopt::optarg : "", CP_ACP);
}

// The one operand of a command that takes exactly one.
bool oneOperand(int count, wchar_t** words, int first, std::vector<std::wstring>& operands) {
  if (first < 0 || count - first != 1) return false;
  operands.emplace_back(words[first]);
  return true;
}

bool onePair(int count, wchar_t** words, int first, std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
  if (first < 0 || count - first != 2) return false;
  pairs.emplace_back(words[first], words[first + 1]);
  return true;
}

} // namespace

bool CatCommand::parse(int count, wchar_t** words) {
  // "help" answers 'f', which cat does not take: "--help" is refused, "-h" ignored.
  static const option longOptions[] = {{"help", no_argument, nullptr, 'f'}, {nullptr, 0, nullptr, 0}};
  const int first = readOptions(count, narrowArgv, "h", longOptions, [](int c) { return c == 'h'; });
  return oneOperand(count, words, first, operands);
}

bool CpCommand::parse(int count, wchar_t** words) {
  static const option longOptions[] = {{"recursive", no_argument, nullptr, 'r'},
                                       {"recursive", no_argument, nullptr, 'R'},
                                       {"force", no_argument, nullptr, 'f'},
                                       {"link", no_argument, nullptr, 'l'},
                                       {nullptr, 0, nullptr, 0}};
  const int first = readOptions(count, narrowArgv, "rRfl", longOptions, [this](int c) {
    switch (c) {
      case 'r':
      case 'R':
        recursive = true;
        return true;
      case 'f':
        force = true;
        return true;
      case 'l':
        link = true;
        return true;
      default:
        return false;
    }
  });
  return onePair(count, words, first, pairs);
}

bool MvCommand::parse(int count, wchar_t** words) {
  static const option longOptions[] = {{"force", no_argument, nullptr, 'f'}, {nullptr, 0, nullptr, 0}};
  const int first = readOptions(count, narrowArgv, "f", longOptions, [this](int c) {
    if (c != 'f') return false;
    force = true;
    return true;
  });
  return onePair(count, words, first, pairs);
}

bool TouchCommand::parse(int count, wchar_t** words) {
  // "date" answers 'd', which touch does not take.
  static const option longOptions[] = {{"no-create", no_argument, nullptr, 'c'},
                                       {"date", required_argument, nullptr, 'd'},
                                       {"reference", required_argument, nullptr, 'r'},
                                       {nullptr, 0, nullptr, 0}};
  int first = readOptions(count, narrowArgv, "acfmr:t:", longOptions, [this](int c) {
    switch (c) {
      case 'f':
        return true;
      case 'a':
        times |= 2;
        return true;
      case 'c':
        noCreate = true;
        return true;
      case 'm':
        times |= 1;
        return true;
      case 'r':
        reference = narrowArgument();
        if (!pathExists(reference)) raiseError(L"The reference (%s) is not exist", 0, reference.c_str());
        return true;
      case 't': {
        const std::wstring argument = narrowArgument();
        stamp = parsePosixTime(argument, PosixTimeLeadingYear | PosixTimeCentury | PosixTimeSeconds);
        if (stamp == -1) raiseError(L"Invalid date format (%s)", 0, argument.c_str());
        return true;
      }
      default:
        return false;
    }
  });
  if (first < 0) return false;
  // The obsolete form: "--", a date MMDDhhmm[YY], then the file.
  if (stamp == -1 && count - first >= 2 && first >= 1 && std::wstring(words[first - 1]) == L"--") {
    stamp = parsePosixTime(words[first], PosixTimeTrailingYear);
    if (stamp == -1) raiseError(L"Invalid date format (%s)", 0, words[first]);
    ++first;
  }
  return oneOperand(count, words, first, operands);
}

bool RmCommand::parse(int count, wchar_t** words) {
  static const option longOptions[] = {{"recursive", no_argument, nullptr, 'r'},
                                       {"recursive", no_argument, nullptr, 'R'},
                                       {"force", no_argument, nullptr, 'f'},
                                       {"directory", no_argument, nullptr, 'd'},
                                       {nullptr, 0, nullptr, 0}};
  // The options are accepted and change nothing: the execute step decides alone.
  const int first = readOptions(count, narrowArgv, "rRfd", longOptions,
                                [](int c) { return c == 'r' || c == 'R' || c == 'f' || c == 'd'; });
  if (first < 0 || count - first < 1) return false;
  operands.assign(words + first, words + count);
  return true;
}

bool MkdirCommand::parse(int count, wchar_t** words) {
  // The mode of "-m" is taken and ignored: the folder gets its inherited permissions.
  const int first = readOptions(count, narrowArgv, "pm:", nullptr, [this](int c) {
    if (c == 'p') parents = true;
    return c == 'p' || c == 'm';
  });
  return oneOperand(count, words, first, operands);
}

bool RmdirCommand::parse(int count, wchar_t** words) {
  const int first = readOptions(count, narrowArgv, "p", nullptr, [this](int c) {
    if (c == 'p') parents = true;
    return c == 'p';
  });
  return oneOperand(count, words, first, operands);
}

bool FileCommand::parse(int count, wchar_t** words) {
  const int first = readOptions(count, narrowArgv, "L", nullptr, [](int c) { return c == 'L'; });
  return oneOperand(count, words, first, operands);
}

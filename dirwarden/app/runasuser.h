// RunTime::RunAsUser: the run frame shared by the application and every command: word counting,
// narrow copies of the words for the option parser, the catch-all and the exit code.
#pragma once

#include "base/security/vaccount.h"
#include "dirwarden/app/runasclient.h"
#include "dirwarden/app/vconsoleapp.h"

#include <string>
#include <vector>

namespace RunTime {

class RunAsUser : public vconsoleapp {
public:
  RunAsUser() = default;
  ~RunAsUser() override;
  RunAsUser(const RunAsUser&) = delete;
  RunAsUser& operator=(const RunAsUser&) = delete;

  // One run: the first word is the program path (the application) or the command word (a
  // command); start gets the words after it. Every failure becomes one level-3 log entry and
  // the result 1.
  int run(int count, wchar_t** words, bool impersonateTarget);

  int go(int count, wchar_t** words) override { return 0; }
  virtual void prepare() {}
  virtual void execute() {}
  virtual void usage() {}
  // True when no word follows the first one.
  virtual bool checkArgs(int count, wchar_t** words) { return count == 0; }

  // Fills narrowWords and narrowArgv (ANSI code page) from the wide words.
  void narrowArguments(int count, wchar_t** words);

  // The run-as step that ends every parse: the thread becomes an administrator for prepare, then
  // the target (unless it is admin-like and the thread already is an administrator) for execute.
  void runAs(const VAccount& target);

protected:
  std::vector<std::string> narrowWords;
  // The argument vector handed to the option parser: pointers into narrowWords.
  char** narrowArgv = nullptr;
  int narrowArgc = 0;
  // Set by the constructors of the commands that parse with getopt.
  bool needsNarrowWords = false;
  // Chooses the run-as mode of the switch to the target account (set: mode 5, clear: mode 4).
  bool impersonateTarget = false;
  RunAsUserClient client;
  std::wstring commandWord;
  std::wstring currentDomain;
  std::wstring currentName;
  std::wstring targetDomain;
  std::wstring targetName;
};

} // namespace RunTime

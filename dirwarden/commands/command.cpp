// The command base: the common frame of the parses, the usage output, the run-as step with the
// target and the placeholder execute step.
#include "dirwarden/commands/command.h"

#include "base/runtime/raise.h"

#include <cstdio>

int Command::start(int count, wchar_t** words) {
  if (!parse(count, words)) {
    usage();
    return 1;
  }
  runAsTarget();
  return 0;
}

bool Command::parse(int count, wchar_t** words) {
  raiseError(L"%s: not implemented yet", 0, name().c_str());
}

void Command::execute() {
  raiseError(L"%s: not implemented yet", 0, name().c_str());
}

void Command::usage() {
  std::fputs(usageText(), stdout);
  std::fflush(stdout);
}

void Command::runAsTarget() {
  if (!target.empty()) {
    runAs(target);
    return;
  }
  runAs(administratorSid());
}

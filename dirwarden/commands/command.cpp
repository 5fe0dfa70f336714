// The command base: the placeholder parse, the usage output and the run-as step with the target.
#include "dirwarden/commands/command.h"

#include "base/runtime/raise.h"

#include <cstdio>

int Command::start(int count, wchar_t** words) {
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

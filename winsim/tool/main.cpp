// `winsim`: prepares a machine for a test or the demo and shows its state.
//   winsim init DIR                 make a new machine
//   winsim VERB ARGS...             act on the machine named by WINSIM_ROOT
// Each verb is defined by its family in a file of this folder (verb_<name>.cpp).
#include "winsim/machine.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace winsim::tool {

int verbReg(int argc, char** argv) __attribute__((weak));
int verbUser(int argc, char** argv) __attribute__((weak));
int verbGroup(int argc, char** argv) __attribute__((weak));
int verbExec(int argc, char** argv) __attribute__((weak));
int verbEventlog(int argc, char** argv) __attribute__((weak));
int verbMkdir(int argc, char** argv) __attribute__((weak));
int verbSd(int argc, char** argv) __attribute__((weak));
int verbJunction(int argc, char** argv) __attribute__((weak));

namespace {

int verbInit(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: winsim init DIR\n");
    return 2;
  }
  winsim::initMachine(argv[0]);
  return 0;
}

struct Verb {
  const char* name;
  int (*run)(int, char**);
  const char* help;
};

} // namespace
} // namespace winsim::tool

int main(int argc, char** argv) {
  using namespace winsim::tool;
  const Verb verbs[] = {
      {"init", verbInit, "init DIR: make a new machine"},
      {"reg", verbReg, "reg ...: read and write registry values"},
      {"user", verbUser, "user ...: add, remove and list accounts"},
      {"group", verbGroup, "group ...: add local groups and members"},
      {"exec", verbExec, "exec --as ACCOUNT -- PROGRAM ARGS: run a program as an account"},
      {"eventlog", verbEventlog, "eventlog ...: show event-log records"},
      {"mkdir", verbMkdir, "mkdir ...: make folders with a DACL given in SDDL"},
      {"sd", verbSd, "sd PATH: show a security descriptor as SDDL"},
      {"junction", verbJunction, "junction LINK TARGET: make the folder LINK a junction to TARGET"},
  };
  if (argc >= 2) {
    for (const Verb& v : verbs) {
      if (v.run != nullptr && std::strcmp(argv[1], v.name) == 0) {
        try {
          return v.run(argc - 2, argv + 2);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "winsim %s: %s\n", v.name, e.what());
          return 1;
        }
      }
    }
  }
  std::fprintf(stderr, "usage: winsim VERB ARGS...\n");
  for (const Verb& v : verbs) {
    if (v.run != nullptr) std::fprintf(stderr, "  %s\n", v.help);
  }
  return 2;
}

// The "subtree" command's constructor: the panel's switch that shows every virtual directory.
#include "dirwarden/commands/subtreecommand.h"

#include "base/runtime/registrydword.h"

SubtreeCommand::SubtreeCommand() {
  showAll = getRegistryDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarvo\\TRV Config\\Config", L"VirtDirShowAll", 0) != 0;
}

// The "--permissions" command's constructors: the panel database is reached on every run, so
// an unreachable database fails the run whatever the command word.
#include "dirwarden/commands/permissions.h"

Permissions::Permissions() : database(false) {
  database.connect();
}

Permissions::Permissions(std::unique_ptr<IDatabaseProvider> provider) : database(std::move(provider), false) {
  database.connect();
}

// The command table: the 25 commands in the order the dispatcher builds and searches them.
#pragma once

#include "dirwarden/commands/command.h"

#include <cstddef>

inline constexpr std::size_t commandCount = 25;

// A new object of the command at that place of the table, or null when its memory could not be
// had; a failing constructor leaves as its exception.
Command* newCommand(std::size_t index);

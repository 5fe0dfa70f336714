// winsim's own interface (not a Windows one): making a machine directory. Linux build only.
#pragma once

#include <string>

namespace winsim {

// Makes a new machine in dir (created when missing): what a fresh 64-bit Windows server holds.
// Throws std::runtime_error with a readable text on failure.
void initMachine(const std::string& dir);

} // namespace winsim

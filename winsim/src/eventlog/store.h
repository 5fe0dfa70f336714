// The machine's event-log store: one SQLite database in the machine directory, shared by every
// process of the machine (internal to winsim).
#pragma once

#include "winsim/eventlog.h"

#include <string>

namespace winsim::eventlog {

// Appends one record; answers 0 or the Win32 code of the failure.
DWORD appendRecord(const EventLogRecord& record);

// Creates the store of a new machine in dir.
void createStore(const std::string& dir);

} // namespace winsim::eventlog

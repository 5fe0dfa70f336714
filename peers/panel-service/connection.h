// serveConnection: the requests of one connected client of the panel service, one at a time.
#pragma once

#include <windows.h>

#include "serviceconfig.h"

namespace panelservice {

// Serves the client until it goes away or a behaviour ends the connection; closes the handle.
void serveConnection(HANDLE pipe, ServiceConfig& config);

} // namespace panelservice

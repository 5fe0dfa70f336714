// One client connection of the run-as service: its requests, in order, until the client leaves.
#pragma once

#include <windows.h>

#include "config.h"

// Serves the connected server end and closes it.
void serveConnection(HANDLE pipe, ServiceConfig& config);

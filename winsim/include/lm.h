// The network management API: users, local groups and the account domain's modals.
#pragma once

#include <windows.h>

#include "winsim/netapi.h"

// The registry API (winreg), for code that names its header.
#pragma once

#include <windows.h>

#include "winsim/registry.h"

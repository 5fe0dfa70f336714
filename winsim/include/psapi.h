// Process status helper: the module list of a process.
#pragma once

#include <windows.h>

#include "winsim/modules.h"

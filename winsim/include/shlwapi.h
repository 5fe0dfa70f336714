// The Shell's light-weight utility functions: Windows path operations.
#pragma once

#include <windows.h>

#include "winsim/shell.h"

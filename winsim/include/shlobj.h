// The Shell's objects header, as far as the system uses it: special folders.
#pragma once

#include <windows.h>

#include "winsim/shellfolders.h"

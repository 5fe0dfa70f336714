// User profiles: the folder that holds them.
#pragma once

#include <windows.h>

#include "winsim/shellfolders.h"

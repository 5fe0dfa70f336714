// COM's object base: apartments (CoInitialize, CoInitializeEx, CoUninitialize).
#pragma once

#include <windows.h>

#include "winsim/com.h"

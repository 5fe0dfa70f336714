// The Win32 API as far as the system uses it, implemented by winsim on Linux.
#pragma once

#include "winsim/types.h"
#include "winerror.h"
#include "winsim/core.h"
#if __has_include("winsim/families.h")
#include "winsim/families.h"
#endif

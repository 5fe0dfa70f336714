// String forms of security identifiers.
#pragma once

#include <windows.h>

#include "winsim/security.h"

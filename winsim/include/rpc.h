// RPC runtime: UUIDs and RPC strings.
#pragma once

#include <windows.h>

#include "winsim/rpc.h"

// RPC UUIDs: creation and text forms (rpcrt4).
#pragma once

#include "winsim/types.h"

typedef LONG RPC_STATUS;
// The SDK's RPC_WSTR is a pointer to 16-bit units; here a wide string holds UTF-16 units in
// wchar_t, so the RPC strings are wchar_t strings too.
typedef WCHAR* RPC_WSTR;
typedef unsigned char* RPC_CSTR;

#define RPC_ENTRY
#define RPC_S_OUT_OF_MEMORY 14
#define RPC_S_INVALID_ARG 87

extern "C" {
RPC_STATUS RPC_ENTRY UuidCreate(UUID* Uuid);
RPC_STATUS RPC_ENTRY UuidCreateSequential(UUID* Uuid);
RPC_STATUS RPC_ENTRY UuidCreateNil(UUID* NilUuid);
RPC_STATUS RPC_ENTRY UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid);
RPC_STATUS RPC_ENTRY UuidFromStringW(RPC_WSTR StringUuid, UUID* Uuid);
RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR* String);
}

#define UuidToString UuidToStringW
#define UuidFromString UuidFromStringW
#define RpcStringFree RpcStringFreeW

// The Windows access check of a token against a security descriptor (internal to winsim; every
// family that checks access calls it, and AccessCheck is its public face).
#pragma once

#include <windows.h>

#include "tokens/token.h"

#include <vector>

namespace winsim::security {

// Grants `desired` (generic bits mapped through `mapping`; MAXIMUM_ALLOWED asks for everything the
// descriptor allows) to the token: NO_ERROR with `granted` set, or ERROR_ACCESS_DENIED with
// `granted` 0 (ERROR_PRIVILEGE_NOT_HELD when ACCESS_SYSTEM_SECURITY is asked for without
// SeSecurityPrivilege enabled, ERROR_INVALID_SECURITY_DESCR for a malformed descriptor). A NULL DACL grants everything
// asked; an empty one nothing. The owner is given READ_CONTROL and WRITE_DAC unless an OWNER RIGHTS ACE is present; an
// enabled SeTakeOwnershipPrivilege gives WRITE_OWNER and SeSecurityPrivilege ACCESS_SYSTEM_SECURITY, which no ACE
// gives. The privileges that gave access are appended to `privilegesUsed` when given.
DWORD accessCheck(const void* descriptor, const TokenData& token, DWORD desired, const GENERIC_MAPPING& mapping,
                  DWORD& granted, std::vector<LUID_AND_ATTRIBUTES>* privilegesUsed = nullptr);

// The generic mapping of files and folders (FILE_GENERIC_READ/WRITE/EXECUTE, FILE_ALL_ACCESS).
const GENERIC_MAPPING& fileGenericMapping();

// The rights a security read or write of these parts needs: READ_CONTROL for the owner, group,
// label and DACL, WRITE_OWNER / WRITE_DAC to change them, ACCESS_SYSTEM_SECURITY for the SACL.
DWORD securityReadRights(SECURITY_INFORMATION info);
DWORD securityWriteRights(SECURITY_INFORMATION info);

} // namespace winsim::security

// takeOwnership: the current token's default owner made the owner of a named object.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>

// SeTakeOwnershipPrivilege is enabled first when the token holds it; raises "Unable to set the
// object (%s) owner" with the system's answer.
void takeOwnership(const std::wstring& name, SE_OBJECT_TYPE type);

// Queries and changes on the current token: administrator membership, groups, SIDs, privileges.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/security/vaccount.h"

// True when a group of the current token is BUILTIN\Administrators and not deny-only.
bool isProcessAdministrator();
// TOKEN_GROUPS of the process's current token in one malloc'd block (the caller frees it).
TOKEN_GROUPS* tokenGroups(HANDLE process);
TOKEN_GROUPS* readTokenGroups(HANDLE token);
// The current token's user, then every group in the token's order, whatever its attributes.
std::vector<VAccount> tokenSids();
bool hasPrivilege(const std::wstring& name);
void enablePrivilege(const std::wstring& name);

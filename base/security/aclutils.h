// Free functions over VAcl: removing the ACEs of one SID or of unmapped SIDs, and the ACL that
// stands for a NULL DACL.
#pragma once

#include <windows.h>

#include "base/security/vacl.h"

// A copy without the ACEs of the SID (only its deny ACEs when denyOnly).
VAcl removeAcesOfSid(const VAcl& acl, const void* sid, bool denyOnly);
// A copy without the ACEs whose SID maps to no account.
VAcl removeUnmappedAces(const VAcl& acl);
// One ACE: allow Everyone GENERIC_ALL with OBJECT_INHERIT and CONTAINER_INHERIT.
VAcl everyoneFullAccessAcl();

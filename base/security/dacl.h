// The DACL algorithms on named objects: reading and writing a DACL (taking ownership once on
// access denied), granting the caller access, and the inheritance computations of files and folders.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>

#include "base/security/vacl.h"

// A copy of the object's DACL; a NULL DACL reads as everyoneFullAccessAcl.
VAcl readDacl(const std::wstring& name, SE_OBJECT_TYPE type);
// Both drop the ACEs of unmapped SIDs, then write the DACL with inheritance from the parent blocked
// (protected) or allowed; an access denial takes ownership and tries once more.
void setProtectedDacl(const std::wstring& name, SE_OBJECT_TYPE type, const VAcl& acl);
void setUnprotectedDacl(const std::wstring& name, SE_OBJECT_TYPE type, const VAcl& acl);
// Takes ownership, then writes a protected DACL giving SYSTEM and the token's default owner the
// mask (inherited by subfolders and files), the caller's deny ACEs dropped, the rest kept explicit.
void grantSelfAccess(const std::wstring& name, SE_OBJECT_TYPE type, ACCESS_MASK mask);
// A copy without the deny ACEs of the current token's groups, user, default owner and SYSTEM.
VAcl removeSelfDenyAces(const VAcl& acl);
// The ACEs a child (folder or file) inherits from an ACL.
VAcl inheritedAces(const VAcl& acl, bool isDirectory);
// inheritedAces of the normalised parent DACL.
VAcl inheritableAces(const VAcl& parent, bool isFile);
// The explicit DACL without what the parent gives anyway (protect false), or the normalised explicit
// DACL with protect true when the parent gives something the explicit DACL does not cover.
VAcl makeDaclInherited(const VAcl& explicitDacl, const VAcl& parent, bool isFile, bool& protect);
// makeDaclInherited against the DACL of the path's parent folder; without a readable parent the
// explicit DACL with protect true.
VAcl makeDaclInheritedToParent(const VAcl& explicitDacl, const std::wstring& path, bool& protect);

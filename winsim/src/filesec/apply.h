// Writing a file's security parts, with Windows' automatic inheritance: the entry's inherited ACEs
// recomputed from its parent and its folder's changes carried into the children (internal to winsim).
#pragma once

#include "security/sdformat.h"

#include <string>

namespace winsim::filesec {

// Applies the parts `info` names from `request` to the entry (which exists). With autoInherit
// (SetNamedSecurityInfoW, SetSecurityInfo) an unprotected DACL gets its inherited ACEs from the
// parent and a folder's new DACL reaches its unprotected children; without it (SetFileSecurityW)
// the parts are stored as given. Checks the owner the token may set; the caller has checked the
// access. NO_ERROR or the Win32 code.
DWORD applyParts(const std::string& host, bool directory, SECURITY_INFORMATION info,
                 const security::Descriptor& request, bool autoInherit);

// Carries a folder's DACL into its children, recursively, as the automatic propagation does.
void propagateToChildren(const std::string& folderHost, const security::Descriptor& folder);

} // namespace winsim::filesec

// The diagnostic text of ACEs and ACLs: one line per ACE with account, kind, scope and mask.
#pragma once

#include <string>

#include "base/security/vacl.h"

// "%s: %s for %s ACE with access mask %X\n".
std::wstring aceText(const VAce& ace, RightsMapping mapping = nullptr);
// The lines of every ACE in index order.
std::wstring aclToText(const VAcl& acl, RightsMapping mapping = nullptr);

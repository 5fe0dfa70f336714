// Windows' ACE inheritance as pure functions: the descriptor of a new object from its parent's and
// its creator's, and the recomputation of a child's inherited ACEs when its parent's DACL changes.
#pragma once

#include "security/sdformat.h"
#include "tokens/token.h"

namespace winsim::security {

// The ACEs a child (container or not) inherits from a parent ACL, marked INHERITED_ACE, in the
// parent's order: CREATOR OWNER / CREATOR GROUP replaced by `owner` / `group`, generic rights
// mapped; an ACE that needs either change and still propagates is split into the effective ACE and
// an inherit-only copy kept for further inheritance. Returns the ACE bytes one after another.
std::vector<BYTE> inheritedAces(const void* parentAcl, bool isContainer, const SidBytes& owner, const SidBytes& group,
                                const GENERIC_MAPPING& mapping);

// The descriptor of a new object. `parent` may be null (no parent, e.g. a drive root), `creator`
// too (no descriptor given). Owner: the creator's, else the token's default owner; group: the
// creator's, else the token's primary group. DACL: the creator's explicit ACEs first, then what
// the parent gives (none when the creator's DACL is protected); with neither, the token's default
// DACL. `autoInherit` sets SE_DACL_AUTO_INHERITED on the result (file systems ask for it). The SACL
// follows the same rules without a default.
Descriptor newObjectDescriptor(const Descriptor* parent, const Descriptor* creator, bool isContainer,
                               const TokenData& token, const GENERIC_MAPPING& mapping, bool autoInherit);

// An existing child after its parent's DACL changed: the child's explicit ACEs (its INHERITED_ACE
// ones dropped) followed by what the parent gives now; a protected child is returned unchanged.
// CREATOR OWNER / GROUP stand for the child's own owner and group.
Descriptor reinheritDescriptor(const Descriptor& child, const Descriptor& parent, bool isContainer,
                               const GENERIC_MAPPING& mapping);

} // namespace winsim::security

// The two-letter SID aliases of the security descriptor definition language ("BA", "SY", "WD"...)
// (internal to winsim; the SDDL forms of descriptors use the same table).
#pragma once

#include "accounts/sid.h"

#include <optional>
#include <string>

namespace winsim {

std::optional<SidBytes> sidFromSddlAlias(const std::wstring& alias);
// The alias Windows writes for the SID in SDDL text, when it has one.
std::optional<std::wstring> sddlAliasOf(const SidBytes& sid);

} // namespace winsim

// SIDs as byte strings inside winsim: building, validating, comparing and their S-1-... text.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace winsim {

using SidBytes = std::vector<BYTE>;

// A SID of the given identifier authority (the low 48 bits) and sub-authorities.
SidBytes makeSid(ULONGLONG authority, std::initializer_list<DWORD> subAuthorities);
SidBytes makeSid(ULONGLONG authority, const std::vector<DWORD>& subAuthorities);
// The same SID with one more sub-authority.
SidBytes appendRid(const SidBytes& sid, DWORD rid);

// Whether the memory holds a well-formed SID (revision 1, at most 15 sub-authorities).
bool sidIsValid(const void* sid);
DWORD sidLength(const void* sid);
SidBytes sidCopy(const void* sid);

ULONGLONG sidAuthority(const SidBytes& sid);
BYTE sidSubCount(const SidBytes& sid);
DWORD sidSub(const SidBytes& sid, BYTE index);
DWORD sidLastRid(const SidBytes& sid);
// The SID without its last sub-authority (the domain of an account SID).
SidBytes sidPrefix(const SidBytes& sid);

std::wstring sidToString(const SidBytes& sid);
// S-1-... text (authority in decimal or 0x hex, decimal or 0x hex sub-authorities); nullopt when malformed.
std::optional<SidBytes> sidFromString(const std::wstring& text);

// Case-insensitive comparison of account names (Unicode upper-casing, as Windows compares them).
std::wstring upperName(const std::wstring& name);
bool namesEqual(const std::wstring& a, const std::wstring& b);

} // namespace winsim

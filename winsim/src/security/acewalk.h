// Reading ACEs in place: where an ACE's SID lies, whether an ACE and an ACL are well formed, and
// walking the ACEs of an ACL (internal to winsim's security family).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace winsim::security {

// The object ACE types (their SID follows the object Flags and the GUIDs those Flags name).
bool isObjectAceType(BYTE type);
// Whether the type is one whose body is mask + SID (or mask + object fields + SID).
bool isKnownAceType(BYTE type);
// Offset of the SID inside an ACE, or 0 for an unknown type.
DWORD aceSidOffset(const ACE_HEADER* ace);
inline const void* aceSid(const ACE_HEADER* ace) {
  return reinterpret_cast<const BYTE*>(ace) + aceSidOffset(ace);
}
inline ACCESS_MASK aceMask(const ACE_HEADER* ace) {
  ACCESS_MASK mask;
  std::memcpy(&mask, reinterpret_cast<const BYTE*>(ace) + sizeof(ACE_HEADER), sizeof mask);
  return mask;
}
inline void setAceMask(ACE_HEADER* ace, ACCESS_MASK mask) {
  std::memcpy(reinterpret_cast<BYTE*>(ace) + sizeof(ACE_HEADER), &mask, sizeof mask);
}
// An ACE that fits in `room` bytes: size at least a header, a multiple of 4, and for known types a
// valid SID inside it.
bool aceIsWellFormed(const ACE_HEADER* ace, size_t room);
// The first byte after the last ACE, or null when the ACL's ACEs do not fit in its AclSize.
const BYTE* aclFirstFree(const ACL* acl);
// The ACE at an index (index < AceCount, ACL well formed).
const ACE_HEADER* aclAce(const ACL* acl, DWORD index);

} // namespace winsim::security

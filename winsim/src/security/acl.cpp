// The ACL and ACE functions of the security API, on the ACL format in place.
#include "security/acewalk.h"
#include "security/sdformat.h"

#include "accounts/sid.h"

#include <cstring>
#include <vector>

namespace winsim::security {

// Reads, checks and edits ACLs directly in the caller's buffer: an ACL header, its ACEs packed one
// after another, then free space up to AclSize. ACEs have no index table, so finding one, or the
// end of the last, means adding up AceSize from the start; the sizes must therefore be checked
// before aclAce is used. The Add functions for single ACEs all go through addSimpleAce, which
// validates, appends at the first free byte and raises the revision if needed. AddAce and
// DeleteAce shift the bytes behind the affected position. Failures go through fail, which sets the
// last error.
bool isObjectAceType(BYTE type) {
  switch (type) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
      return true;
    default:
      return false;
  }
}

// The compound type is the one value in this range whose body is not laid out as a mask and a SID.
bool isKnownAceType(BYTE type) {
  return type <= SYSTEM_MANDATORY_LABEL_ACE_TYPE && type != ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
}

// A plain ACE has its SID after the 4-byte header and 4-byte mask. An object ACE adds 4 bytes of
// flags and 16 for each GUID present, so the SID starts at 12, 28 or 44. The flags are read
// without a size check, so the ACE must hold at least 12 bytes.
DWORD aceSidOffset(const ACE_HEADER* ace) {
  if (!isKnownAceType(ace->AceType)) return 0;
  if (!isObjectAceType(ace->AceType)) return 8;
  DWORD flags;
  std::memcpy(&flags, reinterpret_cast<const BYTE*>(ace) + 8, sizeof flags);
  DWORD offset = 12;
  if (flags & ACE_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
  if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
  return offset;
}

bool aceIsWellFormed(const ACE_HEADER* ace, size_t room) {
  // AceSize itself may be read only once the room is known to hold a header.
  if (room < sizeof(ACE_HEADER)) return false;
  const WORD size = ace->AceSize;
  if (size < sizeof(ACE_HEADER) || size > room || (size % 4) != 0) return false;
  // The body of an unknown type can't be interpreted, so a sound header is enough.
  if (!isKnownAceType(ace->AceType)) return true;
  const DWORD minimum = isObjectAceType(ace->AceType) ? 12 : 8;
  // Must come before aceSidOffset, which reads the object flags at bytes 8 to 11.
  if (size < minimum) return false;
  const DWORD sidOffset = aceSidOffset(ace);
  // The fixed part of a SID is 8 bytes; without them the revision and sub-authority count below
  // could lie outside the ACE.
  if (size < sidOffset + 8) return false;
  const BYTE* sid = reinterpret_cast<const BYTE*>(ace) + sidOffset;
  if (sid[0] != SID_REVISION || sid[1] > SID_MAX_SUB_AUTHORITIES) return false;
  // Each sub-authority takes 4 bytes, so a plain ACE whose SID has one needs 8 + 8 + 4 = 20. A
  // larger AceSize is accepted, leaving spare bytes after the SID.
  return sidOffset + 8u + 4u * sid[1] <= size;
}

// Checks only that sizes stay inside AclSize, not types, SIDs or alignment; aclIsValid does the
// full check.
const BYTE* aclFirstFree(const ACL* acl) {
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  size_t offset = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (offset + sizeof(ACE_HEADER) > acl->AclSize) return nullptr;
    const auto* ace = reinterpret_cast<const ACE_HEADER*>(base + offset);
    // The lower bound keeps the offset moving forward; the upper one keeps the next step inside
    // the ACL.
    if (ace->AceSize < sizeof(ACE_HEADER) || offset + ace->AceSize > acl->AclSize) return nullptr;
    offset += ace->AceSize;
  }
  return base + offset;
}

// Trusts each AceSize on the way and checks no bounds. With index equal to AceCount it would give
// the first free byte, not an ACE.
const ACE_HEADER* aclAce(const ACL* acl, DWORD index) {
  const BYTE* p = reinterpret_cast<const BYTE*>(acl) + sizeof(ACL);
  for (DWORD i = 0; i < index; ++i) p += reinterpret_cast<const ACE_HEADER*>(p)->AceSize;
  return reinterpret_cast<const ACE_HEADER*>(p);
}

bool aclIsValid(const void* aclBytes) {
  if (aclBytes == nullptr) return false;
  const auto* acl = static_cast<const ACL*>(aclBytes);
  // Revisions 2 to 4 are accepted; the object ACE rule below depends on which one it is.
  if (acl->AclRevision < ACL_REVISION2 || acl->AclRevision > ACL_REVISION4) return false;
  if (acl->AclSize < sizeof(ACL)) return false;
  const BYTE* base = static_cast<const BYTE*>(aclBytes);
  size_t offset = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    const auto* ace = reinterpret_cast<const ACE_HEADER*>(base + offset);
    // The header test must stay first: it ensures that AclSize - offset does not wrap and that
    // `ace` can be read.
    if (offset + sizeof(ACE_HEADER) > acl->AclSize || !aceIsWellFormed(ace, acl->AclSize - offset)) return false;
    // Object ACEs need an ACL of the directory-service revision.
    if (isObjectAceType(ace->AceType) && acl->AclRevision < ACL_REVISION_DS) return false;
    offset += ace->AceSize;
  }
  return true;
}

// Copies all AclSize bytes, free space included, so the copy has the same room for more ACEs.
// `acl` must not be null, and its AclSize must be true to the buffer.
AclBytes aclCopy(const void* acl) {
  const BYTE* p = static_cast<const BYTE*>(acl);
  return AclBytes(p, p + static_cast<const ACL*>(acl)->AclSize);
}

} // namespace winsim::security

using namespace winsim;
using namespace winsim::security;

namespace {

// Returns false so that callers can set the error and leave in one statement; it converts to FALSE
// in the BOOL functions.
bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

// The ACE types and flags each adding function accepts, and its revision rule.
struct AceSpec {
  BYTE type;
  BYTE validFlags;
  bool objectAce;
};

// Appends one ACE. All checks come before the first write, so a failed call leaves the ACL as it
// was. The new ACE goes last whatever its type; nothing here sorts deny before allow.
BOOL addSimpleAce(PACL acl, DWORD revision, DWORD flags, const AceSpec& spec, ACCESS_MASK mask, const GUID* objectType,
                  const GUID* inheritedType, PSID sid) {
  if (acl == nullptr || !aclIsValid(acl)) return fail(ERROR_INVALID_ACL);
  if (sid == nullptr || !sidIsValid(sid)) return fail(ERROR_INVALID_SID);
  // An object ACE demands exactly ACL_REVISION_DS, as aclIsValid rejects such an ACE in an ACL of
  // lower revision.
  if (spec.objectAce ? revision != ACL_REVISION_DS : (revision < ACL_REVISION2 || revision > ACL_REVISION4)) {
    return fail(ERROR_REVISION_MISMATCH);
  }
  // The flags are tested as a DWORD, before the cast to BYTE could drop high bits.
  if (flags & ~static_cast<DWORD>(spec.validFlags)) return fail(ERROR_INVALID_FLAGS);
  const DWORD sidLen = sidLength(sid);
  DWORD header = 8;
  DWORD objectFlags = 0;
  if (spec.objectAce) {
    header = 12;
    if (objectType != nullptr) {
      objectFlags |= ACE_OBJECT_TYPE_PRESENT;
      header += sizeof(GUID);
    }
    if (inheritedType != nullptr) {
      objectFlags |= ACE_INHERITED_OBJECT_TYPE_PRESENT;
      header += sizeof(GUID);
    }
  }
  // A 12-byte SID gives 20 bytes in a plain ACE, and 12 + 16 + 12 = 40 in an object ACE with one
  // GUID.
  const DWORD size = header + sidLen;
  BYTE* free = const_cast<BYTE*>(aclFirstFree(acl));
  if (free == nullptr) return fail(ERROR_INVALID_ACL);
  // An ACE ending exactly at AclSize still fits.
  if (free + size > reinterpret_cast<BYTE*>(acl) + acl->AclSize) return fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  auto* ace = reinterpret_cast<ACE_HEADER*>(free);
  ace->AceType = spec.type;
  ace->AceFlags = static_cast<BYTE>(flags);
  ace->AceSize = static_cast<WORD>(size);
  setAceMask(ace, mask);
  BYTE* p = free + 8;
  if (spec.objectAce) {
    // Written even when zero: an object ACE without GUIDs still has its flags field, and
    // aceSidOffset reads it to find the SID.
    std::memcpy(p, &objectFlags, 4);
    p += 4;
    // The object type precedes the inherited type; when only one is present it directly follows
    // the flags.
    if (objectType != nullptr) {
      std::memcpy(p, objectType, sizeof(GUID));
      p += sizeof(GUID);
    }
    if (inheritedType != nullptr) {
      std::memcpy(p, inheritedType, sizeof(GUID));
      p += sizeof(GUID);
    }
  }
  std::memcpy(p, sid, sidLen);
  // Counted only when the bytes are complete, since aclFirstFree and aclAce go by AceCount.
  ++acl->AceCount;
  // Only ever raised: adding a revision 2 ACE to a revision 4 ACL leaves it at 4, so object ACEs
  // already there stay valid.
  if (revision > acl->AclRevision) acl->AclRevision = static_cast<BYTE>(revision);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

constexpr BYTE kInheritFlags = VALID_INHERIT_FLAGS;
// Audit ACEs also take the success and failure bits, which the access ACE functions reject: 0x1F
// becomes 0xDF.
constexpr BYTE kAuditFlags = VALID_INHERIT_FLAGS | SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG;

// Adds to the flags given, so a zero `success` or `failure` does not clear a bit already set
// there. The cast drops bits above 0xFF.
BYTE auditFlags(DWORD flags, BOOL success, BOOL failure) {
  return static_cast<BYTE>(flags | (success ? SUCCESSFUL_ACCESS_ACE_FLAG : 0) | (failure ? FAILED_ACCESS_ACE_FLAG : 0));
}

} // namespace

extern "C" {

// Writes only the 8-byte header; the rest of the buffer keeps its contents, which count as free
// space while AceCount is 0.
BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
  if (nAclLength < sizeof(ACL)) return fail(ERROR_INSUFFICIENT_BUFFER);
  // AclSize is a 16-bit field, so a length above 65535 could not be stored.
  if (dwAclRevision < ACL_REVISION2 || dwAclRevision > ACL_REVISION4 || nAclLength > 0xFFFF) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (pAcl == nullptr) return fail(ERROR_INVALID_PARAMETER);
  pAcl->AclRevision = static_cast<BYTE>(dwAclRevision);
  pAcl->Sbz1 = 0;
  pAcl->AclSize = static_cast<WORD>(nAclLength);
  pAcl->AceCount = 0;
  pAcl->Sbz2 = 0;
  return TRUE;
}

BOOL WINAPI IsValidAcl(PACL pAcl) {
  if (!aclIsValid(pAcl)) return fail(ERROR_INVALID_ACL);
  return TRUE;
}

// The revision query reads just the header, while the size query walks the ACEs and fails if they
// overrun AclSize.
BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                              ACL_INFORMATION_CLASS dwAclInformationClass) {
  if (pAcl == nullptr || pAclInformation == nullptr) return fail(ERROR_INVALID_PARAMETER);
  switch (dwAclInformationClass) {
    case AclRevisionInformation: {
      if (nAclInformationLength < sizeof(ACL_REVISION_INFORMATION)) return fail(ERROR_INVALID_PARAMETER);
      static_cast<ACL_REVISION_INFORMATION*>(pAclInformation)->AclRevision = pAcl->AclRevision;
      return TRUE;
    }
    case AclSizeInformation: {
      if (nAclInformationLength < sizeof(ACL_SIZE_INFORMATION)) return fail(ERROR_INVALID_PARAMETER);
      const BYTE* free = aclFirstFree(pAcl);
      if (free == nullptr) return fail(ERROR_INVALID_ACL);
      auto* info = static_cast<ACL_SIZE_INFORMATION*>(pAclInformation);
      info->AceCount = pAcl->AceCount;
      // The header counts as used: a 64-byte ACL with one 20-byte ACE has 28 bytes in use and 36
      // free.
      info->AclBytesInUse = static_cast<DWORD>(free - reinterpret_cast<const BYTE*>(pAcl));
      info->AclBytesFree = pAcl->AclSize - info->AclBytesInUse;
      return TRUE;
    }
    default:
      return fail(ERROR_INVALID_PARAMETER);
  }
}

BOOL WINAPI SetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                              ACL_INFORMATION_CLASS dwAclInformationClass) {
  // Only the revision can be set this way; a size query class is refused.
  if (pAcl == nullptr || pAclInformation == nullptr || dwAclInformationClass != AclRevisionInformation ||
      nAclInformationLength < sizeof(ACL_REVISION_INFORMATION)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  // The revision may only go up: an ACL may already hold ACEs of its current revision.
  const DWORD revision = static_cast<ACL_REVISION_INFORMATION*>(pAclInformation)->AclRevision;
  if (revision < pAcl->AclRevision || revision > ACL_REVISION4) return fail(ERROR_INVALID_PARAMETER);
  pAcl->AclRevision = static_cast<BYTE>(revision);
  return TRUE;
}

// Inserts a run of ready-made ACEs at one position, keeping their order. The ACL is changed only
// after the list, the count and the space have been checked.
BOOL WINAPI AddAce(PACL pAcl, DWORD dwAceRevision, DWORD dwStartingAceIndex, LPVOID pAceList, DWORD nAceListLength) {
  if (pAcl == nullptr || !aclIsValid(pAcl)) return fail(ERROR_INVALID_PARAMETER);
  if (dwAceRevision < ACL_REVISION2 || dwAceRevision > ACL_REVISION4) return fail(ERROR_INVALID_PARAMETER);
  // An empty list succeeds without touching the ACL, its revision included.
  if (nAceListLength == 0) return TRUE;
  if (pAceList == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // The list must be whole ACEs, one after another, exactly filling the length given.
  const BYTE* list = static_cast<const BYTE*>(pAceList);
  DWORD count = 0;
  DWORD offset = 0;
  while (offset < nAceListLength) {
    const auto* ace = reinterpret_cast<const ACE_HEADER*>(list + offset);
    // Compared with what is left of the list, so the sums can't overflow. An ACE of at least
    // header size also guarantees that the loop ends.
    if (nAceListLength - offset < sizeof(ACE_HEADER) || ace->AceSize < sizeof(ACE_HEADER) ||
        ace->AceSize > nAceListLength - offset) {
      return fail(ERROR_INVALID_PARAMETER);
    }
    offset += ace->AceSize;
    ++count;
  }
  if (pAcl->AceCount + count > 0xFFFF) return fail(ERROR_INVALID_PARAMETER);
  BYTE* base = reinterpret_cast<BYTE*>(pAcl);
  // Can't be null here, as aclIsValid has already walked these ACEs.
  BYTE* free = const_cast<BYTE*>(aclFirstFree(pAcl));
  if (static_cast<size_t>(free - base) + nAceListLength > pAcl->AclSize) return fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  // An index at or beyond the count (MAXDWORD among them) appends.
  BYTE* at = dwStartingAceIndex >= pAcl->AceCount
                 ? free
                 : reinterpret_cast<BYTE*>(const_cast<ACE_HEADER*>(aclAce(pAcl, dwStartingAceIndex)));
  // Opens a gap for the list; the ranges may overlap, hence memmove. With ACEs at offsets 8 and 28
  // and free space from 52, inserting 20 bytes at index 1 moves bytes 28-51 to 48-71. When
  // appending, nothing moves.
  std::memmove(at + nAceListLength, at, static_cast<size_t>(free - at));
  std::memcpy(at, list, nAceListLength);
  pAcl->AceCount = static_cast<WORD>(pAcl->AceCount + count);
  if (dwAceRevision > pAcl->AclRevision) pAcl->AclRevision = static_cast<BYTE>(dwAceRevision);
  return TRUE;
}

BOOL WINAPI DeleteAce(PACL pAcl, DWORD dwAceIndex) {
  if (pAcl == nullptr || !aclIsValid(pAcl) || dwAceIndex >= pAcl->AceCount) return fail(ERROR_INVALID_PARAMETER);
  BYTE* at = reinterpret_cast<BYTE*>(const_cast<ACE_HEADER*>(aclAce(pAcl, dwAceIndex)));
  // Read before the move, which overwrites this header.
  const WORD size = reinterpret_cast<ACE_HEADER*>(at)->AceSize;
  BYTE* free = const_cast<BYTE*>(aclFirstFree(pAcl));
  // Closes the gap, then clears the bytes freed at the end. Deleting the first of two ACEs of 20
  // and 24 bytes moves 24 bytes from offset 28 to 8 and zeroes 32-51.
  std::memmove(at, at + size, static_cast<size_t>(free - (at + size)));
  std::memset(free - size, 0, size);
  // Lowered last, since aclFirstFree above still needs the old count.
  --pAcl->AceCount;
  return TRUE;
}

BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  // The walk by aclFirstFree vouches for the sizes that aclAce then follows. The pointer handed
  // out leads into the ACL itself, so writing through it edits the ACL, and AddAce or DeleteAce
  // can shift what it points at.
  if (pAcl == nullptr || pAce == nullptr || dwAceIndex >= pAcl->AceCount || aclFirstFree(pAcl) == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  *pAce = const_cast<ACE_HEADER*>(aclAce(pAcl, dwAceIndex));
  return TRUE;
}

// In a full ACL the result is the address just past its end, so a caller must compare it with
// AclSize before writing there.
BOOL WINAPI FindFirstFreeAce(PACL pAcl, LPVOID* pAce) {
  if (pAcl == nullptr || pAce == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const BYTE* free = aclFirstFree(pAcl);
  if (free == nullptr) {
    *pAce = nullptr;
    return fail(ERROR_INVALID_ACL);
  }
  *pAce = const_cast<BYTE*>(free);
  return TRUE;
}

// Passes no flags, so the ACE applies to the object itself and is not inherited.
BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return addSimpleAce(pAcl, dwAceRevision, 0, {ACCESS_ALLOWED_ACE_TYPE, kInheritFlags, false}, AccessMask, nullptr,
                      nullptr, pSid);
}

BOOL WINAPI AddAccessAllowedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask, PSID pSid) {
  return addSimpleAce(pAcl, dwAceRevision, AceFlags, {ACCESS_ALLOWED_ACE_TYPE, kInheritFlags, false}, AccessMask,
                      nullptr, nullptr, pSid);
}

// The ACE is appended, and an access check lets earlier ACEs decide first. A deny meant to
// override an allow for the same right must therefore be added before it.
BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return addSimpleAce(pAcl, dwAceRevision, 0, {ACCESS_DENIED_ACE_TYPE, kInheritFlags, false}, AccessMask, nullptr,
                      nullptr, pSid);
}

BOOL WINAPI AddAccessDeniedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask, PSID pSid) {
  return addSimpleAce(pAcl, dwAceRevision, AceFlags, {ACCESS_DENIED_ACE_TYPE, kInheritFlags, false}, AccessMask,
                      nullptr, nullptr, pSid);
}

// The two BOOLs are the only source of flags here; with both FALSE the ACE is added with neither
// audit bit.
BOOL WINAPI AddAuditAccessAce(PACL pAcl, DWORD dwAceRevision, DWORD dwAccessMask, PSID pSid, BOOL bAuditSuccess,
                              BOOL bAuditFailure) {
  return addSimpleAce(pAcl, dwAceRevision, auditFlags(0, bAuditSuccess, bAuditFailure),
                      {SYSTEM_AUDIT_ACE_TYPE, kAuditFlags, false}, dwAccessMask, nullptr, nullptr, pSid);
}

BOOL WINAPI AddAuditAccessAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD dwAccessMask, PSID pSid,
                                BOOL bAuditSuccess, BOOL bAuditFailure) {
  // Tested before auditFlags narrows the value: a flag such as 0x100 would otherwise be cut off
  // and pass unnoticed.
  if (AceFlags & ~static_cast<DWORD>(kAuditFlags)) return fail(ERROR_INVALID_FLAGS);
  return addSimpleAce(pAcl, dwAceRevision, auditFlags(AceFlags, bAuditSuccess, bAuditFailure),
                      {SYSTEM_AUDIT_ACE_TYPE, kAuditFlags, false}, dwAccessMask, nullptr, nullptr, pSid);
}

// Either GUID may be null; it is then left out of the ACE and its presence flag stays clear.
// dwAceRevision must be ACL_REVISION_DS.
BOOL WINAPI AddAccessAllowedObjectAce(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                      GUID* ObjectTypeGuid, GUID* InheritedObjectTypeGuid, PSID pSid) {
  return addSimpleAce(pAcl, dwAceRevision, AceFlags, {ACCESS_ALLOWED_OBJECT_ACE_TYPE, kInheritFlags, true}, AccessMask,
                      ObjectTypeGuid, InheritedObjectTypeGuid, pSid);
}

BOOL WINAPI AddAccessDeniedObjectAce(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                     GUID* ObjectTypeGuid, GUID* InheritedObjectTypeGuid, PSID pSid) {
  return addSimpleAce(pAcl, dwAceRevision, AceFlags, {ACCESS_DENIED_OBJECT_ACE_TYPE, kInheritFlags, true}, AccessMask,
                      ObjectTypeGuid, InheritedObjectTypeGuid, pSid);
}

// Adds the specific rights for each generic bit set, then clears all four generic bits, so the
// result holds none even if the mapping did. With the file mapping, GENERIC_READ becomes
// FILE_GENERIC_READ. Other bits, MAXIMUM_ALLOWED among them, pass through; a null argument leaves
// everything unchanged.
VOID WINAPI MapGenericMask(PDWORD AccessMask, PGENERIC_MAPPING GenericMapping) {
  if (AccessMask == nullptr || GenericMapping == nullptr) return;
  DWORD m = *AccessMask;
  if (m & GENERIC_READ) m |= GenericMapping->GenericRead;
  if (m & GENERIC_WRITE) m |= GenericMapping->GenericWrite;
  if (m & GENERIC_EXECUTE) m |= GenericMapping->GenericExecute;
  if (m & GENERIC_ALL) m |= GenericMapping->GenericAll;
  *AccessMask = m & ~static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

} // extern "C"

// GetSecurityInfo and SetSecurityInfo: the security of the object behind a handle, through its
// kernel object's hooks.
#include "security/sdformat.h"
#include "security/accesscheck.h"

#include "core/kernel.h"

#include <aclapi.h>

#include <cstring>

using namespace winsim;
using namespace winsim::security;

namespace {

// Reads and writes the security of a kernel object through its handle. Both entry points resolve
// the handle, compare its granted access with the rights the request needs, and only then call the
// object's querySecurity or applySecurity. Reading parses the object's self-relative bytes,
// narrows them to the requested parts and hands out one LocalAlloc block that the returned
// pointers point into, so the caller releases just that block, with LocalFree. Writing wraps the
// caller's SIDs and ACLs in an absolute descriptor on the stack. This mask strips the PROTECTED_
// and UNPROTECTED_ bits, which name no part, from a query.
constexpr SECURITY_INFORMATION kParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

// GENERIC_ALL on the handle passes any request; otherwise every needed bit must be there. With
// READ_CONTROL granted and READ_CONTROL | ACCESS_SYSTEM_SECURITY needed, the masked value differs
// from need and the answer is false. A need of 0 passes.
bool handleGrants(HANDLE handle, DWORD need) {
  DWORD access = handleAccess(handle);
  if (access & GENERIC_ALL) return true;
  return (access & need) == need;
}

} // namespace

extern "C" {

DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                             PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                             PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  (void)ObjectType;
  // The parts handed out point into the block, so the block must be taken.
  if (ppSecurityDescriptor == nullptr) return ERROR_INVALID_PARAMETER;
  auto object = lookupHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  if (!handleGrants(handle, securityReadRights(SecurityInfo))) return ERROR_ACCESS_DENIED;
  std::vector<unsigned char> bytes;
  if (DWORD rc = object->querySecurity(SecurityInfo & kParts, bytes)) return rc;
  Descriptor d;
  if (DWORD rc = parseSelfRelative(bytes.data(), bytes.size(), d)) return rc;
  const std::vector<BYTE> out = buildSelfRelative(selectParts(d, SecurityInfo));
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, out.size()));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(block, out.data(), out.size());
  // Offsets count from the start of the block, and 0 means the part has no bytes. An absent DACL
  // and a NULL DACL therefore both come out as nullptr, and the caller has to look at
  // SE_DACL_PRESENT in the control word to tell them apart.
  const auto* rel = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(block);
  if (ppsidOwner)
    *ppsidOwner = (SecurityInfo & OWNER_SECURITY_INFORMATION) && rel->Owner ? block + rel->Owner : nullptr;
  if (ppsidGroup)
    *ppsidGroup = (SecurityInfo & GROUP_SECURITY_INFORMATION) && rel->Group ? block + rel->Group : nullptr;
  if (ppDacl) {
    *ppDacl =
        (SecurityInfo & DACL_SECURITY_INFORMATION) && rel->Dacl ? reinterpret_cast<PACL>(block + rel->Dacl) : nullptr;
  }
  if (ppSacl) {
    *ppSacl =
        (SecurityInfo & SACL_SECURITY_INFORMATION) && rel->Sacl ? reinterpret_cast<PACL>(block + rel->Sacl) : nullptr;
  }
  *ppSecurityDescriptor = block;
  return ERROR_SUCCESS;
}

DWORD WINAPI SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                             PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl) {
  (void)ObjectType;
  // A null owner or group is refused, but a null ACL passes because it asks for a NULL ACL. These
  // checks run before the handle lookup, so a bad SID is reported even when the handle is bad too.
  if (((SecurityInfo & OWNER_SECURITY_INFORMATION) && (psidOwner == nullptr || !sidIsValid(psidOwner))) ||
      ((SecurityInfo & GROUP_SECURITY_INFORMATION) && (psidGroup == nullptr || !sidIsValid(psidGroup))) ||
      ((SecurityInfo & DACL_SECURITY_INFORMATION) && pDacl != nullptr && !aclIsValid(pDacl)) ||
      ((SecurityInfo & SACL_SECURITY_INFORMATION) && pSacl != nullptr && !aclIsValid(pSacl))) {
    return ERROR_INVALID_PARAMETER;
  }
  auto object = lookupHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  if (!handleGrants(handle, securityWriteRights(SecurityInfo))) return ERROR_ACCESS_DENIED;
  // The absolute descriptor stores the caller's pointers, not copies, so it serves just for the
  // applySecurity call below.
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  if (SecurityInfo & OWNER_SECURITY_INFORMATION) SetSecurityDescriptorOwner(&sd, psidOwner, FALSE);
  if (SecurityInfo & GROUP_SECURITY_INFORMATION) SetSecurityDescriptorGroup(&sd, psidGroup, FALSE);
  if (SecurityInfo & DACL_SECURITY_INFORMATION) SetSecurityDescriptorDacl(&sd, TRUE, pDacl, FALSE);
  if (SecurityInfo & SACL_SECURITY_INFORMATION) SetSecurityDescriptorSacl(&sd, TRUE, pSacl, FALSE);
  // Without PROTECTED_ or UNPROTECTED_ the object keeps the protection it has.
  const bool keepDacl = (SecurityInfo & DACL_SECURITY_INFORMATION) &&
                        !(SecurityInfo & (PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION));
  const bool keepSacl = (SecurityInfo & SACL_SECURITY_INFORMATION) &&
                        !(SecurityInfo & (PROTECTED_SACL_SECURITY_INFORMATION | UNPROTECTED_SACL_SECURITY_INFORMATION));
  if (keepDacl || keepSacl) {
    std::vector<unsigned char> current;
    Descriptor stored;
    const SECURITY_INFORMATION which =
        (keepDacl ? DACL_SECURITY_INFORMATION : 0) | (keepSacl ? SACL_SECURITY_INFORMATION : 0);
    if (object->querySecurity(which, current) == NO_ERROR &&
        parseSelfRelative(current.data(), current.size(), stored) == NO_ERROR) {
      if (keepDacl) sd.Control |= stored.control & SE_DACL_PROTECTED;
      if (keepSacl) sd.Control |= stored.control & SE_SACL_PROTECTED;
    }
  }
  if (SecurityInfo & PROTECTED_DACL_SECURITY_INFORMATION) sd.Control |= SE_DACL_PROTECTED;
  // Nothing has to be cleared to remove protection: Control started at 0 and keepDacl was false,
  // so SE_DACL_PROTECTED is unset here unless PROTECTED_ was passed as well.
  if (SecurityInfo & UNPROTECTED_DACL_SECURITY_INFORMATION) sd.Control |= SE_DACL_AUTO_INHERIT_REQ;
  if (SecurityInfo & PROTECTED_SACL_SECURITY_INFORMATION) sd.Control |= SE_SACL_PROTECTED;
  if (SecurityInfo & UNPROTECTED_SACL_SECURITY_INFORMATION) sd.Control |= SE_SACL_AUTO_INHERIT_REQ;
  return object->applySecurity(SecurityInfo, &sd);
}

} // extern "C"

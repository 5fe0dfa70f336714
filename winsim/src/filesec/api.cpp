// The security of files and folders by name: GetNamedSecurityInfoW / SetNamedSecurityInfoW for
// SE_FILE_OBJECT and GetFileSecurityW / SetFileSecurityW.
#include <aclapi.h>

#include "accounts/sid.h"
#include "filesec/apply.h"
#include "filesec/descriptor.h"
#include "filesec/rights.h"
#include "security/accesscheck.h"
#include "files/fspath.h"

#include <cstring>

namespace winsim::filesec {

namespace {

// An existing file or folder named by a caller; NO_ERROR or the code the call fails with.
DWORD existingEntry(LPCWSTR name, files::HostPath& out) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  if (DWORD rc = files::resolvePath(name, out); rc != NO_ERROR) return rc;
  if (out.device) return ERROR_INVALID_FUNCTION;
  if (!out.exists) return out.trailingSeparator ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
  return NO_ERROR;
}

// Asks whether the current token holds the given rights on the entry. Zero rights succeed without
// a check, and the granted mask is dropped because callers need only the verdict.
DWORD checkAccess(const files::HostPath& entry, DWORD rights) {
  if (rights == 0) return NO_ERROR;
  DWORD granted = 0;
  return checkEntry(entry.host, entry.directory, rights, currentToken(), granted, false);
}

// The selected parts in a LocalAlloc block.
DWORD readParts(const files::HostPath& entry, SECURITY_INFORMATION info, std::vector<BYTE>& bytes) {
  // The descriptor may be the entry's own or one inherited from an ancestor; the caller cannot
  // tell which. It is cut down to the parts in info and flattened into one block with offsets, and
  // bytes changes only on success.
  security::Descriptor d;
  if (DWORD rc = effectiveDescriptor(entry.host, entry.directory, d); rc != NO_ERROR) return rc;
  bytes = security::buildSelfRelative(security::selectParts(d, info));
  return NO_ERROR;
}

} // namespace

} // namespace winsim::filesec

using namespace winsim;
using namespace winsim::filesec;

extern "C" {

// Arguments, name, access and reading are settled in that order, and the output pointers are
// written only once nothing can fail any more. Errors are the return value; this function does not
// set the last error itself.
DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                   PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  if (ObjectType != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  // The parts point into the returned block, which only the caller can free.
  if (ppSecurityDescriptor == nullptr) return ERROR_INVALID_PARAMETER;
  files::HostPath entry;
  if (DWORD rc = existingEntry(pObjectName, entry); rc != NO_ERROR) return rc;
  if (DWORD rc = checkAccess(entry, security::securityReadRights(SecurityInfo)); rc != NO_ERROR) return rc;
  std::vector<BYTE> bytes;
  if (DWORD rc = readParts(entry, SecurityInfo, bytes); rc != NO_ERROR) return rc;
  // LMEM_FIXED makes the returned handle a plain address. The block passes to the caller, who
  // releases it with LocalFree, after which the owner, group and ACL pointers are dead too.
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes.size()));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(block, bytes.data(), bytes.size());
  const auto* header = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(block);
  // Offsets count from the start of the block, and 0 marks a missing part: an owner offset of 20
  // gives block + 20, an offset of 0 gives null.
  auto part = [&](DWORD offset) -> void* { return offset != 0 ? block + offset : nullptr; };
  if (ppsidOwner != nullptr) *ppsidOwner = part(header->Owner);
  if (ppsidGroup != nullptr) *ppsidGroup = part(header->Group);
  // An absent DACL and a present but NULL one both come out as a null pointer; only
  // SE_DACL_PRESENT in the returned descriptor tells them apart.
  if (ppDacl != nullptr) {
    *ppDacl = (header->Control & SE_DACL_PRESENT) ? static_cast<PACL>(part(header->Dacl)) : nullptr;
  }
  if (ppSacl != nullptr) {
    *ppSacl = (header->Control & SE_SACL_PRESENT) ? static_cast<PACL>(part(header->Sacl)) : nullptr;
  }
  *ppSecurityDescriptor = block;
  return ERROR_SUCCESS;
}

// Builds the request from copies of the caller's SIDs and ACLs before the name is resolved, so a
// malformed argument fails without touching the entry. Pointers whose flag is not in SecurityInfo
// are ignored.
DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl) {
  if (ObjectType != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  security::Descriptor request;
  if (SecurityInfo & OWNER_SECURITY_INFORMATION) {
    if (psidOwner == nullptr) return ERROR_INVALID_PARAMETER;
    if (!sidIsValid(psidOwner)) return ERROR_INVALID_SID;
    request.owner = sidCopy(psidOwner);
  }
  if (SecurityInfo & GROUP_SECURITY_INFORMATION) {
    if (psidGroup == nullptr) return ERROR_INVALID_PARAMETER;
    if (!sidIsValid(psidGroup)) return ERROR_INVALID_SID;
    request.group = sidCopy(psidGroup);
  }
  if (SecurityInfo & DACL_SECURITY_INFORMATION) {
    if (pDacl != nullptr && !security::aclIsValid(pDacl)) return ERROR_INVALID_ACL;
    // With the DACL flag set, a null pDacl asks for a NULL DACL rather than for no change, so it
    // is passed on as nullopt.
    request.setDacl(pDacl != nullptr ? std::optional<security::AclBytes>(security::aclCopy(pDacl)) : std::nullopt);
    // Without this flag the bit stays clear, which is not yet the final word: applyParts restores
    // the entry's present protection unless the unprotected flag was given.
    if (SecurityInfo & PROTECTED_DACL_SECURITY_INFORMATION) request.control |= SE_DACL_PROTECTED;
  }
  if (SecurityInfo & SACL_SECURITY_INFORMATION) {
    if (pSacl != nullptr && !security::aclIsValid(pSacl)) return ERROR_INVALID_ACL;
    request.setSacl(pSacl != nullptr ? std::optional<security::AclBytes>(security::aclCopy(pSacl)) : std::nullopt);
    if (SecurityInfo & PROTECTED_SACL_SECURITY_INFORMATION) request.control |= SE_SACL_PROTECTED;
  }
  files::HostPath entry;
  if (DWORD rc = existingEntry(pObjectName, entry); rc != NO_ERROR) return rc;
  if (DWORD rc = checkAccess(entry, security::securityWriteRights(SecurityInfo)); rc != NO_ERROR) return rc;
  // The last argument turns on automatic inheritance: a DACL change is recombined with what the
  // parent gives and, on a folder, carried into the children.
  return applyParts(entry.host, entry.directory, SecurityInfo, request, true);
}

BOOL WINAPI GetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION RequestedInformation,
                             PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD nLength, LPDWORD lpnLengthNeeded) {
  files::HostPath entry;
  // The length pointer is required because the size is reported even when the buffer is too small.
  // Each later step runs only while rc is NO_ERROR, so the first failure is the one reported.
  DWORD rc = lpnLengthNeeded == nullptr ? ERROR_INVALID_PARAMETER : existingEntry(lpFileName, entry);
  if (rc == NO_ERROR) rc = checkAccess(entry, security::securityReadRights(RequestedInformation));
  std::vector<BYTE> bytes;
  if (rc == NO_ERROR) rc = readParts(entry, RequestedInformation, bytes);
  if (rc != NO_ERROR) {
    SetLastError(rc);
    return FALSE;
  }
  *lpnLengthNeeded = static_cast<DWORD>(bytes.size());
  // The needed size is already stored here, so a caller can pass a null buffer with length 0, read
  // the size, allocate and call again.
  if (nLength < bytes.size() || pSecurityDescriptor == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pSecurityDescriptor, bytes.data(), bytes.size());
  return TRUE;
}

BOOL WINAPI SetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION SecurityInformation,
                             PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  security::Descriptor request;
  files::HostPath entry;
  // The descriptor is parsed before the name is resolved, so when both are bad the caller sees the
  // descriptor's error.
  DWORD rc = pSecurityDescriptor == nullptr ? ERROR_INVALID_PARAMETER
                                            : security::parseDescriptor(pSecurityDescriptor, request);
  if (rc == NO_ERROR) rc = existingEntry(lpFileName, entry);
  if (rc == NO_ERROR) rc = checkAccess(entry, security::securityWriteRights(SecurityInformation));
  // Here inheritance is off: the parts are stored as given, and children with descriptors of their
  // own are not rewritten.
  if (rc == NO_ERROR) rc = applyParts(entry.host, entry.directory, SecurityInformation, request, false);
  if (rc != NO_ERROR) {
    SetLastError(rc);
    return FALSE;
  }
  return TRUE;
}

} // extern "C"

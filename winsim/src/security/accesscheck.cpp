// The access check: a token's rights on an object from its descriptor, and AccessCheck over it.
#include "security/accesscheck.h"

#include "security/acewalk.h"
#include "security/sdformat.h"

#include <cstring>

namespace winsim::security {

// Decides which rights a token gets on an object by walking the object's DACL in order, and tells
// which rights a security read or write needs. accessCheck maps generic bits, takes what
// privileges can give, then runs walkDacl for the token's user and groups and, when the token has
// restricting SIDs, once more for those, keeping the rights both passes give. Each pass sees the
// token through its own SidSet, which answers SID matches and ownership. AccessCheck vets the
// handle and arguments, then runs accessCheck on a snapshot of the token.
DWORD securityReadRights(SECURITY_INFORMATION info) {
  DWORD rights = 0;
  if (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
              LABEL_SECURITY_INFORMATION)) {
    rights |= READ_CONTROL;
  }
  if (info & SACL_SECURITY_INFORMATION) rights |= ACCESS_SYSTEM_SECURITY;
  return rights;
}

// Group and label are changed under WRITE_OWNER, like the owner; only the DACL needs WRITE_DAC.
// The needs add up: owner and DACL together give WRITE_OWNER | WRITE_DAC.
DWORD securityWriteRights(SECURITY_INFORMATION info) {
  DWORD rights = 0;
  if (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION)) {
    rights |= WRITE_OWNER;
  }
  if (info & DACL_SECURITY_INFORMATION) rights |= WRITE_DAC;
  if (info & SACL_SECURITY_INFORMATION) rights |= ACCESS_SYSTEM_SECURITY;
  return rights;
}

const GENERIC_MAPPING& fileGenericMapping() {
  static const GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  return mapping;
}

namespace {

// S-1-3-4. An ACE for it speaks to whoever owns the object, so the token need not list it.
const SidBytes& ownerRightsSid() {
  static const SidBytes sid = makeSid(3, {SECURITY_CREATOR_OWNER_RIGHTS_RID});
  return sid;
}

// MapGenericMask takes a non-const mapping, hence the copy.
DWORD mapped(DWORD mask, const GENERIC_MAPPING& mapping) {
  GENERIC_MAPPING copy = mapping;
  MapGenericMask(&mask, &copy);
  return mask;
}

bool sidEquals(const void* aceSidBytes, const SidBytes& sid) {
  const DWORD length = sidLength(aceSidBytes);
  // Lengths are compared first, so memcmp stays within `sid`.
  return length == sid.size() && std::memcmp(aceSidBytes, sid.data(), length) == 0;
}

// The SIDs one pass of the check looks at: the token's user and groups, or its restricting SIDs.
struct SidSet {
  const TokenData& token;
  bool restricted;
  // Filled in after construction, since the owner test itself goes through has().
  bool isOwner;

  // Allow ACEs count for the user and enabled groups; deny ACEs also for deny-only groups.
  bool matches(const void* sid, bool forDeny) const {
    if (sidEquals(sid, ownerRightsSid())) return isOwner;
    return holds(sid, forDeny);
  }
  // Whether the SID is the user or an enabled group (the owner test).
  bool has(const void* sid) const { return holds(sid, false); }

private:
  // A restricted pass knows only the restricting SIDs; a token's groups are distinct SIDs.
  bool holds(const void* sid, bool forDeny) const {
    if (restricted) {
      for (const auto& r : token.restrictedSids) {
        if (sidEquals(sid, r.sid)) return true;
      }
      return false;
    }
    if (sidEquals(sid, token.user)) return true;
    for (const auto& g : token.groups) {
      if (!sidEquals(sid, g.sid)) continue;
      // A deny-only group can take rights away but not give them. A group with neither attribute
      // falls through and ends as no match.
      if (g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) return forDeny;
      if (g.attributes & SE_GROUP_ENABLED) return true;
    }
    return false;
  }
};

// One pass of the DACL walk. `wanted` is what is still to be decided (explicit bits); with
// `maximum` every right the DACL allows is collected. Returns the rights granted in this pass, or
// nothing (denied) through `denied`.
DWORD walkDacl(const DescriptorView& d, const SidSet& sids, DWORD wanted, bool maximum, DWORD preGranted,
               const GENERIC_MAPPING& mapping, bool& denied) {
  denied = false;
  // Without a DACL the whole request is given back. An ACL with no ACEs goes on to the walk
  // instead, where only privileges and the owner's implicit rights can grant anything.
  if (!(d.control & SE_DACL_PRESENT) || d.dacl == nullptr) {
    return maximum ? (mapping.GenericAll | wanted | preGranted) & ~static_cast<DWORD>(ACCESS_SYSTEM_SECURITY)
                   : wanted | preGranted;
  }
  const ACL* acl = d.dacl;
  bool ownerRightsPresent = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    const ACE_HEADER* ace = aclAce(acl, i);
    // Searched for over the whole DACL before the walk, as one such ACE at any position removes
    // the owner's implicit rights. Unknown types must be ruled out first: their SID offset is 0,
    // so aceSid would point at the ACE header.
    if (!(ace->AceFlags & INHERIT_ONLY_ACE) && isKnownAceType(ace->AceType) &&
        sidEquals(aceSid(ace), ownerRightsSid())) {
      ownerRightsPresent = true;
    }
  }
  DWORD granted = preGranted;
  DWORD deniedBits = 0;
  // Granted ahead of the walk, so no deny ACE can take these from the owner.
  if (sids.isOwner && !ownerRightsPresent) granted |= READ_CONTROL | WRITE_DAC;
  DWORD remaining = wanted & ~granted;
  // For an exact request the first matching ACE to name a bit settles it, and the walk stops once
  // nothing is open. With 0x3 wanted, an allow of 0x1 leaves 0x2; a later deny of 0x1 changes
  // nothing, while a deny of 0x2 fails the whole pass.
  for (DWORD i = 0; i < acl->AceCount && (maximum || remaining != 0); ++i) {
    const ACE_HEADER* ace = aclAce(acl, i);
    if (ace->AceFlags & INHERIT_ONLY_ACE) continue;
    bool allow;
    switch (ace->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
        allow = true;
        break;
      case ACCESS_DENIED_ACE_TYPE:
        allow = false;
        break;
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE: {
        // Without an object type list only the ACEs for the whole object apply.
        DWORD objectFlags;
        // The object flags follow the 4-byte header and the 4-byte mask.
        std::memcpy(&objectFlags, reinterpret_cast<const BYTE*>(ace) + 8, 4);
        if (objectFlags & ACE_OBJECT_TYPE_PRESENT) continue;
        allow = ace->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE;
        break;
      }
      // Other types, audit and callback ACEs among them, neither grant nor deny.
      default:
        continue;
    }
    if (!sids.matches(aceSid(ace), !allow)) continue;
    const DWORD mask = mapped(aceMask(ace), mapping);
    // Order counts here too: deny 0x2 before allow 0x3 yields 0x1, while allow 0x3 before deny 0x2
    // yields 0x3.
    if (maximum) {
      if (allow)
        granted |= mask & ~deniedBits;
      else
        deniedBits |= mask & ~granted;
      continue;
    }
    if (allow) {
      granted |= mask & remaining;
      remaining &= ~mask;
    } else if (mask & remaining) {
      denied = true;
      return 0;
    }
  }
  // Bits that no ACE allowed count as denied.
  if (!maximum && remaining != 0) {
    denied = true;
    return 0;
  }
  return granted;
}

} // namespace

DWORD accessCheck(const void* descriptor, const TokenData& token, DWORD desired, const GENERIC_MAPPING& mapping,
                  DWORD& granted, std::vector<LUID_AND_ATTRIBUTES>* privilegesUsed) {
  granted = 0;
  DescriptorView d;
  if (viewDescriptor(descriptor, d) != NO_ERROR) return ERROR_INVALID_SECURITY_DESCR;
  desired = mapped(desired, mapping);
  const bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
  // MAXIMUM_ALLOWED is a request, not a right; left in `wanted`, it would be looked for among the
  // granted rights at the end.
  DWORD wanted = desired & ~static_cast<DWORD>(MAXIMUM_ALLOWED);

  DWORD preGranted = 0;
  // Records the privilege at once, so `privilegesUsed` can gain entries even when the check later
  // denies.
  auto usePrivilege = [&](const wchar_t* name) {
    LUID luid{};
    if (!privilegeLuid(name, luid) || !token.holdsPrivilege(luid, true)) return false;
    if (privilegesUsed) privilegesUsed->push_back({luid, SE_PRIVILEGE_USED_FOR_ACCESS});
    return true;
  };
  if (wanted & ACCESS_SYSTEM_SECURITY) {
    // Without this privilege the check ends here, whatever the DACL says.
    if (!usePrivilege(SE_SECURITY_NAME)) return ERROR_PRIVILEGE_NOT_HELD;
    preGranted |= ACCESS_SYSTEM_SECURITY;
  }
  // Optional, unlike the privilege above: without it an ACE may still allow WRITE_OWNER.
  if ((wanted & WRITE_OWNER) && usePrivilege(SE_TAKE_OWNERSHIP_NAME)) preGranted |= WRITE_OWNER;
  if (!maximum && wanted == 0) return ERROR_ACCESS_DENIED;

  DWORD result = 0;
  // preGranted enters both passes, so intersecting them keeps what privileges gave. Ownership is
  // tested anew in each: in the second, the owner must be among the restricting SIDs.
  for (int pass = 0; pass < (token.restrictedSids.empty() ? 1 : 2); ++pass) {
    SidSet sids{token, pass == 1, false};
    sids.isOwner = d.owner != nullptr && sids.has(d.owner);
    bool denied = false;
    const DWORD passGranted = walkDacl(d, sids, wanted, maximum, preGranted, mapping, denied);
    if (denied) return ERROR_ACCESS_DENIED;
    result = pass == 0 ? passGranted : (result & passGranted);
  }
  // In a maximum walk a missing explicit bit is not a denial, so it is caught here:
  // MAXIMUM_ALLOWED | WRITE_DAC fails for a non-owner whom the DACL allows only to read.
  if ((result & wanted) != wanted || result == 0) return ERROR_ACCESS_DENIED;
  // An exact request gets exactly its bits: an owner asking for READ_CONTROL is not also handed
  // the implicit WRITE_DAC.
  granted = maximum ? result : wanted;
  return NO_ERROR;
}

} // namespace winsim::security

using namespace winsim;
using namespace winsim::security;

extern "C" {

BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR pSecurityDescriptor, HANDLE ClientToken, DWORD DesiredAccess,
                        PGENERIC_MAPPING GenericMapping, PPRIVILEGE_SET PrivilegeSet, LPDWORD PrivilegeSetLength,
                        LPDWORD GrantedAccess, LPBOOL AccessStatus) {
  auto token = lookupHandleAs<Token>(ClientToken);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((handleAccess(ClientToken) & TOKEN_QUERY) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const TokenData data = token->snapshot();
  if (data.type != TokenImpersonation) {
    SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
    return FALSE;
  }
  if (data.level < SecurityIdentification) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  // accessCheck would map generic bits itself, but this call requires them mapped beforehand.
  if (DesiredAccess & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) {
    SetLastError(ERROR_GENERIC_NOT_MAPPED);
    return FALSE;
  }
  if (GenericMapping == nullptr || PrivilegeSetLength == nullptr || GrantedAccess == nullptr ||
      AccessStatus == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DescriptorView d;
  // Stricter than accessCheck, which works without an owner and does not look at the group.
  if (viewDescriptor(pSecurityDescriptor, d) != NO_ERROR || d.owner == nullptr || d.group == nullptr) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  std::vector<LUID_AND_ATTRIBUTES> used;
  DWORD granted = 0;
  const DWORD rc = accessCheck(pSecurityDescriptor, data, DesiredAccess, *GenericMapping, granted, &used);
  // Room for one entry at least, as a PRIVILEGE_SET declares.
  const DWORD required = static_cast<DWORD>(sizeof(PRIVILEGE_SET) +
                                            (used.size() > 1 ? (used.size() - 1) : 0) * sizeof(LUID_AND_ATTRIBUTES));
  // Asks for 20 bytes for up to one privilege and 32 for two. On this failure GrantedAccess and
  // AccessStatus are left unwritten.
  if (*PrivilegeSetLength < required || PrivilegeSet == nullptr) {
    *PrivilegeSetLength = required;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // A denied check reports no privileges, though `used` may hold some.
  PrivilegeSet->PrivilegeCount = rc == NO_ERROR ? static_cast<DWORD>(used.size()) : 0;
  PrivilegeSet->Control = 0;
  LUID_AND_ATTRIBUTES* entries = PrivilegeSet->Privilege;
  for (size_t i = 0; rc == NO_ERROR && i < used.size(); ++i) entries[i] = used[i];
  *GrantedAccess = granted;
  *AccessStatus = rc == NO_ERROR ? TRUE : FALSE;
  // A denial is still a completed call: it returns TRUE, with the verdict in AccessStatus and the
  // reason as the last error.
  SetLastError(rc);
  return TRUE;
}

} // extern "C"

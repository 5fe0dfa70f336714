// ACLs from explicit-access entries (SetEntriesInAclW) and back, and the trustee builders.
#include "security/acewalk.h"
#include "security/sdformat.h"

#include "accounts/resolve.h"
#include "accounts/sid.h"
#include "tokens/token.h"

#include <aclapi.h>

#include <cstring>
#include <string>
#include <vector>

using namespace winsim;
using namespace winsim::security;

namespace {

// One ACE while the lists are being edited. If raw is empty, the ACE is rebuilt from type, flags,
// mask and sid; otherwise raw is written out and edits to the other fields would have no effect.
// The brace initialisers below depend on this field order.
struct Entry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  SidBytes sid;
  std::vector<BYTE> raw; // an ACE of the old ACL kept as it is (object ACEs, other types)
};

// Builds the 8-byte head, a 4-byte header and a 4-byte mask, followed by the SID. A 16-byte SID
// gives an AceSize of 24.
std::vector<BYTE> aceBytes(const Entry& e) {
  if (!e.raw.empty()) return e.raw;
  std::vector<BYTE> ace(8, 0);
  ace.insert(ace.end(), e.sid.begin(), e.sid.end());
  // Taken after the insert, since growing the vector may move its storage and leave an earlier
  // pointer dangling.
  auto* header = reinterpret_cast<ACE_HEADER*>(ace.data());
  header->AceType = e.type;
  header->AceFlags = e.flags;
  header->AceSize = static_cast<WORD>(ace.size());
  setAceMask(header, e.mask);
  return ace;
}

// Turns a trustee into a SID, writing sid just on success. Trustees given as SID or name are
// supported; other forms and multiple trustees are refused.
DWORD trusteeSid(const TRUSTEE_W& trustee, SidBytes& sid) {
  if (trustee.pMultipleTrustee != nullptr || trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE) {
    return ERROR_INVALID_PARAMETER;
  }
  switch (trustee.TrusteeForm) {
    case TRUSTEE_IS_SID:
      // In this form ptstrName carries a SID pointer and not text, so it must not be read as a
      // string.
      if (trustee.ptstrName == nullptr || !sidIsValid(trustee.ptstrName)) return ERROR_INVALID_SID;
      sid = sidCopy(trustee.ptstrName);
      return NO_ERROR;
    case TRUSTEE_IS_NAME: {
      if (trustee.ptstrName == nullptr) return ERROR_INVALID_PARAMETER;
      const std::wstring name = trustee.ptstrName;
      // This exact, case-sensitive name is not looked up as an account; it stands for the user in
      // the effective token's snapshot.
      if (name == L"CURRENT_USER") {
        sid = effectiveToken()->snapshot().user;
        return NO_ERROR;
      }
      auto account = resolveName(name);
      if (!account) return ERROR_NONE_MAPPED;
      sid = account->sid;
      return NO_ERROR;
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Object denials count too, so they are filed with the plain ones and stay ahead of the old allow
// ACEs.
bool isDenyType(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE;
}

// Calls pred once per entry, in order, and keeps the order of what remains. Unlike std::remove_if,
// it lets pred modify an entry that it then keeps, which the grant and deny case relies on to
// strip rights.
template <class Pred>
void removeIf(std::vector<Entry>& list, Pred pred) {
  std::vector<Entry> kept;
  for (auto& e : list) {
    if (!pred(e)) kept.push_back(std::move(e));
  }
  list.swap(kept);
}

} // namespace

extern "C" {

// Sorts the old ACL into lists, applies the entries to them one by one, and writes the lists out
// as a new ACL. Later entries see the effect of earlier ones. Errors are returned rather than set
// as the last error, and OldAcl is not changed.
DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries, PACL OldAcl,
                              PACL* NewAcl) {
  if (NewAcl == nullptr || (cCountOfExplicitEntries > 0 && pListOfExplicitEntries == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (OldAcl != nullptr && !aclIsValid(OldAcl)) return ERROR_INVALID_ACL;
  *NewAcl = nullptr;
  // Nothing to build from gives success with a null ACL. An old ACL that merely has no ACEs goes
  // on and produces a new empty ACL instead.
  if (cCountOfExplicitEntries == 0 && OldAcl == nullptr) return ERROR_SUCCESS;

  // The old ACL's explicit deny ACEs, its other explicit ACEs and its inherited ACEs, each in
  // their order; new deny ACEs go in front of all, new allow ACEs just before the old allow ACEs.
  std::vector<Entry> newDeny, oldDeny, newOther, oldOther, inherited;
  BYTE revision = ACL_REVISION;
  if (OldAcl != nullptr) {
    revision = OldAcl->AclRevision;
    for (DWORD i = 0; i < OldAcl->AceCount; ++i) {
      const ACE_HEADER* ace = aclAce(OldAcl, i);
      Entry e{ace->AceType, ace->AceFlags, 0, {}, {}};
      // Types 0 to 3 share the header, mask and SID layout and can be edited by field. Higher
      // types may carry further data, so their bytes are kept whole.
      if (ace->AceType <= SYSTEM_ALARM_ACE_TYPE) {
        e.mask = aceMask(ace);
        e.sid = sidCopy(aceSid(ace));
      } else {
        const BYTE* p = reinterpret_cast<const BYTE*>(ace);
        e.raw.assign(p, p + ace->AceSize);
        if (isKnownAceType(ace->AceType)) e.sid = sidCopy(aceSid(ace));
      }
      // Tested before the deny type, so an inherited denial stays among the inherited ACEs. No
      // mode below edits that list.
      if (ace->AceFlags & INHERITED_ACE)
        inherited.push_back(std::move(e));
      else if (isDenyType(ace->AceType))
        oldDeny.push_back(std::move(e));
      else
        oldOther.push_back(std::move(e));
    }
  }

  for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
    const EXPLICIT_ACCESS_W& ea = pListOfExplicitEntries[i];
    // Read as the integer the caller stored: a value outside the enumeration is refused below,
    // and loading it as the enumeration type would already be undefined.
    int mode = 0;
    static_assert(sizeof mode == sizeof ea.grfAccessMode);
    std::memcpy(&mode, &ea.grfAccessMode, sizeof mode);
    // Skipped before the trustee is looked at, so an unused entry may hold an unusable trustee
    // without failing the call.
    if (mode == NOT_USED_ACCESS) continue;
    SidBytes sid;
    // A bad entry ends the whole call. Nothing has been allocated for the caller yet, and NewAcl
    // is already null.
    if (DWORD rc = trusteeSid(ea.Trustee, sid)) return rc;
    // Keeps the four inheritance flags and drops other bits, so a caller cannot mark a new ACE as
    // inherited through this field.
    const BYTE flags = static_cast<BYTE>(
        ea.grfInheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE));
    // The predicate holds sid by reference, so it must not be used beyond this pass of the loop.
    // It matches type and trustee and ignores the inheritance flags.
    auto explicitOf = [&](BYTE type) {
      return [&sid, type](const Entry& e) { return e.type == type && e.sid == sid; };
    };
    switch (mode) {
      case GRANT_ACCESS:
      case DENY_ACCESS: {
        // The new ACE takes in the rights of the trustee's ACE of its kind and inheritance, which it
        // replaces, and the rights it gives are taken out of the trustee's ACEs of the other kind.
        const bool grant = mode == GRANT_ACCESS;
        const BYTE same = grant ? ACCESS_ALLOWED_ACE_TYPE : ACCESS_DENIED_ACE_TYPE;
        const BYTE other = grant ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE;
        ACCESS_MASK mask = ea.grfAccessPermissions;
        // Suppose the trustee has a denial of 0x3 and an allow ACE of 0x1 with the same flags, and
        // 0x2 is granted. The denial shrinks to 0x1, the old allow ACE is absorbed and removed,
        // and the new allow ACE carries 0x3.
        for (auto* list : {&newDeny, &oldDeny, &newOther, &oldOther}) {
          removeIf(*list, [&](Entry& e) {
            // ACEs kept as raw bytes are passed over, because a changed mask would not reach their
            // output.
            if (!e.raw.empty() || e.sid != sid) return false;
            if (e.type == same && e.flags == flags) {
              mask |= e.mask;
              return true;
            }
            if (e.type == other) {
              // Just the rights asked for in this entry are taken away, not those gathered in
              // mask, and here the inheritance flags do not matter. An ACE left with no rights is
              // removed.
              e.mask &= ~ea.grfAccessPermissions;
              return e.mask == 0;
            }
            return false;
          });
        }
        (grant ? newOther : newDeny).push_back({same, flags, mask, sid, {}});
        break;
      }
      // Discards the trustee's plain allow and deny ACEs, whatever their inheritance flags, so the
      // new ACE states its rights afresh. Audit and object ACEs stay.
      case SET_ACCESS: {
        auto ofTrustee = [&sid](const Entry& e) {
          return e.sid == sid && (e.type == ACCESS_ALLOWED_ACE_TYPE || e.type == ACCESS_DENIED_ACE_TYPE);
        };
        removeIf(newDeny, ofTrustee);
        removeIf(oldDeny, ofTrustee);
        removeIf(newOther, ofTrustee);
        removeIf(oldOther, ofTrustee);
        newOther.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, ea.grfAccessPermissions, sid, {}});
        break;
      }
      // Removes the trustee's allow and audit ACEs and leaves denials in place. The deny lists are
      // not searched, and the entry's permissions and inheritance play no part.
      case REVOKE_ACCESS:
        removeIf(newOther, explicitOf(ACCESS_ALLOWED_ACE_TYPE));
        removeIf(oldOther, explicitOf(ACCESS_ALLOWED_ACE_TYPE));
        removeIf(newOther, explicitOf(SYSTEM_AUDIT_ACE_TYPE));
        removeIf(oldOther, explicitOf(SYSTEM_AUDIT_ACE_TYPE));
        break;
      // Audit entries are appended without merging, so asking for success and failure for one
      // trustee yields two ACEs.
      case SET_AUDIT_SUCCESS:
      case SET_AUDIT_FAILURE:
        newOther.push_back(
            {SYSTEM_AUDIT_ACE_TYPE,
             static_cast<BYTE>(
                 flags | (mode == SET_AUDIT_SUCCESS ? SUCCESSFUL_ACCESS_ACE_FLAG : FAILED_ACCESS_ACE_FLAG)),
             ea.grfAccessPermissions,
             sid,
             {}});
        break;
      default:
        return ERROR_INVALID_PARAMETER;
    }
  }

  std::vector<BYTE> aces;
  WORD count = 0;
  for (const auto* list : {&newDeny, &oldDeny, &newOther, &oldOther, &inherited}) {
    for (const auto& e : *list) {
      const std::vector<BYTE> ace = aceBytes(e);
      aces.insert(aces.end(), ace.begin(), ace.end());
      ++count;
    }
  }
  // AclSize is a WORD, so a larger ACL could not state its own size. Passing this test also shows
  // that count has not wrapped, as 65536 ACEs would take far more bytes than this.
  if (sizeof(ACL) + aces.size() > 0xFFFF) return ERROR_INVALID_PARAMETER;
  const DWORD size = static_cast<DWORD>(sizeof(ACL) + aces.size());
  // The block belongs to the caller, who releases it with LocalFree. This is the last step that
  // can fail, so no error path has to free it.
  auto* acl = static_cast<PACL>(LocalAlloc(LMEM_FIXED, size));
  if (acl == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  acl->AclRevision = revision;
  acl->Sbz1 = 0;
  acl->AclSize = static_cast<WORD>(size);
  acl->AceCount = count;
  acl->Sbz2 = 0;
  std::memcpy(reinterpret_cast<BYTE*>(acl) + sizeof(ACL), aces.data(), aces.size());
  *NewAcl = acl;
  return ERROR_SUCCESS;
}

// Works in two passes: the first picks the ACEs and adds up their SID lengths, the second fills a
// single block of exactly that size. Inherited ACEs are left out.
DWORD WINAPI GetExplicitEntriesFromAclW(PACL pacl, PULONG pcCountOfExplicitEntries,
                                        PEXPLICIT_ACCESS_W* pListOfExplicitEntries) {
  if (pacl == nullptr || pcCountOfExplicitEntries == nullptr || pListOfExplicitEntries == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!aclIsValid(pacl)) return ERROR_INVALID_ACL;
  std::vector<const ACE_HEADER*> chosen;
  size_t sidBytes = 0;
  for (DWORD i = 0; i < pacl->AceCount; ++i) {
    const ACE_HEADER* ace = aclAce(pacl, i);
    // Types 0 to 2 are allow, deny and audit, the ones that an access mode is chosen for below.
    // Object and callback ACEs have higher numbers and are skipped.
    if ((ace->AceFlags & INHERITED_ACE) || ace->AceType > SYSTEM_AUDIT_ACE_TYPE) continue;
    chosen.push_back(ace);
    sidBytes += sidLength(aceSid(ace));
  }
  *pcCountOfExplicitEntries = static_cast<ULONG>(chosen.size());
  *pListOfExplicitEntries = nullptr;
  // No matching ACE counts as success, with a count of 0 and a null list, so there is nothing to
  // free.
  if (chosen.empty()) return ERROR_SUCCESS;
  // One block: the entries, then the SIDs their trustees point at.
  const size_t head = chosen.size() * sizeof(EXPLICIT_ACCESS_W);
  // A single LocalFree releases entries and SIDs together. In a 64-bit build two entries take 96
  // bytes, so SIDs of 12 and 16 bytes start at 96 and 108 and the block is 124 bytes long.
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, head + sidBytes));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  auto* entries = reinterpret_cast<EXPLICIT_ACCESS_W*>(block);
  BYTE* sidAt = block + head;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const ACE_HEADER* ace = chosen[i];
    EXPLICIT_ACCESS_W& e = entries[i];
    e.grfAccessPermissions = aceMask(ace);
    switch (ace->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
        e.grfAccessMode = GRANT_ACCESS;
        break;
      case ACCESS_DENIED_ACE_TYPE:
        e.grfAccessMode = DENY_ACCESS;
        break;
      // Audit ACEs alone get here, because the first pass let through no type above them.
      default:
        e.grfAccessMode = (ace->AceFlags & FAILED_ACCESS_ACE_FLAG) ? SET_AUDIT_FAILURE : SET_AUDIT_SUCCESS;
        break;
    }
    // The success and failure audit flags are masked off, as grfAccessMode already expresses them.
    e.grfInheritance =
        ace->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE);
    e.Trustee.pMultipleTrustee = nullptr;
    e.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    const DWORD length = sidLength(aceSid(ace));
    std::memcpy(sidAt, aceSid(ace), length);
    // Points into the same block, so a trustee taken from the list is good until the list is
    // freed.
    e.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sidAt);
    sidAt += length;
  }
  *pListOfExplicitEntries = entries;
  return ERROR_SUCCESS;
}

// Stores the SID pointer in the name field and marks the form so that readers such as trusteeSid
// know to treat it as a SID. The SID is neither copied nor checked and must outlive the trustee.
VOID WINAPI BuildTrusteeWithSidW(PTRUSTEE_W pTrustee, PSID pSid) {
  if (pTrustee == nullptr) return;
  pTrustee->pMultipleTrustee = nullptr;
  pTrustee->MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  pTrustee->TrusteeForm = TRUSTEE_IS_SID;
  pTrustee->TrusteeType = TRUSTEE_IS_UNKNOWN;
  pTrustee->ptstrName = static_cast<LPWSTR>(pSid);
}

// Keeps the pointer to the name. No lookup happens here, so an unknown name shows up later, when
// SetEntriesInAclW resolves the trustee.
VOID WINAPI BuildTrusteeWithNameW(PTRUSTEE_W pTrustee, LPWSTR pName) {
  if (pTrustee == nullptr) return;
  pTrustee->pMultipleTrustee = nullptr;
  pTrustee->MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  pTrustee->TrusteeForm = TRUSTEE_IS_NAME;
  pTrustee->TrusteeType = TRUSTEE_IS_UNKNOWN;
  pTrustee->ptstrName = pName;
}

// Fills in the entry without checking the values. SetEntriesInAclW later refuses an unknown mode
// and drops unsupported inheritance bits. The name must stay alive until then.
VOID WINAPI BuildExplicitAccessWithNameW(PEXPLICIT_ACCESS_W pExplicitAccess, LPWSTR pTrusteeName,
                                         DWORD AccessPermissions, ACCESS_MODE AccessMode, DWORD Inheritance) {
  if (pExplicitAccess == nullptr) return;
  pExplicitAccess->grfAccessPermissions = AccessPermissions;
  pExplicitAccess->grfAccessMode = AccessMode;
  pExplicitAccess->grfInheritance = Inheritance;
  BuildTrusteeWithNameW(&pExplicitAccess->Trustee, pTrusteeName);
}

} // extern "C"

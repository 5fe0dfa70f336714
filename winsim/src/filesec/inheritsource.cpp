// GetInheritanceSourceW for files and folders: for each inherited ACE, the nearest ancestor that
// holds it as its own, found by walking up the folders and matching the ACE the way it was passed
// down (same type and rights, CREATOR OWNER / GROUP standing for the object's owner / group).
#include <aclapi.h>

#include "accounts/sid.h"
#include "filesec/descriptor.h"
#include "filesec/rights.h"
#include "files/fspath.h"

#include <cstring>
#include <string>
#include <vector>

namespace winsim::filesec {

namespace {

// One ACE copied out of its ACL, so that matching needs no pointer into the descriptor it came
// from.
struct AceView {
  BYTE type = 0;
  BYTE flags = 0;
  DWORD mask = 0;
  SidBytes sid;
};

// These types share one layout: header, mask, then the SID right behind it. Only for them may
// acesOf read a SID at that place.
bool isPlainAceType(BYTE type) {
  return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE || type == SYSTEM_AUDIT_ACE_TYPE ||
         type == SYSTEM_ALARM_ACE_TYPE || type == SYSTEM_MANDATORY_LABEL_ACE_TYPE;
}

// The ACEs of an ACL; object ACEs keep their type and rights with an empty SID (they never match
// a file's ACE).
std::vector<AceView> acesOf(const void* acl) {
  // Nothing here checks bounds: AceCount and each AceSize are taken as they are. The caller's ACL
  // therefore goes through aclIsValid before it gets here.
  std::vector<AceView> aces;
  const auto* header = static_cast<const ACL*>(acl);
  const BYTE* at = static_cast<const BYTE*>(acl) + sizeof(ACL);
  for (WORD i = 0; i < header->AceCount; ++i) {
    const auto* ace = reinterpret_cast<const ACE_HEADER*>(at);
    AceView v;
    v.type = ace->AceType;
    v.flags = ace->AceFlags;
    // The mask directly follows the ACE header in every type handled here, object ACEs included.
    std::memcpy(&v.mask, at + sizeof(ACE_HEADER), sizeof(DWORD));
    if (isPlainAceType(ace->AceType)) v.sid = sidCopy(at + sizeof(ACE_HEADER) + sizeof(DWORD));
    aces.push_back(std::move(v));
    at += ace->AceSize;
  }
  return aces;
}

// Turns generic bits into the specific rights they stand for, so that an ACE written with
// GENERIC_READ on a folder compares equal to the child's ACE that holds the mapped rights.
DWORD mapMask(DWORD mask, const GENERIC_MAPPING& m) {
  DWORD result = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & GENERIC_READ) result |= m.GenericRead;
  if (mask & GENERIC_WRITE) result |= m.GenericWrite;
  if (mask & GENERIC_EXECUTE) result |= m.GenericExecute;
  if (mask & GENERIC_ALL) result |= m.GenericAll;
  return result;
}

// S-1-3-0, the placeholder that inheritance replaces with the new object's owner.
const SidBytes& creatorOwner() {
  static const SidBytes sid = makeSid(3, {0});
  return sid;
}
const SidBytes& creatorGroup() {
  static const SidBytes sid = makeSid(3, {1});
  return sid;
}

// Whether the ancestor's ACE, `level` folders up, is what became the object's ACE.
bool passedDown(const AceView& up, const AceView& ace, int level, const security::Descriptor& object,
                const GENERIC_MAPPING& mapping) {
  // A type never changes on the way down, so a deny ACE cannot be the source of an allow ACE.
  if (up.type != ace.type) return false;
  // With neither inherit flag the ACE applies to the ancestor alone and reaches no child.
  if ((up.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) == 0) return false;
  // Such an ACE stops at direct children: it can explain an ACE at level 1, but not one at level 2
  // or above.
  if (level > 1 && (up.flags & NO_PROPAGATE_INHERIT_ACE) != 0) return false;
  if (mapMask(up.mask, mapping) != mapMask(ace.mask, mapping)) return false;
  // The direct comparison comes first because a subfolder can also carry CREATOR OWNER itself,
  // unreplaced, to pass it on.
  if (up.sid == ace.sid) return true;
  // The owner is compared as it is now. An object without an owner matches nothing here.
  if (up.sid == creatorOwner()) return object.owner && ace.sid == *object.owner;
  if (up.sid == creatorGroup()) return object.group && ace.sid == *object.group;
  return false;
}

// The ancestors' names, as the caller wrote the path: each ends with its separator.
std::vector<std::wstring> ancestorNames(const std::wstring& full, bool longForm) {
  std::vector<std::wstring> names;
  // Trailing separators are dropped so that the first cut removes the entry's own name; the size
  // limit keeps the one in C:\.
  std::wstring path = full;
  while (!path.empty() && path.back() == L'\\' && path.size() > 3) path.pop_back();
  for (std::size_t cut = path.rfind(L'\\'); cut != std::wstring::npos && cut >= 2; cut = path.rfind(L'\\', cut - 1)) {
    names.push_back((longForm ? L"\\\\?\\" : L"") + path.substr(0, cut + 1));
    if (cut == 2) break;
  }
  return names;
}

} // namespace

} // namespace winsim::filesec

using namespace winsim;
using namespace winsim::filesec;

extern "C" {

// Explicit ACEs get gap 0 and no name, inherited ones the number of levels up to their source, and
// inherited ones without a findable source -1. Results are collected locally, so a failing call
// leaves the caller's array as it was.
DWORD WINAPI GetInheritanceSourceW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   BOOL Container, GUID** pObjectClassGuids, DWORD GuidCount, PACL pAcl,
                                   PFN_OBJECT_MGR_FUNCTS pfnArray, PGENERIC_MAPPING pGenericMapping,
                                   PINHERITED_FROMW pInheritArray) {
  (void)pObjectClassGuids;
  (void)GuidCount;
  (void)pfnArray;
  if (ObjectType != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  // When both kinds of information are asked for, the SACL wins and the DACL is not looked at.
  const bool sacl = (SecurityInfo & SACL_SECURITY_INFORMATION) != 0;
  if (!sacl && (SecurityInfo & DACL_SECURITY_INFORMATION) == 0) return ERROR_INVALID_PARAMETER;
  if (pObjectName == nullptr || pAcl == nullptr || pGenericMapping == nullptr || pInheritArray == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!security::aclIsValid(pAcl)) return ERROR_INVALID_ACL;
  files::HostPath entry;
  if (DWORD rc = files::resolvePath(pObjectName, entry); rc != NO_ERROR) return rc;
  if (!entry.exists) return ERROR_FILE_NOT_FOUND;

  const TokenData token = currentToken();
  // Reading a SACL takes ACCESS_SYSTEM_SECURITY; a DACL needs only READ_CONTROL. The right is
  // asked of each ancestor that is read.
  const DWORD readRight = sacl ? ACCESS_SYSTEM_SECURITY : READ_CONTROL;
  security::Descriptor object;
  // Needed for its owner and group, which passedDown puts in place of the CREATOR SIDs. The ACEs
  // to explain come from pAcl, not from here.
  if (DWORD rc = effectiveDescriptor(entry.host, Container != FALSE, object); rc != NO_ERROR) return rc;

  // The ancestors' ACL entries, read once each, nearest first, as far up as an ACE needs.
  std::vector<std::string> hosts;
  // hosts[0] is the direct parent and the drive root comes last, where hostParent returns an empty
  // string. For a drive root itself the list is empty.
  for (std::string h = hostParent(entry.host); !h.empty(); h = hostParent(h)) hosts.push_back(h);
  std::vector<std::vector<AceView>> ancestors;
  // Null with rc set is a failure; null with NO_ERROR means the level lies above the drive root.
  // The pointer holds only until the next call, since a push_back may move the lists.
  auto aclOfLevel = [&](std::size_t level, DWORD& rc) -> const std::vector<AceView>* {
    rc = NO_ERROR;
    while (ancestors.size() < level && ancestors.size() < hosts.size()) {
      const std::string& h = hosts[ancestors.size()];
      DWORD granted = 0;
      // One ancestor that may not be read fails the whole call, but only if some inherited ACE
      // sends the search that far.
      if ((rc = checkEntry(h, true, readRight, token, granted, false)) != NO_ERROR) return nullptr;
      security::Descriptor d;
      if ((rc = effectiveDescriptor(h, true, d)) != NO_ERROR) return nullptr;
      const std::optional<security::AclBytes>& acl = sacl ? d.sacl : d.dacl;
      // An absent ACL still adds an empty list, which keeps position and level in step.
      ancestors.push_back(acl ? acesOf(acl->data()) : std::vector<AceView>());
    }
    return level <= ancestors.size() ? &ancestors[level - 1] : nullptr;
  };

  const std::vector<AceView> aces = acesOf(pAcl);
  // A caller who used the long form of the path gets ancestor names in that form too.
  const std::vector<std::wstring> names = ancestorNames(entry.full, std::wcsncmp(pObjectName, L"\\\\?\\", 4) == 0);
  std::vector<INHERITED_FROMW> result(aces.size(), INHERITED_FROMW{0, nullptr});
  for (std::size_t i = 0; i < aces.size(); ++i) {
    if ((aces[i].flags & INHERITED_ACE) == 0) continue;
    // Stays -1 unless a source is found below.
    result[i].GenerationGap = -1;
    for (std::size_t level = 1;; ++level) {
      DWORD rc = NO_ERROR;
      const std::vector<AceView>* up = aclOfLevel(level, rc);
      if (rc != NO_ERROR) {
        // Names already allocated for earlier ACEs would leak otherwise. Entries without a name
        // hold null, which LocalFree accepts.
        for (INHERITED_FROMW& r : result) LocalFree(r.AncestorName);
        return rc;
      }
      if (up == nullptr) break;
      const AceView* found = nullptr;
      for (const AceView& candidate : *up) {
        if (passedDown(candidate, aces[i], static_cast<int>(level), object, *pGenericMapping)) {
          // An ACE the ancestor holds as its own is the source; an inherited one sends the search
          // further up.
          if ((candidate.flags & INHERITED_ACE) == 0) {
            found = &candidate;
            break;
          }
          // An inherited match only shows that the chain goes on, so the scan continues in case
          // the same folder also has an explicit match.
          if (found == nullptr) found = &candidate;
        }
      }
      // A folder without a match breaks the chain: folders above it are not searched and the gap
      // stays -1.
      if (found == nullptr) break;
      if ((found->flags & INHERITED_ACE) == 0) {
        // With an inherited match in the parent and an explicit one in the grandparent, the loop
        // ends at level 2 and the gap is 2.
        result[i].GenerationGap = static_cast<LONG>(level);
        // If the path has fewer names than host folders, the gap is still reported and the name
        // stays null.
        if (level - 1 < names.size()) {
          const std::wstring& name = names[level - 1];
          // Allocated with LocalAlloc because FreeInheritedFromArray releases each name with
          // LocalFree. From the copy below on, the caller owns it.
          auto* text = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (name.size() + 1) * sizeof(WCHAR)));
          if (text == nullptr) {
            for (INHERITED_FROMW& r : result) LocalFree(r.AncestorName);
            return ERROR_NOT_ENOUGH_MEMORY;
          }
          for (std::size_t k = 0; k < name.size(); ++k) text[k] = name[k];
          text[name.size()] = 0;
          result[i].AncestorName = text;
        }
        break;
      }
    }
  }
  // The caller's array must have room for as many elements as pAcl has ACEs.
  for (std::size_t i = 0; i < result.size(); ++i) pInheritArray[i] = result[i];
  return ERROR_SUCCESS;
}

// Frees the names only; the array itself remains the caller's. AceCnt must not exceed the number
// of elements that were filled in.
DWORD WINAPI FreeInheritedFromArray(PINHERITED_FROMW pInheritArray, USHORT AceCnt, PFN_OBJECT_MGR_FUNCTS pfnArray) {
  (void)pfnArray;
  if (pInheritArray == nullptr) return ERROR_INVALID_PARAMETER;
  for (USHORT i = 0; i < AceCnt; ++i) {
    LocalFree(pInheritArray[i].AncestorName);
    // Cleared so that a second call on the same array frees nothing twice.
    pInheritArray[i].AncestorName = nullptr;
  }
  return ERROR_SUCCESS;
}

} // extern "C"

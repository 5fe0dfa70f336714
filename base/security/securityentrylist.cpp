// SecurityEntry, SecurityEntryList, explicitAccessList.
#include "base/security/securityentrylist.h"

#include <new>
#include <stdexcept>

namespace {

// A SID trustee names the entry's own copy; other trustee forms keep what they point at.
void pointAt(EXPLICIT_ACCESS_W& access, const VSID& sid) {
  if (access.Trustee.TrusteeForm == TRUSTEE_IS_SID) access.Trustee.ptstrName = static_cast<LPWSTR>(sid.sid());
}

} // namespace

// The copied access still carries the caller's trustee pointer; it is redirected once m_sid
// exists, so that a SID trustee follows this entry.
SecurityEntry::SecurityEntry(DWORD kind, const EXPLICIT_ACCESS_W& access, const VSID& sid)
    : m_kind(kind), m_sid(sid), m_access(access) {
  pointAt(m_access, m_sid);
}

// A memberwise copy would leave the trustee pointing at the other entry's SID, which dangles once
// that entry is gone. The vector copies entries this way when it grows.
SecurityEntry::SecurityEntry(const SecurityEntry& other)
    : m_kind(other.m_kind), m_sid(other.m_sid), m_access(other.m_access) {
  pointAt(m_access, m_sid);
}

SecurityEntryList::SecurityEntryList(const EXPLICIT_ACCESS_W& access, const VSID& sid) {
  add(1, access, sid);
}

void SecurityEntryList::add(DWORD kind, const EXPLICIT_ACCESS_W& access, const VSID& sid) {
  m_entries.emplace_back(kind, access, sid);
}

// Works in two passes: the first counts kind 1 and picks up the SIDs, the second fills the array.
// Kinds 1, 2, 1, 4 give count 2, an owner, a group, a null secondOwner and the first and third
// entries. The results point into this list, so it must outlive them unchanged.
EXPLICIT_ACCESS_W* SecurityEntryList::explicitAccessArray(DWORD& count, PSID& owner, PSID& secondOwner,
                                                          PSID& group) const {
  count = 0;
  owner = secondOwner = group = nullptr;
  for (const SecurityEntry& entry : m_entries) {
    switch (entry.kind()) {
      case 1:
        ++count;
        break;
      case 2:
        owner = entry.sid();
        break;
      case 3:
        secondOwner = entry.sid();
        break;
      case 4:
        group = entry.sid();
        break;
    }
  }
  if (count == 0) return nullptr;
  auto* array = new (std::nothrow) EXPLICIT_ACCESS_W[count];
  if (array == nullptr) throw std::overflow_error("Out of memory");
  DWORD i = 0;
  for (const SecurityEntry& entry : m_entries) {
    if (entry.kind() == 1) array[i++] = entry.access();
  }
  return array;
}

// The trustee name stays null here; SecurityEntry fills it in, which it does only because
// TrusteeForm is TRUSTEE_IS_SID.
SecurityEntryList explicitAccessList(const VSID& sid, ACCESS_MASK mask, bool isGroup) {
  EXPLICIT_ACCESS_W access = {};
  access.grfAccessPermissions = mask;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.pMultipleTrustee = nullptr;
  access.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = isGroup ? TRUSTEE_IS_GROUP : TRUSTEE_IS_USER;
  return SecurityEntryList(access, sid);
}

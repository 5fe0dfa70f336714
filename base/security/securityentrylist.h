// SecurityEntryList: the explicit-access, owner and group entries a SecurityDescriptor is built
// from, each holding its own SID copy; explicitAccessList.
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "base/security/vsid.h"

// kind: 1 explicit access, 2 owner, 3 owner again, 4 group. A SID trustee points at the entry's own SID.
class SecurityEntry {
public:
  SecurityEntry(DWORD kind, const EXPLICIT_ACCESS_W& access, const VSID& sid);
  SecurityEntry(const SecurityEntry& other);
  SecurityEntry& operator=(const SecurityEntry&) = delete;

  DWORD kind() const { return m_kind; }
  PSID sid() const { return m_sid.sid(); }
  const EXPLICIT_ACCESS_W& access() const { return m_access; }

private:
  DWORD m_kind;
  VSID m_sid;
  EXPLICIT_ACCESS_W m_access;
};

class SecurityEntryList {
public:
  SecurityEntryList() = default;
  // One explicit-access entry.
  SecurityEntryList(const EXPLICIT_ACCESS_W& access, const VSID& sid);

  void add(DWORD kind, const EXPLICIT_ACCESS_W& access, const VSID& sid);
  // A new array (delete[]) of the explicit-access entries in list order, null when there is none;
  // owner, second owner and group are the SIDs of the last entries of kinds 2, 3 and 4, or null.
  EXPLICIT_ACCESS_W* explicitAccessArray(DWORD& count, PSID& owner, PSID& secondOwner, PSID& group) const;
  const std::vector<SecurityEntry>& entries() const { return m_entries; }

private:
  std::vector<SecurityEntry> m_entries;
};

// One entry: SET_ACCESS of the mask, inherited by subfolders and files, the SID as a group or user trustee.
SecurityEntryList explicitAccessList(const VSID& sid, ACCESS_MASK mask, bool isGroup);

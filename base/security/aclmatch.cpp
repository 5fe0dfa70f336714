// ACL normalisation (VAcl::mergeFlags, mergeMasks, normalized), the file-rights mapping and the
// matching of ACEs by type, SID and mask.
#include "base/security/aclmatch.h"

#include <map>

// Brings ACLs into a normal form and finds ACEs in them by type, SID and mask. Normalisation first
// joins ACEs that differ only in flags, then joins the masks of those that remain alike. Generic
// file rights are replaced by specific ones along the way, so that masks written in either form
// compare equal. The two mask comparers apply the same mapping on both sides.
ACCESS_MASK mapGenericFileRights(ACCESS_MASK mask) {
  if (mask & GENERIC_READ) mask = (mask & ~GENERIC_READ) | FILE_GENERIC_READ;
  if (mask & GENERIC_WRITE) mask = (mask & ~GENERIC_WRITE) | FILE_GENERIC_WRITE;
  if (mask & GENERIC_EXECUTE) mask = (mask & ~GENERIC_EXECUTE) | FILE_GENERIC_EXECUTE;
  if (mask & GENERIC_ALL) mask = (mask & ~GENERIC_ALL) | FILE_ALL_ACCESS;
  return mask;
}

// Groups the ACEs under a key with zeroed flags and a mapped mask, collecting the flags of each
// group as the map's value.
VAcl VAcl::mergeFlags(RightsMapping mapping) const {
  std::map<VAce, BYTE> merged;
  DWORD count = aceCount();
  for (DWORD i = 0; i < count; ++i) {
    VAce ace = getAce(i);
    VAce key(ace);
    key.setFlags(0);
    if (mapping != nullptr) key.setMask(mapping(ace.mask()));
    auto found = merged.find(key);
    if (found == merged.end()) {
      merged.emplace(std::move(key), ace.flags());
    } else {
      // Inherit-only survives only when every merged ACE was inherit-only.
      bool keep = (ace.flags() & INHERIT_ONLY_ACE) && (found->second & INHERIT_ONLY_ACE);
      // Flags 0x0B (inherit-only) joined with 0x02 give 0x0B, then 0x03: one of the two applies to
      // the object itself, so the result must too.
      found->second |= ace.flags();
      if (!keep) found->second &= static_cast<BYTE>(~INHERIT_ONLY_ACE);
    }
  }
  VAcl scratch;
  for (const auto& [key, flags] : merged) {
    VAce ace(key);
    ace.setFlags(flags);
    scratch.addAces(&ace, 1);
  }
  return VAcl(scratch);
}

// The counterpart of mergeFlags: the key keeps the flags and drops the mask, and the masks of a
// group are ORed. FILE_GENERIC_READ 0x120089 and FILE_GENERIC_WRITE 0x120116 become 0x12019F.
VAcl VAcl::mergeMasks(RightsMapping mapping) const {
  std::map<VAce, ACCESS_MASK> merged;
  DWORD count = aceCount();
  for (DWORD i = 0; i < count; ++i) {
    VAce ace = getAce(i);
    VAce key(ace);
    key.setMask(0);
    ACCESS_MASK mask = mapping != nullptr ? mapping(ace.mask()) : ace.mask();
    merged[std::move(key)] |= mask;
  }
  VAcl scratch;
  for (const auto& [key, mask] : merged) {
    VAce ace(key);
    // Cleared after the grouping, so the resulting ACEs count as explicit.
    ace.setFlags(static_cast<BYTE>(ace.flags() & ~INHERITED_ACE));
    ace.setMask(mask);
    scratch.addAces(&ace, 1);
  }
  return VAcl(scratch);
}

VAcl VAcl::normalized(RightsMapping mapping) const {
  VAcl byFlags = mergeFlags(mapping);
  // The mapping runs again on mapped masks, so it must leave its own output unchanged; the file
  // mapping does, as its output has no generic bits.
  VAcl byMasks = byFlags.mergeMasks(mapping);
  return VAcl(byMasks);
}

VAcl normalizeAcl(const VAcl& acl, SE_OBJECT_TYPE type) {
  VAcl result = acl.normalized(type == SE_FILE_OBJECT ? mapGenericFileRights : nullptr);
  return VAcl(result);
}

VAcl normalizeAclWith(const VAcl& acl, RightsMapping mapping) {
  VAcl result = acl.normalized(mapping);
  return VAcl(result);
}

bool findMatchingAces(const VAcl& acl, const VAce& probe, MaskComparer comparer, std::vector<DWORD>* indices) {
  if (indices != nullptr) indices->clear();
  VAce key(probe);
  // With mask and flags zeroed on both sides, the equality below leaves them out.
  key.setMask(0);
  key.setFlags(0);
  bool found = false;
  DWORD count = acl.aceCount();
  for (DWORD i = 0; i < count; ++i) {
    VAce candidate = acl.getAce(i);
    if (candidate.type() != key.type()) continue;
    ACCESS_MASK mask = candidate.mask();
    candidate.setMask(0);
    candidate.setFlags(0);
    if (!(candidate == key)) continue;
    // The probe goes first: maskCovered is not symmetric.
    bool matches = comparer != nullptr ? comparer(probe.mask(), mask) : mask == probe.mask();
    if (matches) {
      found = true;
      if (indices != nullptr) indices->push_back(i);
    }
  }
  return found;
}

// GENERIC_READ is covered by FILE_ALL_ACCESS, but not the other way round. A zero probe is covered
// by any candidate.
bool maskCovered(ACCESS_MASK probe, ACCESS_MASK candidate) {
  ACCESS_MASK wanted = mapGenericFileRights(probe);
  return (wanted & mapGenericFileRights(candidate)) == wanted;
}

bool maskEqual(ACCESS_MASK probe, ACCESS_MASK candidate) {
  return mapGenericFileRights(probe) == mapGenericFileRights(candidate);
}

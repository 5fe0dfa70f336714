// Windows' ACE inheritance: what a child receives from its parent's ACL, the descriptor of a new
// object and the recomputation of an existing child's inherited ACEs.
#include "security/inherit.h"

#include "security/acewalk.h"

#include <cstring>

namespace winsim::security {

namespace {

// Works out which ACEs a child takes from its parent's ACL and assembles them into descriptors.
// inheritedAces does the per-ACE work and returns loose ACE bytes; newAcl and reinheritDescriptor
// put them behind the explicit ACEs, and AclBuilder adds the ACL header. A new object's owner and
// group are settled before its ACLs, because they replace CREATOR OWNER and CREATOR GROUP in
// inherited ACEs. DACL and SACL go through the same steps, except that only a new object's DACL
// falls back to the token's default. These four bits steer propagation and are cleared before a
// child's flags are built.
constexpr BYTE kInheritBits = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE;

const SidBytes& creatorOwner() {
  static const SidBytes sid = makeSid(3, {SECURITY_CREATOR_OWNER_RID});
  return sid;
}

const SidBytes& creatorGroup() {
  static const SidBytes sid = makeSid(3, {SECURITY_CREATOR_GROUP_RID});
  return sid;
}

// An ACE with a new header, mask and SID; the body between mask and SID (object fields) is kept.
void appendAce(std::vector<BYTE>& out, const ACE_HEADER* source, BYTE flags, ACCESS_MASK mask, const SidBytes& sid) {
  const BYTE* src = reinterpret_cast<const BYTE*>(source);
  const DWORD sidOffset = aceSidOffset(source);
  const size_t start = out.size();
  out.insert(out.end(), src, src + sidOffset);
  out.insert(out.end(), sid.begin(), sid.end());
  // Taken only now because the inserts may move the buffer. For the same reason source must not
  // point into out.
  auto* header = reinterpret_cast<ACE_HEADER*>(out.data() + start);
  header->AceFlags = flags;
  // The new SID may differ in length from the source's: a plain ACE of 20 bytes with the 12-byte
  // CREATOR OWNER SID becomes 36 bytes with a 28-byte account SID.
  header->AceSize = static_cast<WORD>(out.size() - start);
  setAceMask(header, mask);
}

struct AclBuilder {
  std::vector<BYTE> aces;
  WORD count = 0;
  BYTE revision = ACL_REVISION;

  void addAll(const std::vector<BYTE>& list) {
    size_t offset = 0;
    while (offset < list.size()) {
      const auto* ace = reinterpret_cast<const ACE_HEADER*>(list.data() + offset);
      // One object ACE raises the whole ACL to ACL_REVISION_DS, and lists added later never lower
      // it again.
      if (isObjectAceType(ace->AceType)) revision = ACL_REVISION_DS;
      offset += ace->AceSize;
      ++count;
    }
    aces.insert(aces.end(), list.begin(), list.end());
  }
  // With no ACEs added this yields a bare 8-byte header, an empty ACL that grants nothing, which
  // is different from a NULL ACL.
  AclBytes bytes() const {
    AclBytes acl(sizeof(ACL), 0);
    auto* header = reinterpret_cast<ACL*>(acl.data());
    header->AclRevision = revision;
    header->AclSize = static_cast<WORD>(sizeof(ACL) + aces.size());
    header->AceCount = count;
    acl.insert(acl.end(), aces.begin(), aces.end());
    return acl;
  }
};

// The ACEs of an ACL, optionally without the inherited ones.
std::vector<BYTE> aclAces(const AclBytes& acl, bool explicitOnly) {
  std::vector<BYTE> out;
  const auto* header = reinterpret_cast<const ACL*>(acl.data());
  for (DWORD i = 0; i < header->AceCount; ++i) {
    const ACE_HEADER* ace = aclAce(header, i);
    if (explicitOnly && (ace->AceFlags & INHERITED_ACE)) continue;
    const BYTE* p = reinterpret_cast<const BYTE*>(ace);
    out.insert(out.end(), p, p + ace->AceSize);
  }
  return out;
}

// The ACL of one kind (DACL or SACL) of a new object: present or not, and a present one without
// bytes is a NULL ACL.
struct AclResult {
  bool present = false;
  std::optional<AclBytes> acl;
  bool isProtected = false;
  bool fromParent = false;
};

// A protected creator ACL shuts the parent out. A defaulted one gives way as soon as the parent
// has something to pass on, and otherwise is used like any other. When neither side supplies an
// ACL, present stays false and the caller decides on a fallback.
AclResult newAcl(bool parentPresent, const std::optional<AclBytes>& parentAcl, bool creatorPresent,
                 const std::optional<AclBytes>& creatorAcl, bool creatorProtected, bool creatorDefaulted,
                 bool isContainer, const SidBytes& owner, const SidBytes& group, const GENERIC_MAPPING& mapping) {
  AclResult r;
  std::vector<BYTE> inherited;
  if (parentPresent && parentAcl && !(creatorPresent && creatorProtected)) {
    inherited = inheritedAces(parentAcl->data(), isContainer, owner, group, mapping);
  }
  if (creatorPresent && !(creatorDefaulted && !inherited.empty())) {
    r.present = true;
    r.isProtected = creatorProtected;
    if (creatorProtected) {
      // Taken whole, so ACEs already marked INHERITED_ACE stay, unlike in the merge below, which
      // drops them.
      r.acl = creatorAcl;
      return r;
    }
    if (!creatorAcl && inherited.empty()) return r; // a NULL ACL stays NULL
    AclBuilder b;
    // A NULL creator ACL gets here only when the parent passes something on; the result then holds
    // just the inherited ACEs.
    if (creatorAcl) b.addAll(aclAces(*creatorAcl, true));
    b.addAll(inherited);
    r.acl = b.bytes();
    r.fromParent = true;
    return r;
  }
  if (!inherited.empty()) {
    AclBuilder b;
    b.addAll(inherited);
    r.present = true;
    r.acl = b.bytes();
    r.fromParent = true;
  }
  return r;
}

} // namespace

std::vector<BYTE> inheritedAces(const void* parentAcl, bool isContainer, const SidBytes& owner, const SidBytes& group,
                                const GENERIC_MAPPING& mapping) {
  std::vector<BYTE> out;
  if (parentAcl == nullptr) return out;
  const auto* acl = static_cast<const ACL*>(parentAcl);
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    const ACE_HEADER* ace = aclAce(acl, i);
    // The SID is found through the layout of the ACE type, so an unknown type cannot be rewritten
    // and is not passed on.
    if (!isKnownAceType(ace->AceType)) continue;
    const BYTE flags = ace->AceFlags;
    const bool objectInherit = (flags & OBJECT_INHERIT_ACE) != 0;
    const bool containerInherit = (flags & CONTAINER_INHERIT_ACE) != 0;
    const bool noPropagate = (flags & NO_PROPAGATE_INHERIT_ACE) != 0;
    const BYTE keptFlags = static_cast<BYTE>(flags & ~(kInheritBits | INHERITED_ACE)); // audit success/failure

    const SidBytes sid = sidCopy(aceSid(ace));
    const ACCESS_MASK mask = aceMask(ace);
    SidBytes effectiveSid = sid;
    if (sid == creatorOwner())
      effectiveSid = owner;
    else if (sid == creatorGroup())
      effectiveSid = group;
    DWORD effectiveMask = mask;
    GENERIC_MAPPING m = mapping;
    MapGenericMask(&effectiveMask, &m);
    const bool needsChange = effectiveSid != sid || effectiveMask != mask;

    if (!isContainer) {
      // A non-container takes only ACEs with OBJECT_INHERIT_ACE, and the propagation bits go:
      // OI|CI|IO (0x0B) on the parent becomes 0x10, so an ACE that was inherit-only there is
      // effective here.
      if (objectInherit) appendAce(out, ace, static_cast<BYTE>(keptFlags | INHERITED_ACE), effectiveMask, effectiveSid);
      continue;
    }
    if (containerInherit) {
      if (noPropagate) {
        appendAce(out, ace, static_cast<BYTE>(keptFlags | INHERITED_ACE), effectiveMask, effectiveSid);
      } else if (needsChange) {
        // The effective ACE for this container, and the original kept for its children.
        appendAce(out, ace, static_cast<BYTE>(keptFlags | INHERITED_ACE), effectiveMask, effectiveSid);
        // A parent ACE with OI|CI (0x03) for CREATOR OWNER gives 0x10 for the real owner above and
        // 0x1B for CREATOR OWNER here. Keeping the original mask and SID lets each deeper level
        // substitute its own owner and mapping.
        appendAce(out, ace,
                  static_cast<BYTE>(keptFlags | (flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) |
                                    INHERIT_ONLY_ACE | INHERITED_ACE),
                  mask, sid);
      } else {
        // Nothing to substitute, so one ACE both applies here and propagates: 0x03 becomes 0x13.
        appendAce(out, ace,
                  static_cast<BYTE>(keptFlags | (flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) | INHERITED_ACE),
                  mask, sid);
      }
    } else if (objectInherit && !noPropagate) {
      // Files below the container receive it; the container itself does not.
      appendAce(out, ace, static_cast<BYTE>(keptFlags | OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE), mask,
                sid);
    }
  }
  return out;
}

Descriptor newObjectDescriptor(const Descriptor* parent, const Descriptor* creator, bool isContainer,
                               const TokenData& token, const GENERIC_MAPPING& mapping, bool autoInherit) {
  Descriptor d;
  d.owner = creator && creator->owner ? *creator->owner : token.owner;
  d.group = creator && creator->group ? *creator->group : token.primaryGroup;
  // References into d, so d.owner and d.group must not be reassigned while the ACLs are computed.
  const SidBytes& owner = *d.owner;
  const SidBytes& group = *d.group;

  const bool creatorDacl = creator && creator->daclPresent();
  AclResult dacl =
      newAcl(parent && parent->daclPresent(), parent ? parent->dacl : std::nullopt, creatorDacl,
             creatorDacl ? creator->dacl : std::nullopt, creatorDacl && (creator->control & SE_DACL_PROTECTED),
             creatorDacl && (creator->control & SE_DACL_DEFAULTED), isContainer, owner, group, mapping);
  if (dacl.present) {
    d.setDacl(dacl.acl);
    if (dacl.isProtected) d.control |= SE_DACL_PROTECTED;
    if (autoInherit) d.control |= SE_DACL_AUTO_INHERITED;
  } else if (!token.defaultDacl.empty()) {
    // Without a creator DACL this is also the outcome under a parent whose DACL is NULL, since
    // that has no ACEs to inherit. The default is used as it stands and is not marked
    // auto-inherited.
    d.setDacl(token.defaultDacl);
  }

  const bool creatorSacl = creator && creator->saclPresent();
  AclResult sacl =
      newAcl(parent && parent->saclPresent(), parent ? parent->sacl : std::nullopt, creatorSacl,
             creatorSacl ? creator->sacl : std::nullopt, creatorSacl && (creator->control & SE_SACL_PROTECTED),
             creatorSacl && (creator->control & SE_SACL_DEFAULTED), isContainer, owner, group, mapping);
  if (sacl.present) {
    d.setSacl(sacl.acl);
    if (sacl.isProtected) d.control |= SE_SACL_PROTECTED;
    if (autoInherit) d.control |= SE_SACL_AUTO_INHERITED;
  }
  return d;
}

Descriptor reinheritDescriptor(const Descriptor& child, const Descriptor& parent, bool isContainer,
                               const GENERIC_MAPPING& mapping) {
  Descriptor d = child;
  const SidBytes owner = child.owner ? *child.owner : SidBytes{};
  const SidBytes group = child.group ? *child.group : SidBytes{};
  // Reads child and writes d, so the DACL pass cannot influence the SACL pass. Protection is
  // tested per list: a protected DACL does not keep the SACL from being recomputed.
  auto recompute = [&](bool dacl) {
    const WORD protectedBit = dacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED;
    if (child.control & protectedBit) return;
    const auto& parentAcl = dacl ? parent.dacl : parent.sacl;
    const bool parentPresent = dacl ? parent.daclPresent() : parent.saclPresent();
    const auto& childAcl = dacl ? child.dacl : child.sacl;
    const bool childPresent = dacl ? child.daclPresent() : child.saclPresent();
    std::vector<BYTE> inherited;
    if (parentPresent && parentAcl) inherited = inheritedAces(parentAcl->data(), isContainer, owner, group, mapping);
    std::vector<BYTE> explicitAces;
    if (childPresent && childAcl) explicitAces = aclAces(*childAcl, true);
    if (childPresent && !childAcl && inherited.empty()) return; // a NULL ACL with nothing to add stays NULL
    if (!childPresent && inherited.empty()) return;
    // A child with explicit A and inherited B whose parent now gives C ends up with A, C. If the
    // parent gives nothing, B still goes, and a child that had only B is left with an empty ACL,
    // not an absent one.
    AclBuilder b;
    b.addAll(explicitAces);
    b.addAll(inherited);
    if (dacl) {
      d.setDacl(b.bytes());
      d.control |= SE_DACL_AUTO_INHERITED;
    } else {
      d.setSacl(b.bytes());
      d.control |= SE_SACL_AUTO_INHERITED;
    }
  };
  recompute(true);
  recompute(false);
  return d;
}

} // namespace winsim::security

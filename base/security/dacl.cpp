// The DACL algorithms on named objects and the inheritance computations (with VAcl::fileAclEx and
// VAcl::markedInherited).
#include "base/security/dacl.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "base/fs/longpath.h"
#include "base/runtime/logger.h"
#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "base/security/aclmatch.h"
#include "base/security/acltext.h"
#include "base/security/aclutils.h"
#include "base/security/localbuffer.h"
#include "base/security/takeownership.h"
#include "base/security/tokens.h"
#include "base/security/vaccount.h"

namespace {

// Reads, computes and writes the DACLs of named objects. A DACL is read as a VAcl, normalised,
// then filtered or compared with what the parent would pass on, and written as protected or
// unprotected. The inheritance functions only compute: makeDaclInheritedToParent returns the ACL
// together with a protect flag that corresponds to the choice between the two setters. Writing
// drops ACEs of unmapped SIDs and, when access is denied, takes ownership and tries once more.
void setDacl(const std::wstring& name, SE_OBJECT_TYPE type, const VAcl& acl, SECURITY_INFORMATION protection) {
  VAcl mapped = removeUnmappedAces(acl);
  VAcl dacl(mapped);
  SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION | protection;
  auto write = [&]() {
    return SetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), type, info, nullptr, nullptr, dacl.acl(), nullptr);
  };
  DWORD result = write();
  if (result == ERROR_ACCESS_DENIED) {
    takeOwnership(name, type);
    // One retry only: a second refusal is raised like any other error.
    result = write();
  }
  if (result != ERROR_SUCCESS) {
    raiseError(L"Unable to set the object (%s) security info", result, stripLongPathPrefix(name).c_str());
  }
}

// Frees a malloc block at scope end, also when an exception leaves the scope.
struct FreeOnExit {
  void* block;
  ~FreeOnExit() { std::free(block); }
};

// Removes only deny ACEs; what the SID is allowed stays.
void dropDenyAcesOf(VAcl& work, const void* sid) {
  VAcl reduced = removeAcesOfSid(work, sid, true);
  work.assign(reduced.acl());
}

VAcl freshAclOf(std::vector<VAce>& aces) {
  VAcl scratch;
  // An empty list skips addAces and yields an ACL without ACEs.
  if (!aces.empty()) scratch.addAces(aces.data(), static_cast<DWORD>(aces.size()));
  return VAcl(scratch);
}

} // namespace

VAcl readDacl(const std::wstring& name, SE_OBJECT_TYPE type) {
  PACL dacl = nullptr;
  LocalBuffer descriptor;
  DWORD result = GetNamedSecurityInfoW(const_cast<wchar_t*>(name.c_str()), type, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, descriptor.receive<void>());
  if (result != ERROR_SUCCESS) {
    raiseError(L"Unable to get the object (%s) security info", result, stripLongPathPrefix(name).c_str());
  }
  // A NULL DACL grants everyone full access, while an empty one grants nobody anything, so the
  // null must not turn into an empty ACL.
  if (dacl == nullptr) return everyoneFullAccessAcl();
  // The pointer leads into the descriptor's block and is usable only while that buffer lives.
  return VAcl(dacl);
}

void setProtectedDacl(const std::wstring& name, SE_OBJECT_TYPE type, const VAcl& acl) {
  setDacl(name, type, acl, PROTECTED_DACL_SECURITY_INFORMATION);
}

void setUnprotectedDacl(const std::wstring& name, SE_OBJECT_TYPE type, const VAcl& acl) {
  setDacl(name, type, acl, UNPROTECTED_DACL_SECURITY_INFORMATION);
}

// Strips the deny ACEs that could hit the current process: those of its token's groups, its user,
// its default owner and the system account. Allow ACEs and the denials of other SIDs remain.
VAcl removeSelfDenyAces(const VAcl& acl) {
  VAcl work(acl);
  {
    TOKEN_GROUPS* groups = tokenGroups(GetCurrentProcess());
    FreeOnExit holder{groups};
    for (DWORD i = 0; i < groups->GroupCount; ++i) dropDenyAcesOf(work, groups->Groups[i].Sid);
  }
  TokenAccount user;
  user.setTokenUser(GetCurrentProcess());
  dropDenyAcesOf(work, user.psid());
  TokenAccount owner;
  owner.setTokenOwner(GetCurrentProcess());
  // The owner often is the user itself, whose deny ACEs are already gone.
  if (!EqualSid(owner.psid(), user.psid())) dropDenyAcesOf(work, owner.psid());
  dropDenyAcesOf(work, systemSid().psid());
  return VAcl(work);
}

// Ownership comes first, because an owner may normally read and change the DACL even when its ACEs
// grant nothing. The old ACL is then normalised, freed of self-denials and joined with allow ACEs
// for the token's owner and the system.
void grantSelfAccess(const std::wstring& name, SE_OBJECT_TYPE type, ACCESS_MASK mask) {
  takeOwnership(name, type);
  TokenAccount owner;
  owner.setTokenOwner(GetCurrentProcess());
  VAccount system = systemSid();
  VAcl kept = removeSelfDenyAces(normalizeAcl(readDacl(name, type), type));
  const BYTE inheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  VAce ownerAce(ACCESS_ALLOWED_ACE_TYPE, inheritance, mask, owner);
  VAce systemAce(ACCESS_ALLOWED_ACE_TYPE, inheritance, mask, system);
  VAcl pair = ownerAce + systemAce;
  VAcl result = pair + kept.acl();
  // Written as protected, so that ACEs inherited from the parent cannot bring a denial back.
  setProtectedDacl(name, type, result);
}

VAcl VAcl::fileAclEx(bool inheritableOnly) const {
  std::vector<VAce> kept;
  DWORD count = aceCount();
  for (DWORD i = 0; i < count; ++i) {
    VAce ace = getAce(i);
    // INHERITED and NO_PROPAGATE do not affect whether an ACE reaches a file, so they are masked
    // out before the choice.
    BYTE scope = ace.flags() & static_cast<BYTE>(~(INHERITED_ACE | NO_PROPAGATE_INHERIT_ACE));
    if (scope == 0) {
      if (inheritableOnly) continue;
    } else if (scope == CONTAINER_INHERIT_ACE || scope == (CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE)) {
      // An ACE passed on to containers alone never reaches a file: flags 0x02 and 0x0A are
      // dropped.
      continue;
    } else {
      // What reaches a file applies to it directly, as a file has no children: 0x03 becomes 0.
      ace.setFlags(0);
    }
    kept.push_back(std::move(ace));
  }
  return freshAclOf(kept);
}

VAcl VAcl::markedInherited() const {
  std::vector<VAce> marked;
  DWORD count = aceCount();
  for (DWORD i = 0; i < count; ++i) {
    VAce ace = getAce(i);
    ace.setFlags(ace.flags() | INHERITED_ACE);
    marked.push_back(std::move(ace));
  }
  return freshAclOf(marked);
}

// Computes what a child takes over from a parent's ACL. A parent ACE with flags 0x0B becomes 0x03
// on a directory and 0x10 on a file; one with 0x02 is left out for a file.
VAcl inheritedAces(const VAcl& acl, bool isDirectory) {
  std::vector<VAce> inherited;
  DWORD count = acl.aceCount();
  for (DWORD i = 0; i < count; ++i) {
    VAce ace = acl.getAce(i);
    BYTE flags = ace.flags();
    // Without propagation flags the ACE concerns the parent alone, wherever it came from.
    if ((flags & static_cast<BYTE>(~INHERITED_ACE)) == 0) continue;
    if (isDirectory) {
      // The ACE takes effect on the child directory itself, so it stops being inherit-only.
      if (flags & CONTAINER_INHERIT_ACE) ace.setFlags(flags & static_cast<BYTE>(~INHERIT_ONLY_ACE));
    } else {
      if (!(flags & OBJECT_INHERIT_ACE)) continue;
      ace.setFlags(INHERITED_ACE);
    }
    inherited.push_back(std::move(ace));
  }
  return freshAclOf(inherited);
}

VAcl inheritableAces(const VAcl& parent, bool isFile) {
  // The second parameter means "is a directory", hence the negation.
  VAcl inherited = inheritedAces(normalizeAclWith(parent, mapGenericFileRights), !isFile);
  return VAcl(inherited);
}

// Decides whether a DACL can be expressed as inheritance plus remaining explicit ACEs. If the DACL
// is {Admins full, Users read} and the parent gives {Admins full}, the result is {Users read} with
// protect false. If the parent also gives Everyone read, which the DACL lacks, inheriting would
// add a right, so the full normalised DACL returns with protect true.
VAcl makeDaclInherited(const VAcl& explicitDacl, const VAcl& parent, bool isFile, bool& protect) {
  protect = true;
  VAcl normal = normalizeAclWith(explicitDacl, mapGenericFileRights);
  VAcl given = inheritableAces(parent, isFile);
  VAcl e(normal);
  VAcl p(given);
  // Both sides pass through fileAcl, so they are compared in the same form.
  if (isFile) {
    VAcl parentFile = p.fileAcl();
    p.assign(parentFile.acl());
    VAcl explicitFile = e.fileAcl();
    e.assign(explicitFile.acl());
  }
  protect = false;
  bool debug = isDebugEnabled();
  if (debug) {
    logMessage(0, L"Orig ACL dump:\n%s\n", aclToText(e, mapGenericFileRights).c_str());
    logMessage(0, L"Parent ACL dump:\n%s\n", aclToText(p, mapGenericFileRights).c_str());
  }
  for (VAcl::AceIterator i = p.begin(), end = p.end(); i != end; ++i) {
    VAce inherited = *i;
    // Coverage is enough here: a wider ACE in the DACL already includes the parent's rights.
    if (findMatchingAces(e, inherited, maskCovered, nullptr)) continue;
    if (debug) {
      std::wstring text = aceText(inherited, nullptr) + L": Unable to find ace\n Root ACL dump: " +
                          aclToText(p, mapGenericFileRights) + L"\n ACL dump: " + aclToText(e, mapGenericFileRights) +
                          L"\n";
      logMessage(0, L"%s", text.c_str());
    }
    protect = true;
    return VAcl(e);
  }
  // From here on every parent ACE is covered. Only ACEs with an equal mask are removed, since a
  // wider one still holds rights that inheritance would not supply.
  VAcl r(e);
  std::vector<DWORD> equal;
  for (VAcl::AceIterator i = p.begin(), end = p.end(); i != end; ++i) {
    findMatchingAces(r, *i, maskEqual, &equal);
    // Highest index first, because a deletion shifts the ACEs behind it: with {1, 3}, deleting 1
    // first would move 3 to 2.
    std::sort(equal.begin(), equal.end(), std::greater<DWORD>());
    for (DWORD index : equal) r.deleteAce(index);
  }
  if (debug) logMessage(0, L"Result ACL dump:\n%s\n", aclToText(r, mapGenericFileRights).c_str());
  return VAcl(r);
}

// Applies makeDaclInherited against the parent directory's current DACL. With no parent path, no
// existing parent or access denied, the DACL comes back unchanged with protect true. Other
// exceptions pass to the caller.
VAcl makeDaclInheritedToParent(const VAcl& explicitDacl, const std::wstring& path, bool& protect) {
  protect = true;
  std::wstring parent = parentPath(path);
  if (!parent.empty() && pathExists(parent)) {
    try {
      VAcl parentDacl = readDacl(parent, SE_FILE_OBJECT);
      VAcl result = makeDaclInherited(explicitDacl, parentDacl, !isDirectory(path), protect);
      return VAcl(result);
    } catch (const RunTime::AccessDeniedException&) {
      // A parent the caller may not read leaves the DACL as it is, protected.
    }
  }
  // Set again, because makeDaclInherited may have cleared the flag before the exception.
  protect = true;
  return VAcl(explicitDacl);
}

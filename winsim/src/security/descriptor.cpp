// Security descriptors: the owned parsed form, its self-relative bytes, and the descriptor
// functions of the security API on both the absolute and the self-relative form.
#include "security/sdformat.h"

#include "accounts/sid.h"

#include <cstring>

namespace winsim::security {

// Passing nullopt is not the same as clearDacl: the present bit is set with no ACL behind it,
// which is a NULL DACL, and Windows reads that as full access for everyone. An ACL with no ACEs is
// the opposite case and grants nothing.
void Descriptor::setDacl(std::optional<AclBytes> acl) {
  dacl = std::move(acl);
  control |= SE_DACL_PRESENT;
}

// Drops the ACL and its present and defaulted bits together, so no control bit describes an ACL
// that is gone. The protected and auto-inherit bits keep their values.
void Descriptor::clearDacl() {
  dacl.reset();
  control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
}

// Sets the present bit even for nullopt, in the same way as setDacl, so a SACL can be present and
// null.
void Descriptor::setSacl(std::optional<AclBytes> acl) {
  sacl = std::move(acl);
  control |= SE_SACL_PRESENT;
}

void Descriptor::clearSacl() {
  sacl.reset();
  control &= static_cast<WORD>(~(SE_SACL_PRESENT | SE_SACL_DEFAULTED));
}

namespace {

// Borrowed pointers to the four parts, in one shape for both descriptor forms. Nothing is copied,
// so they are good for as long as the caller's descriptor is. A null sacl or dacl can mean absent
// or present but null; the present bit in control tells the two apart.
struct RawParts {
  const BYTE* owner = nullptr;
  const BYTE* group = nullptr;
  const BYTE* sacl = nullptr;
  const BYTE* dacl = nullptr;
  WORD control = 0;
};

// Finds the parts without validating the SIDs or ACLs. It knows no buffer length, so self-relative
// offsets become pointers as they stand; parseSelfRelative is the entry that compares them with a
// byte count first. It returns false for a null descriptor or a revision other than the supported
// one.
bool rawParts(const void* descriptor, RawParts& parts) {
  if (descriptor == nullptr) return false;
  const BYTE* base = static_cast<const BYTE*>(descriptor);
  if (base[0] != SECURITY_DESCRIPTOR_REVISION) return false;
  WORD control;
  // The revision byte at offset 0 and the control word at offset 2 lie in the same place in both
  // forms, so they can be read before the form is known.
  std::memcpy(&control, base + 2, sizeof control);
  parts.control = control;
  if (control & SE_SELF_RELATIVE) {
    const auto* rel = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    // Offsets count from the start of the descriptor. Zero would point at the header itself, so it
    // stands for a missing part and must become null rather than base.
    parts.owner = rel->Owner ? base + rel->Owner : nullptr;
    parts.group = rel->Group ? base + rel->Group : nullptr;
    parts.sacl = rel->Sacl ? base + rel->Sacl : nullptr;
    parts.dacl = rel->Dacl ? base + rel->Dacl : nullptr;
  } else {
    const auto* abs = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    parts.owner = static_cast<const BYTE*>(abs->Owner);
    parts.group = static_cast<const BYTE*>(abs->Group);
    parts.sacl = reinterpret_cast<const BYTE*>(abs->Sacl);
    parts.dacl = reinterpret_cast<const BYTE*>(abs->Dacl);
  }
  // The present bit outranks the stored pointer or offset: a leftover value with the bit clear is
  // ignored, so later code never looks at it.
  if (!(control & SE_SACL_PRESENT)) parts.sacl = nullptr;
  if (!(control & SE_DACL_PRESENT)) parts.dacl = nullptr;
  return true;
}

// Validates each part and then copies it into owned storage. The result is built in a local and
// moved out at the end, so out keeps its old value when a part is refused. A present but null ACL
// stays nullopt with its present bit still set.
DWORD fromRaw(const RawParts& raw, Descriptor& out) {
  Descriptor d;
  // The owned form is neither layout, so the layout bit is dropped here; buildSelfRelative puts it
  // back when it writes bytes.
  d.control = static_cast<WORD>(raw.control & ~SE_SELF_RELATIVE);
  if (raw.owner) {
    if (!sidIsValid(raw.owner)) return ERROR_INVALID_SECURITY_DESCR;
    d.owner = sidCopy(raw.owner);
  }
  if (raw.group) {
    if (!sidIsValid(raw.group)) return ERROR_INVALID_SECURITY_DESCR;
    d.group = sidCopy(raw.group);
  }
  if (raw.dacl) {
    if (!aclIsValid(raw.dacl)) return ERROR_INVALID_SECURITY_DESCR;
    d.dacl = aclCopy(raw.dacl);
  }
  if (raw.sacl) {
    if (!aclIsValid(raw.sacl)) return ERROR_INVALID_SECURITY_DESCR;
    d.sacl = aclCopy(raw.sacl);
  }
  out = std::move(d);
  return NO_ERROR;
}

} // namespace

// Makes the same checks as fromRaw but hands out pointers into the caller's memory instead of
// copies. The view must not outlive the descriptor or be used after it changes. On failure out is
// not written.
DWORD viewDescriptor(const void* descriptor, DescriptorView& out) {
  RawParts raw;
  if (!rawParts(descriptor, raw)) return ERROR_INVALID_SECURITY_DESCR;
  if ((raw.owner && !sidIsValid(raw.owner)) || (raw.group && !sidIsValid(raw.group)) ||
      (raw.dacl && !aclIsValid(raw.dacl)) || (raw.sacl && !aclIsValid(raw.sacl))) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  out.control = static_cast<WORD>(raw.control & ~SE_SELF_RELATIVE);
  out.owner = raw.owner;
  out.group = raw.group;
  out.dacl = reinterpret_cast<const ACL*>(raw.dacl);
  out.sacl = reinterpret_cast<const ACL*>(raw.sacl);
  return NO_ERROR;
}

// Accepts either form and yields owned copies, so the source may be freed afterwards. It has no
// length to compare against; bytes that come with a length go through parseSelfRelative.
DWORD parseDescriptor(const void* descriptor, Descriptor& out) {
  RawParts raw;
  if (!rawParts(descriptor, raw)) return ERROR_INVALID_SECURITY_DESCR;
  return fromRaw(raw, out);
}

// Parses bytes of a known length, which must be in the self-relative form. Each part's offset and
// size is compared with length first, and then parseDescriptor does the validation and copying.
DWORD parseSelfRelative(const BYTE* bytes, size_t length, Descriptor& out) {
  // The fixed header is 20 bytes, and it must be there in full before any field of it is read.
  if (bytes == nullptr || length < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return ERROR_INVALID_SECURITY_DESCR;
  SECURITY_DESCRIPTOR_RELATIVE rel;
  std::memcpy(&rel, bytes, sizeof rel);
  // The absolute form holds pointers, which mean nothing in a byte buffer, so it is refused here
  // although parseDescriptor would accept it.
  if (rel.Revision != SECURITY_DESCRIPTOR_REVISION || !(rel.Control & SE_SELF_RELATIVE)) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  // A SID takes 8 bytes plus 4 for each sub-authority, and its second byte holds that count. The
  // first test makes sure the count byte can be read before the second uses it. At offset 20 with
  // 2 sub-authorities the SID ends at 20 + 8 + 8 = 36, so length must be at least 36.
  auto sidFits = [&](DWORD offset) {
    if (offset == 0) return true;
    if (offset + 8 > length) return false;
    return offset + 8 + 4 * bytes[offset + 1] <= length;
  };
  // An ACL states its own total size in the WORD at offset 2, so its 8-byte header has to fit
  // before that size can be read and tested.
  auto aclFits = [&](DWORD offset) {
    if (offset == 0) return true;
    if (offset + sizeof(ACL) > length) return false;
    WORD size;
    std::memcpy(&size, bytes + offset + 2, sizeof size);
    return offset + size <= length;
  };
  // ACL offsets are tested even when their present bits are clear, so a stray offset past the end
  // is refused although rawParts would have ignored it.
  if (!sidFits(rel.Owner) || !sidFits(rel.Group) || !aclFits(rel.Sacl) || !aclFits(rel.Dacl)) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  return parseDescriptor(bytes, out);
}

// Writes a header followed by owner, group, SACL and DACL, each padded to 4 bytes. With a 12-byte
// owner and a 16-byte group and no ACLs, the owner lands at 20, the group at 32, and the result is
// 48 bytes long.
std::vector<BYTE> buildSelfRelative(const Descriptor& d) {
  // Room for the header is reserved first so that put returns final offsets, the first being 20
  // and never the 0 that means missing.
  std::vector<BYTE> out(sizeof(SECURITY_DESCRIPTOR_RELATIVE), 0);
  SECURITY_DESCRIPTOR_RELATIVE rel{};
  rel.Revision = SECURITY_DESCRIPTOR_REVISION;
  rel.Control = static_cast<WORD>(d.control | SE_SELF_RELATIVE);
  // The offset is taken before the insert, and the padding goes after the part, so the next part
  // starts on a 4-byte boundary as well.
  auto put = [&](const std::vector<BYTE>& part) {
    const DWORD offset = static_cast<DWORD>(out.size());
    out.insert(out.end(), part.begin(), part.end());
    while (out.size() % 4) out.push_back(0);
    return offset;
  };
  if (d.owner) rel.Owner = put(*d.owner);
  if (d.group) rel.Group = put(*d.group);
  // An ACL is written when its present bit is set and it has a value. Present without a value
  // leaves offset 0 beside the set bit, which rawParts reads back as a present, null ACL.
  if (d.saclPresent() && d.sacl) rel.Sacl = put(*d.sacl);
  if (d.daclPresent() && d.dacl) rel.Dacl = put(*d.dacl);
  // The header is filled in beside the buffer and copied last, because the appends may move the
  // buffer and the offsets are not known until they are done.
  std::memcpy(out.data(), &rel, sizeof rel);
  return out;
}

// Copies the parts named in info along with the control bits that describe them. Bits of parts not
// asked for are left out, so the result does not claim, for example, a present DACL that the
// caller did not request.
Descriptor selectParts(const Descriptor& d, SECURITY_INFORMATION info) {
  Descriptor out;
  if (info & OWNER_SECURITY_INFORMATION) {
    out.owner = d.owner;
    out.control |= d.control & SE_OWNER_DEFAULTED;
  }
  if (info & GROUP_SECURITY_INFORMATION) {
    out.group = d.group;
    out.control |= d.control & SE_GROUP_DEFAULTED;
  }
  if (info & DACL_SECURITY_INFORMATION) {
    out.dacl = d.dacl;
    out.control |= d.control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_AUTO_INHERIT_REQ |
                                SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED);
  }
  if (info & SACL_SECURITY_INFORMATION) {
    out.sacl = d.sacl;
    out.control |= d.control & (SE_SACL_PRESENT | SE_SACL_DEFAULTED | SE_SACL_AUTO_INHERIT_REQ |
                                SE_SACL_AUTO_INHERITED | SE_SACL_PROTECTED);
  }
  return out;
}

namespace {

// Replaces one ACL of stored and that ACL's five control bits, leaving the other ACL and its bits
// alone. The dacl flag picks which ACL. A request without the present bit removes the stored ACL.
void mergeAcl(Descriptor& stored, const Descriptor& request, bool dacl, bool protect, bool unprotect) {
  const WORD present = dacl ? SE_DACL_PRESENT : SE_SACL_PRESENT;
  const WORD defaulted = dacl ? SE_DACL_DEFAULTED : SE_SACL_DEFAULTED;
  const WORD protectedBit = dacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED;
  const WORD autoInherited = dacl ? SE_DACL_AUTO_INHERITED : SE_SACL_AUTO_INHERITED;
  // These bits are all cleared in stored before the new ones go in. Defaulted and
  // auto-inherit-request are not taken over from the request, so both end up clear after a merge.
  const WORD all =
      present | defaulted | protectedBit | autoInherited | (dacl ? SE_DACL_AUTO_INHERIT_REQ : SE_SACL_AUTO_INHERIT_REQ);
  // The request's own protected bit is the starting point and the explicit flags override it. If
  // both flags are given, unprotect wins because it is applied last.
  bool isProtected = (request.control & protectedBit) != 0;
  if (protect) isProtected = true;
  if (unprotect) isProtected = false;
  WORD control = static_cast<WORD>(stored.control & ~all);
  if (request.control & present) control |= present;
  control |= request.control & autoInherited;
  if (isProtected) control |= protectedBit;
  stored.control = control;
  if (dacl) {
    stored.dacl = (request.control & present) ? request.dacl : std::nullopt;
  } else {
    stored.sacl = (request.control & present) ? request.sacl : std::nullopt;
  }
}

} // namespace

// Applies the parts of request named in info to stored. The protect and unprotect flags act only
// together with the information bit of their ACL; given alone they change nothing.
DWORD mergeSet(Descriptor& stored, SECURITY_INFORMATION info, const Descriptor& request) {
  // Both refusals come before the first write, so a missing group cannot leave stored with a new
  // owner and the old group.
  if ((info & OWNER_SECURITY_INFORMATION) && !request.owner) return ERROR_INVALID_OWNER;
  if ((info & GROUP_SECURITY_INFORMATION) && !request.group) return ERROR_INVALID_PRIMARY_GROUP;
  if (info & OWNER_SECURITY_INFORMATION) {
    stored.owner = request.owner;
    // An owner set by request is no longer a default one, whatever the request's defaulted bit
    // says. The group is treated the same way.
    stored.control &= static_cast<WORD>(~SE_OWNER_DEFAULTED);
  }
  if (info & GROUP_SECURITY_INFORMATION) {
    stored.group = request.group;
    stored.control &= static_cast<WORD>(~SE_GROUP_DEFAULTED);
  }
  if (info & DACL_SECURITY_INFORMATION) {
    mergeAcl(stored, request, true, (info & PROTECTED_DACL_SECURITY_INFORMATION) != 0,
             (info & UNPROTECTED_DACL_SECURITY_INFORMATION) != 0);
  }
  if (info & SACL_SECURITY_INFORMATION) {
    mergeAcl(stored, request, false, (info & PROTECTED_SACL_SECURITY_INFORMATION) != 0,
             (info & UNPROTECTED_SACL_SECURITY_INFORMATION) != 0);
  }
  return NO_ERROR;
}

} // namespace winsim::security

using namespace winsim;
using namespace winsim::security;

namespace {

// Lets an API function record its error and return FALSE in one statement.
bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

// A null ACL counts as 0 bytes, so callers need no separate test for a missing or null one.
DWORD aclLength(const BYTE* acl) {
  return acl ? reinterpret_cast<const ACL*>(acl)->AclSize : 0;
}

// Rounds up to a multiple of 4, matching the padding in buildSelfRelative: 12 stays 12, 13 becomes
// 16, and 0 stays 0.
DWORD rounded(DWORD n) {
  return (n + 3) & ~3u;
}

// The absolute descriptor a setter may change: revision 1 and not self-relative.
DWORD writable(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR*& abs) {
  if (sd == nullptr) return ERROR_INVALID_PARAMETER;
  abs = static_cast<SECURITY_DESCRIPTOR*>(sd);
  if (abs->Revision != SECURITY_DESCRIPTOR_REVISION) return ERROR_UNKNOWN_REVISION;
  // The setters store pointers, and the self-relative header has 32-bit offsets in those places,
  // so that form is refused before anything is written.
  if (abs->Control & SE_SELF_RELATIVE) return ERROR_INVALID_SECURITY_DESCR;
  return NO_ERROR;
}

} // namespace

extern "C" {

// The zeroed result is a valid absolute descriptor: no owner, no group, and both present bits
// clear. The memory must hold a whole SECURITY_DESCRIPTOR.
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  if (pSecurityDescriptor == nullptr) return fail(ERROR_INVALID_PARAMETER);
  std::memset(pSecurityDescriptor, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

// Runs the full parse and throws the copies away, so valid here means exactly what parseDescriptor
// accepts, in either form.
BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  Descriptor d;
  const DWORD rc = parseDescriptor(pSecurityDescriptor, d);
  if (rc != NO_ERROR) return fail(rc);
  return TRUE;
}

// Works on both forms and adds up the same padded pieces that buildSelfRelative writes, without
// building them. A 12-byte owner alone gives 20 + 12 = 32. The parts are not validated here, and 0
// signals a null descriptor or an unsupported revision.
DWORD WINAPI GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  RawParts raw;
  if (!rawParts(pSecurityDescriptor, raw)) return 0;
  // The size of the self-relative copy, the length callers allocate for it.
  DWORD length = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  if (raw.owner) length += rounded(sidLength(raw.owner));
  if (raw.group) length += rounded(sidLength(raw.group));
  length += rounded(aclLength(raw.sacl));
  length += rounded(aclLength(raw.dacl));
  return length;
}

// Reads just the fields that both forms share. The outputs are filled before the revision is
// judged, so a caller still gets the revision number when the call fails with
// ERROR_UNKNOWN_REVISION.
BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                         PSECURITY_DESCRIPTOR_CONTROL pControl, LPDWORD lpdwRevision) {
  if (pSecurityDescriptor == nullptr || pControl == nullptr || lpdwRevision == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const BYTE* base = static_cast<const BYTE*>(pSecurityDescriptor);
  *lpdwRevision = base[0];
  std::memcpy(pControl, base + 2, sizeof(WORD));
  if (base[0] != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  return TRUE;
}

// Changes inheritance and protection bits in place, in either form. Present, defaulted and
// self-relative bits are refused, since they describe pointers, offsets or layout that this call
// does not touch.
BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                         SECURITY_DESCRIPTOR_CONTROL ControlBitsOfInterest,
                                         SECURITY_DESCRIPTOR_CONTROL ControlBitsToSet) {
  constexpr WORD settable = SE_DACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED |
                            SE_SACL_AUTO_INHERITED | SE_DACL_PROTECTED | SE_SACL_PROTECTED;
  if (pSecurityDescriptor == nullptr || (ControlBitsOfInterest & ~settable) || (ControlBitsToSet & ~settable)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  BYTE* base = static_cast<BYTE*>(pSecurityDescriptor);
  if (base[0] != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  WORD control;
  std::memcpy(&control, base + 2, sizeof control);
  // Bits outside ControlBitsOfInterest keep their value, and bits to set that are not also of
  // interest are ignored. With control 0x1404, interest 0x1000 and nothing to set, the protected
  // bit goes and 0x0404 remains.
  control = static_cast<WORD>((control & ~ControlBitsOfInterest) | (ControlBitsToSet & ControlBitsOfInterest));
  std::memcpy(base + 2, &control, sizeof control);
  return TRUE;
}

// Hands back a pointer into the descriptor, not a copy, so the caller must not free it separately.
// A descriptor with no owner still succeeds and yields a null pointer.
BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                       LPBOOL lpbOwnerDefaulted) {
  RawParts raw;
  if (pOwner == nullptr || lpbOwnerDefaulted == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // rawParts also returns false for a null descriptor, so that case reports ERROR_UNKNOWN_REVISION
  // too.
  if (!rawParts(pSecurityDescriptor, raw)) return fail(ERROR_UNKNOWN_REVISION);
  *pOwner = const_cast<BYTE*>(raw.owner);
  *lpbOwnerDefaulted = (raw.control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

// Follows the same rules as the owner getter: a borrowed pointer, null when there is no group.
BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pGroup,
                                       LPBOOL lpbGroupDefaulted) {
  RawParts raw;
  if (pGroup == nullptr || lpbGroupDefaulted == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (!rawParts(pSecurityDescriptor, raw)) return fail(ERROR_UNKNOWN_REVISION);
  *pGroup = const_cast<BYTE*>(raw.group);
  *lpbGroupDefaulted = (raw.control & SE_GROUP_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

// A caller has to test the present flag before the pointer. Present with a null pointer is a NULL
// DACL, whereas not present means the descriptor says nothing about a DACL.
BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent, PACL* pDacl,
                                      LPBOOL lpbDaclDefaulted) {
  RawParts raw;
  if (lpbDaclPresent == nullptr || pDacl == nullptr || lpbDaclDefaulted == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (!rawParts(pSecurityDescriptor, raw)) return fail(ERROR_UNKNOWN_REVISION);
  *lpbDaclPresent = (raw.control & SE_DACL_PRESENT) ? TRUE : FALSE;
  // Windows leaves the other two untouched when no DACL is present.
  if (*lpbDaclPresent) {
    *pDacl = reinterpret_cast<PACL>(const_cast<BYTE*>(raw.dacl));
    *lpbDaclDefaulted = (raw.control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbSaclPresent, PACL* pSacl,
                                      LPBOOL lpbSaclDefaulted) {
  RawParts raw;
  if (lpbSaclPresent == nullptr || pSacl == nullptr || lpbSaclDefaulted == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (!rawParts(pSecurityDescriptor, raw)) return fail(ERROR_UNKNOWN_REVISION);
  *lpbSaclPresent = (raw.control & SE_SACL_PRESENT) ? TRUE : FALSE;
  // The pointer and defaulted outputs are written just when a SACL is present, as for the DACL, so
  // callers cannot rely on them otherwise.
  if (*lpbSaclPresent) {
    *pSacl = reinterpret_cast<PACL>(const_cast<BYTE*>(raw.sacl));
    *lpbSaclDefaulted = (raw.control & SE_SACL_DEFAULTED) ? TRUE : FALSE;
  }
  return TRUE;
}

// Stores the caller's pointer without copying or validating the SID, so the SID must live as long
// as the descriptor uses it. Null removes the owner.
BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner, BOOL bOwnerDefaulted) {
  SECURITY_DESCRIPTOR* abs;
  // NO_ERROR is 0, so the branch is taken on failure alone, and abs is ready for use after it.
  if (DWORD rc = writable(pSecurityDescriptor, abs)) return fail(rc);
  abs->Owner = pOwner;
  abs->Control =
      static_cast<WORD>(bOwnerDefaulted ? abs->Control | SE_OWNER_DEFAULTED : abs->Control & ~SE_OWNER_DEFAULTED);
  return TRUE;
}

// Keeps the caller's pointer, as the owner setter does, so the group SID must outlive its use
// through the descriptor.
BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup, BOOL bGroupDefaulted) {
  SECURITY_DESCRIPTOR* abs;
  if (DWORD rc = writable(pSecurityDescriptor, abs)) return fail(rc);
  abs->Group = pGroup;
  abs->Control =
      static_cast<WORD>(bGroupDefaulted ? abs->Control | SE_GROUP_DEFAULTED : abs->Control & ~SE_GROUP_DEFAULTED);
  return TRUE;
}

// Keeps the caller's ACL pointer unvalidated. TRUE with a null pDacl stores a NULL DACL; FALSE
// removes the DACL and ignores both pDacl and bDaclDefaulted.
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                                      BOOL bDaclDefaulted) {
  SECURITY_DESCRIPTOR* abs;
  if (DWORD rc = writable(pSecurityDescriptor, abs)) return fail(rc);
  // Both bits start out cleared, so an old defaulted mark cannot survive onto the new DACL. The
  // protected and auto-inherit bits stay.
  WORD control = static_cast<WORD>(abs->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (bDaclPresent) {
    control |= SE_DACL_PRESENT;
    if (bDaclDefaulted) control |= SE_DACL_DEFAULTED;
    abs->Dacl = pDacl;
  } else {
    abs->Dacl = nullptr;
  }
  abs->Control = control;
  return TRUE;
}

// Mirrors the DACL setter for the SACL: the pointer is kept rather than copied, and absent clears
// the pointer and both bits.
BOOL WINAPI SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bSaclPresent, PACL pSacl,
                                      BOOL bSaclDefaulted) {
  SECURITY_DESCRIPTOR* abs;
  if (DWORD rc = writable(pSecurityDescriptor, abs)) return fail(rc);
  WORD control = static_cast<WORD>(abs->Control & ~(SE_SACL_PRESENT | SE_SACL_DEFAULTED));
  if (bSaclPresent) {
    control |= SE_SACL_PRESENT;
    if (bSaclDefaulted) control |= SE_SACL_DEFAULTED;
    abs->Sacl = pSacl;
  } else {
    abs->Sacl = nullptr;
  }
  abs->Control = control;
  return TRUE;
}

// Meant to be called twice: first with a small or null buffer to learn the size, then with room
// for it. The size is written back on ERROR_INSUFFICIENT_BUFFER and left alone on success.
BOOL WINAPI MakeSelfRelativeSD(PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor,
                               PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor, LPDWORD lpdwBufferLength) {
  if (pAbsoluteSecurityDescriptor == nullptr || lpdwBufferLength == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const auto* abs = static_cast<const SECURITY_DESCRIPTOR*>(pAbsoluteSecurityDescriptor);
  if (abs->Revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  // Tested before the parse because parseDescriptor takes both forms and would accept an input
  // that is already self-relative.
  if (abs->Control & SE_SELF_RELATIVE) return fail(ERROR_BAD_DESCRIPTOR_FORMAT);
  Descriptor d;
  if (DWORD rc = parseDescriptor(pAbsoluteSecurityDescriptor, d)) return fail(rc);
  const std::vector<BYTE> bytes = buildSelfRelative(d);
  if (*lpdwBufferLength < bytes.size() || pSelfRelativeSecurityDescriptor == nullptr) {
    *lpdwBufferLength = static_cast<DWORD>(bytes.size());
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(pSelfRelativeSecurityDescriptor, bytes.data(), bytes.size());
  return TRUE;
}

// Splits a self-relative descriptor over five caller buffers. The absolute result points into the
// other four, so they must stay alive while it is in use. The size pointers are all required, even
// for parts the descriptor lacks.
BOOL WINAPI MakeAbsoluteSD(PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor,
                           PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor, LPDWORD lpdwAbsoluteSecurityDescriptorSize,
                           PACL pDacl, LPDWORD lpdwDaclSize, PACL pSacl, LPDWORD lpdwSaclSize, PSID pOwner,
                           LPDWORD lpdwOwnerSize, PSID pPrimaryGroup, LPDWORD lpdwPrimaryGroupSize) {
  if (pSelfRelativeSecurityDescriptor == nullptr || lpdwAbsoluteSecurityDescriptorSize == nullptr ||
      lpdwDaclSize == nullptr || lpdwSaclSize == nullptr || lpdwOwnerSize == nullptr ||
      lpdwPrimaryGroupSize == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const BYTE* base = static_cast<const BYTE*>(pSelfRelativeSecurityDescriptor);
  if (base[0] != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  RawParts raw;
  // The result can be ignored because the two cases in which rawParts fails, null and a wrong
  // revision, have been ruled out above.
  rawParts(pSelfRelativeSecurityDescriptor, raw);
  if (!(raw.control & SE_SELF_RELATIVE)) return fail(ERROR_BAD_DESCRIPTOR_FORMAT);
  Descriptor d;
  if (DWORD rc = fromRaw(raw, d)) return fail(rc);
  const DWORD needAbs = sizeof(SECURITY_DESCRIPTOR);
  // Sizes come from the copied parts without padding, since each part goes into its own buffer. A
  // missing part needs 0 bytes.
  const DWORD needDacl = d.dacl ? static_cast<DWORD>(d.dacl->size()) : 0;
  const DWORD needSacl = d.sacl ? static_cast<DWORD>(d.sacl->size()) : 0;
  const DWORD needOwner = d.owner ? static_cast<DWORD>(d.owner->size()) : 0;
  const DWORD needGroup = d.group ? static_cast<DWORD>(d.group->size()) : 0;
  const bool small = *lpdwAbsoluteSecurityDescriptorSize < needAbs || *lpdwDaclSize < needDacl ||
                     *lpdwSaclSize < needSacl || *lpdwOwnerSize < needOwner || *lpdwPrimaryGroupSize < needGroup;
  // A null part buffer is accepted when its part needs no bytes. If any one buffer falls short,
  // all five sizes are reported and no buffer is written, so one retry can satisfy them all.
  if (small || pAbsoluteSecurityDescriptor == nullptr || (needDacl && !pDacl) || (needSacl && !pSacl) ||
      (needOwner && !pOwner) || (needGroup && !pPrimaryGroup)) {
    *lpdwAbsoluteSecurityDescriptorSize = needAbs;
    *lpdwDaclSize = needDacl;
    *lpdwSaclSize = needSacl;
    *lpdwOwnerSize = needOwner;
    *lpdwPrimaryGroupSize = needGroup;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  auto* abs = static_cast<SECURITY_DESCRIPTOR*>(pAbsoluteSecurityDescriptor);
  std::memset(abs, 0, sizeof *abs);
  abs->Revision = SECURITY_DESCRIPTOR_REVISION;
  // fromRaw has removed the self-relative bit, which is what makes later readers take the fields
  // below as pointers rather than offsets.
  abs->Control = d.control;
  // memcpy returns its destination, so each field points at the caller's buffer and not at the
  // local copy, which is gone on return. Fields of missing parts stay null from the memset.
  if (d.owner) abs->Owner = std::memcpy(pOwner, d.owner->data(), needOwner);
  if (d.group) abs->Group = std::memcpy(pPrimaryGroup, d.group->data(), needGroup);
  if (d.dacl) abs->Dacl = static_cast<PACL>(std::memcpy(pDacl, d.dacl->data(), needDacl));
  if (d.sacl) abs->Sacl = static_cast<PACL>(std::memcpy(pSacl, d.sacl->data(), needSacl));
  return TRUE;
}

} // extern "C"

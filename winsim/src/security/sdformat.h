// Security descriptors inside winsim: an owned, parsed descriptor read from either form, its
// self-relative bytes, the parts a SECURITY_INFORMATION selects and the merge of a set request.
#pragma once

#include <windows.h>

#include "accounts/sid.h"

#include <optional>
#include <vector>

namespace winsim::security {

using AclBytes = std::vector<BYTE>;

struct Descriptor {
  // SE_* control bits without SE_SELF_RELATIVE; SE_DACL_PRESENT and SE_SACL_PRESENT say whether
  // a DACL/SACL is present, and a present one without bytes is a NULL ACL.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  std::optional<SidBytes> owner;
  std::optional<SidBytes> group;
  std::optional<AclBytes> dacl;
  std::optional<AclBytes> sacl;

  bool daclPresent() const { return (control & SE_DACL_PRESENT) != 0; }
  bool daclIsNull() const { return daclPresent() && !dacl; }
  bool saclPresent() const { return (control & SE_SACL_PRESENT) != 0; }
  // Sets a present DACL (null = NULL DACL) / removes it.
  void setDacl(std::optional<AclBytes> acl);
  void clearDacl();
  void setSacl(std::optional<AclBytes> acl);
  void clearSacl();
};

// Whether the bytes hold a well-formed ACL (revision 2 to 4, AceCount ACEs inside AclSize, each a
// known size for its type); the ACL's own AclSize bytes are what a copy takes.
bool aclIsValid(const void* acl);
AclBytes aclCopy(const void* acl);

// Reads a descriptor of either form (SE_SELF_RELATIVE picks the offsets); NO_ERROR, or
// ERROR_INVALID_SECURITY_DESCR when it is malformed (revision, a part out of place, a bad SID/ACL).
DWORD parseDescriptor(const void* descriptor, Descriptor& out);
// For self-relative bytes whose length is known (a stored descriptor): also checks every part
// lies inside the block.
DWORD parseSelfRelative(const BYTE* bytes, size_t length, Descriptor& out);

// The parts of a descriptor of either form in place, checked but not copied (for the access
// check, which runs on every open).
struct DescriptorView {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  const void* owner = nullptr;
  const void* group = nullptr;
  const ACL* dacl = nullptr; // null with SE_DACL_PRESENT: a NULL DACL
  const ACL* sacl = nullptr;
};
DWORD viewDescriptor(const void* descriptor, DescriptorView& out);

// The self-relative bytes: header, then owner, group, SACL and DACL in this order (the layout
// Windows' own security functions write).
std::vector<BYTE> buildSelfRelative(const Descriptor& descriptor);

// The parts that OWNER/GROUP/DACL/SACL_SECURITY_INFORMATION ask for (the DACL's and SACL's
// protection and auto-inherit bits go with them); other parts are absent.
Descriptor selectParts(const Descriptor& descriptor, SECURITY_INFORMATION info);

// Applies a set request to a stored descriptor: each part that `info` names is replaced by the
// request's (a NULL DACL stays a NULL DACL). For the DACL, PROTECTED_DACL_SECURITY_INFORMATION sets
// SE_DACL_PROTECTED and UNPROTECTED_DACL_SECURITY_INFORMATION clears it; with neither the request's
// own SE_DACL_PROTECTED bit decides. SE_DACL_AUTO_INHERITED follows the request's bit (the same for
// the SACL). Answers ERROR_INVALID_OWNER / ERROR_INVALID_PRIMARY_GROUP when an owner or group is
// asked for and missing, else NO_ERROR.
DWORD mergeSet(Descriptor& stored, SECURITY_INFORMATION info, const Descriptor& request);

} // namespace winsim::security

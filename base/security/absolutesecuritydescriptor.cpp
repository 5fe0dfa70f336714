// AbsoluteSecurityDescriptor.
#include "base/security/absolutesecuritydescriptor.h"

#include <cstdlib>

#include "base/runtime/raise.h"

// Builds an absolute security descriptor on the heap and fills it from copies of the DACL, owner
// and group. The descriptor stores pointers into those member copies, so each setter first
// replaces the copy and then registers its pointer. The SECURITY_ATTRIBUTES in turn point at the
// descriptor, and both are valid only while the object lives.
AbsoluteSecurityDescriptor::AbsoluteSecurityDescriptor(const VAcl& dacl, const VAccount& owner, const VAccount& group,
                                                       bool inheritHandle) {
  m_descriptor = std::malloc(SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (m_descriptor == nullptr) raiseError(L"Unable to allocate new SECURITY_DESCRIPTOR", 0);
  // The destructor does not run when a constructor throws, so the block is freed here.
  try {
    if (!InitializeSecurityDescriptor(m_descriptor, SECURITY_DESCRIPTOR_REVISION)) {
      raiseError(L"Unable to initialize SECURITY_DESCRIPTOR", GetLastError());
    }
    setDacl(dacl);
    setOwner(owner);
    setGroup(group);
  } catch (...) {
    std::free(m_descriptor);
    throw;
  }
  m_attributes.nLength = sizeof m_attributes;
  m_attributes.lpSecurityDescriptor = m_descriptor;
  m_attributes.bInheritHandle = inheritHandle ? TRUE : FALSE;
}

AbsoluteSecurityDescriptor::~AbsoluteSecurityDescriptor() {
  std::free(m_descriptor);
}

void AbsoluteSecurityDescriptor::setDacl(const VAcl& dacl) {
  m_dacl = dacl;
  // TRUE marks a DACL as present; FALSE says it was set explicitly, not by a default mechanism.
  if (!SetSecurityDescriptorDacl(m_descriptor, TRUE, m_dacl.acl(), FALSE)) {
    raiseError(L"Unable to set SECURITY_DESCRIPTOR DACL", GetLastError());
  }
}

void AbsoluteSecurityDescriptor::setOwner(const VAccount& owner) {
  m_owner = owner;
  if (!SetSecurityDescriptorOwner(m_descriptor, m_owner.psid(), FALSE)) {
    raiseError(L"Unable to set SECURITY_DESCRIPTOR owner", GetLastError());
  }
}

void AbsoluteSecurityDescriptor::setGroup(const VAccount& group) {
  m_group = group;
  if (!SetSecurityDescriptorGroup(m_descriptor, m_group.psid(), FALSE)) {
    raiseError(L"Unable to set SECURITY_DESCRIPTOR group", GetLastError());
  }
}

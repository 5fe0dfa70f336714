// AbsoluteSecurityDescriptor: an absolute security descriptor owning copies of its DACL, owner and
// group, with the SECURITY_ATTRIBUTES that point at it.
#pragma once

#include <windows.h>

#include "base/security/vaccount.h"
#include "base/security/vacl.h"

class AbsoluteSecurityDescriptor {
public:
  // An owner or group without a SID leaves the descriptor without one.
  AbsoluteSecurityDescriptor(const VAcl& dacl, const VAccount& owner, const VAccount& group, bool inheritHandle);
  ~AbsoluteSecurityDescriptor();
  // The descriptor points into the object's members.
  AbsoluteSecurityDescriptor(const AbsoluteSecurityDescriptor&) = delete;
  AbsoluteSecurityDescriptor& operator=(const AbsoluteSecurityDescriptor&) = delete;

  void setDacl(const VAcl& dacl);
  void setOwner(const VAccount& owner);
  void setGroup(const VAccount& group);

  PSECURITY_DESCRIPTOR descriptor() const { return m_descriptor; }
  SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }
  const VAcl& dacl() const { return m_dacl; }
  const VAccount& owner() const { return m_owner; }
  const VAccount& group() const { return m_group; }

private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes = {};
  VAccount m_owner;
  VAccount m_group;
  VAcl m_dacl;
};

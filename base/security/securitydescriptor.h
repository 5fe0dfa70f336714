// SecurityDescriptor: a security descriptor whose DACL SetEntriesInAclW builds from a
// SecurityEntryList, with its owner and group entries and the SECURITY_ATTRIBUTES pointing at it.
#pragma once

#include <windows.h>

#include "base/security/securityentrylist.h"

class SecurityDescriptor {
public:
  // The descriptor keeps its own copy of the entries, whose SIDs its owner and group point at.
  SecurityDescriptor(const SecurityEntryList& entries, bool inheritHandle);
  ~SecurityDescriptor();
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

  PSECURITY_DESCRIPTOR descriptor() const { return m_descriptor; }
  SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }
  PACL acl() const { return m_acl; }

private:
  SecurityEntryList m_entries;
  bool m_ownsAcl = false;
  PACL m_acl = nullptr;
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes = {};
};

// SecurityDescriptor.
#include "base/security/securitydescriptor.h"

#include <memory>

#include "base/runtime/raise.h"
#include "base/runtime/vexception.h"

namespace {

// Builds an absolute security descriptor in one constructor: the entry list yields an
// explicit-access array and the owner and group SIDs, the array becomes an ACL, and the descriptor
// then stores pointers to that ACL and those SIDs. The pointers hold only while m_entries and
// m_acl live, so the object keeps both until its destructor and cannot be copied.
const char* const here = "SecurityDescriptor::SecurityDescriptor";

} // namespace

SecurityDescriptor::SecurityDescriptor(const SecurityEntryList& entries, bool inheritHandle) : m_entries(entries) {
  DWORD count = 0;
  PSID owner = nullptr;
  PSID secondOwner = nullptr;
  PSID group = nullptr;
  {
    // The array is needed just for the ACL call; owner, secondOwner and group point into
    // m_entries, so they stay usable after this block.
    std::unique_ptr<EXPLICIT_ACCESS_W[]> array(m_entries.explicitAccessArray(count, owner, secondOwner, group));
    DWORD status = SetEntriesInAclW(count, array.get(), nullptr, &m_acl);
    if (status != ERROR_SUCCESS) raiseOsError(L"SetEntriesInAcl", status, SourceLocation(L"", here, 1135));
  }
  // A constructor that throws does not run its own destructor, so both blocks are freed here.
  // Callers pass GetLastError() as an argument, which reads it before LocalFree can change it.
  auto fail = [&](const wchar_t* call, DWORD code, int line) {
    LocalFree(m_acl);
    if (m_descriptor != nullptr) LocalFree(m_descriptor);
    raiseOsError(call, code, SourceLocation(L"", here, line));
  };
  m_descriptor = LocalAlloc(LMEM_FIXED, SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (m_descriptor == nullptr) {
    LocalFree(m_acl);
    throw vexception(L"Out of memory", SourceLocation(L"", here, 1142));
  }
  if (!InitializeSecurityDescriptor(m_descriptor, SECURITY_DESCRIPTOR_REVISION)) {
    fail(L"InitializeSecurityDescriptor", GetLastError(), 1149);
  }
  if (!SetSecurityDescriptorDacl(m_descriptor, TRUE, m_acl, FALSE)) {
    fail(L"SetSecurityDescriptorDacl", GetLastError(), 1156);
  }
  if (owner != nullptr && !SetSecurityDescriptorOwner(m_descriptor, owner, FALSE)) {
    fail(L"SetSecurityDescriptorOwner", GetLastError(), 1162);
  }
  // Set after owner, so a kind 3 entry replaces the owner of a kind 2 entry.
  if (secondOwner != nullptr && !SetSecurityDescriptorOwner(m_descriptor, secondOwner, FALSE)) {
    fail(L"SetSecurityDescriptorOwner", GetLastError(), 1168);
  }
  if (group != nullptr && !SetSecurityDescriptorGroup(m_descriptor, group, FALSE)) {
    fail(L"SetSecurityDescriptorGroup", GetLastError(), 1175);
  }
  m_attributes.nLength = sizeof m_attributes;
  m_attributes.lpSecurityDescriptor = m_descriptor;
  m_attributes.bInheritHandle = inheritHandle ? TRUE : FALSE;
  m_ownsAcl = true;
}

SecurityDescriptor::~SecurityDescriptor() {
  if (m_ownsAcl && m_acl != nullptr) LocalFree(m_acl);
  if (m_descriptor != nullptr) LocalFree(m_descriptor);
}

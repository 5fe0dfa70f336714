// String forms of security identifiers and security descriptors.
#pragma once

#include <windows.h>

#include "winsim/security.h"
#include "winsim/acl.h"

// Converts security descriptors to SDDL text and back. Both directions take this revision, and
// each allocates its result, which the caller frees with LocalFree.
#define SDDL_REVISION_1 1
#define SDDL_REVISION SDDL_REVISION_1

extern "C" {
// The result is in self-relative form, one block, so the Set functions for owner, group and ACLs
// cannot change it directly. The size pointer may be null.
BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize);
// SecurityInformation selects the parts written to the string; parts not asked for are left out of
// it.
BOOL WINAPI ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR SecurityDescriptor,
                                                                 DWORD RequestedStringSDRevision,
                                                                 SECURITY_INFORMATION SecurityInformation,
                                                                 LPWSTR* StringSecurityDescriptor,
                                                                 PULONG StringSecurityDescriptorLen);
}

#define ConvertStringSecurityDescriptorToSecurityDescriptor ConvertStringSecurityDescriptorToSecurityDescriptorW
#define ConvertSecurityDescriptorToStringSecurityDescriptor ConvertSecurityDescriptorToStringSecurityDescriptorW

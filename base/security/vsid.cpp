// VSID.
#include "base/security/vsid.h"

#include <cstdlib>

#include "base/runtime/raise.h"
#include "base/runtime/vexception.h"

// Holds one SID and remembers who allocated it, so that the destructor can release it with the
// matching call. Copies live in malloc memory and go to free, while everyone() lets the system
// allocate and leaves the release to FreeSid. Copying a null or invalid SID leaves the pointer
// null, which free accepts.
VSID::VSID(const VSID& other) : m_malloced(true) {
  if (other.m_sid == nullptr || !IsValidSid(other.m_sid)) return;
  DWORD length = GetLengthSid(other.m_sid);
  if (length == 0) return;
  m_sid = std::malloc(length);
  if (m_sid == nullptr) raiseOutOfMemory();
  CopySid(length, m_sid, other.m_sid);
}

VSID::~VSID() {
  if (m_malloced) {
    std::free(m_sid);
  } else if (m_sid != nullptr) {
    FreeSid(m_sid);
  }
}

VSID VSID::everyone() {
  VSID result;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &result.m_sid)) {
    raiseOsError(L"AllocateAndInitializeSid", GetLastError(), SourceLocation(L"", "VSID::everyone", 48));
  }
  return result;
}

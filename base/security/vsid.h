// VSID: a small SID holder for the security descriptor, freeing its SID the way it was allocated.
#pragma once

#include <windows.h>

class VSID {
public:
  VSID() = default;
  // Copies the SID with malloc when it is valid; an invalid SID gives a null pointer.
  VSID(const VSID& other);
  VSID& operator=(const VSID&) = delete;
  ~VSID();

  // S-1-1-0, allocated with AllocateAndInitializeSid.
  static VSID everyone();

  PSID sid() const { return m_sid; }

private:
  PSID m_sid = nullptr;
  bool m_malloced = false;
};

// VCriticalSectionLock: holds a critical section for the scope's lifetime (nothing for null).
#pragma once

#include <windows.h>

class VCriticalSectionLock {
public:
  explicit VCriticalSectionLock(CRITICAL_SECTION* section) : m_section(section) {
    if (m_section != nullptr) EnterCriticalSection(m_section);
  }
  ~VCriticalSectionLock() {
    if (m_section != nullptr) LeaveCriticalSection(m_section);
  }
  VCriticalSectionLock(const VCriticalSectionLock&) = delete;
  VCriticalSectionLock& operator=(const VCriticalSectionLock&) = delete;

private:
  CRITICAL_SECTION* m_section;
};

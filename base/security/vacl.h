// VAcl: one ACL in a buffer of its own that keeps its ACEs in canonical order (explicit deny,
// explicit object deny, explicit allow, explicit object allow, then the same four inherited), a new
// ACE going in front of its class; its searches, operators, normalisation and file forms.
#pragma once

#include <windows.h>

#include "base/security/vace.h"

// Applied to ACE masks before they are merged, compared or printed; null keeps the stored mask.
typedef ACCESS_MASK (*RightsMapping)(ACCESS_MASK mask);

class VAcl {
public:
  class AceIterator {
  public:
    AceIterator(const VAcl* acl, DWORD index) : m_acl(acl), m_index(index) {}
    VAce operator*() const;
    AceIterator& operator++() {
      ++m_index;
      return *this;
    }
    bool operator==(const AceIterator& other) const { return m_acl == other.m_acl && m_index == other.m_index; }
    bool operator!=(const AceIterator& other) const { return !(*this == other); }
    DWORD index() const { return m_index; }

  private:
    const VAcl* m_acl;
    DWORD m_index;
  };

  VAcl();
  explicit VAcl(const ACL* acl);
  // A copy by the insertion rule (the order within each class is reversed).
  VAcl(const VAcl& other);
  VAcl& operator=(const VAcl& other);
  // Moving hands the buffer over unchanged; the moved-from object may only be assigned or destroyed.
  VAcl(VAcl&& other) noexcept;
  VAcl& operator=(VAcl&& other) noexcept;
  ~VAcl();

  // A fresh empty ACL of 268 bytes.
  void reset();
  // Replaces the content by the other ACL's ACEs (insertion rule: the order within each class is
  // reversed). The other may be this ACL's own buffer.
  void assign(const ACL* other);
  // Inserts every ACE of the other ACL by the insertion rule, duplicates kept, no growth.
  void appendAcl(const ACL* other);
  DWORD canonicalIndex(const void* ace) const;
  DWORD requiredSize(const ACL* other, const VAce* aces, DWORD count) const;
  void reserve(const ACL* other, const VAce* aces, DWORD count);
  // Inserts each ACE not yet present by the insertion rule.
  void addAces(const VAce* aces, DWORD count);
  int findAce(const VAce& ace, int start) const;
  int findAceBySid(const void* sid, int start) const;
  VAce getAce(DWORD index) const;
  // DeleteAce, raising "Unable to delete ACL ACE (%d)".
  void deleteAce(DWORD index);
  DWORD aceCount() const;
  bool hasInheritedAce() const;

  AceIterator begin() const { return AceIterator(this, 0); }
  AceIterator end() const { return AceIterator(this, aceCount()); }

  PACL acl() const { return m_acl; }
  operator PACL() const { return m_acl; }

  // ACEs of one type, SID and mapped mask merged by their flags, then those of one type, SID and
  // flags merged by their masks; every result ACE is explicit.
  VAcl normalized(RightsMapping mapping) const;
  VAcl mergeFlags(RightsMapping mapping) const;
  VAcl mergeMasks(RightsMapping mapping) const;

  // The part of the ACL that applies to a file.
  VAcl fileAclEx(bool inheritableOnly) const;
  VAcl fileAcl() const { return fileAclEx(false); }
  // Every ACE with INHERITED_ACE set.
  VAcl markedInherited() const;

private:
  void release();
  DWORD capacity() const;
  const void* rawAce(DWORD index) const;

  PACL m_acl = nullptr;
  bool m_allocated = false;
};

// Both ACEs, duplicates dropped.
VAcl operator+(const VAce& first, const VAce& second);
// A copy of the ACL with the ACE inserted unless present.
VAcl operator+(const VAcl& acl, const VAce& ace);
// A copy of the ACL with every ACE of the other inserted, duplicates kept.
VAcl operator+(const VAcl& acl, const ACL* other);

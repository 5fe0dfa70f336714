// VAce: one ACE in a buffer of its own (access, audit and object types), its order and equality.
#pragma once

#include <windows.h>

#include <string>

#include "base/security/vaccount.h"

class VAce {
public:
  // An empty ACE (no buffer); only assignment gives it a value.
  VAce() = default;
  // Types 0-3 and 5-8; an object ACE gets object flags 0 (no GUID).
  VAce(BYTE type, BYTE flags, ACCESS_MASK mask, const VAccount& account);
  // Rebuilt from the other's type, flags, mask, SID and, for object types, object fields.
  VAce(const VAce& other);
  VAce(VAce&& other) noexcept;
  VAce& operator=(const VAce& other);
  VAce& operator=(VAce&& other) noexcept;
  ~VAce();

  void set(BYTE type, BYTE flags, ACCESS_MASK mask, const VAccount& account);
  // The same from a bare SID, without building an account.
  void set(BYTE type, BYTE flags, ACCESS_MASK mask, const SID* sid);
  // A copy of AceSize bytes of a raw ACE.
  void assign(const void* ace);
  // The GUIDs are held as the system lays them out: each only when objectFlags announces it
  // (ACE_OBJECT_TYPE_PRESENT, ACE_INHERITED_OBJECT_TYPE_PRESENT); a null GUID announced is zero.
  void setObjectAce(BYTE type, BYTE flags, ACCESS_MASK mask, DWORD objectFlags, const GUID* objectType,
                    const GUID* inheritedObjectType, const VAccount& account);

  bool empty() const { return m_ace == nullptr; }
  const void* data() const { return m_ace; }
  BYTE type() const;
  BYTE flags() const;
  WORD size() const;
  ACCESS_MASK mask() const;
  void setFlags(BYTE flags);
  void setMask(ACCESS_MASK mask);
  bool isObjectAce() const;

  PSID sid() const;
  DWORD objectFlags() const;
  // A GUID the object flags do not announce reads as the zero GUID.
  const GUID* objectType() const;
  const GUID* inheritedObjectType() const;

  bool operator==(const VAce& other) const;
  bool operator!=(const VAce& other) const { return !(*this == other); }
  // Type, then the bytes in front of the SID in memory order (flags, size, mask, object fields),
  // then SID length and bytes.
  bool operator<(const VAce& other) const;

  // The wording of the inheritance flags ("this folder, subfolders and files" ...).
  std::wstring appliesToText() const;

  // 8 for types 0-3, 44 (the largest, both GUIDs) for types 5-8; other types raise
  // "Unsupported ACE type (%d)".
  static DWORD headerSize(BYTE type);
  // The SID inside a raw ACE of types 0-3 or 5-8.
  static PSID sidOf(const void* ace);

private:
  void release();
  void build(BYTE type, BYTE flags, ACCESS_MASK mask, const SID* sid, DWORD headerBytes);
  void buildObject(BYTE type, BYTE flags, ACCESS_MASK mask, DWORD objectFlags, const GUID* objectType,
                   const GUID* inheritedObjectType, const SID* sid);

  unsigned char* m_ace = nullptr;
  bool m_allocated = false;
};

// VAce.
#include "base/security/vace.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/runtime/format.h"
#include "base/runtime/raise.h"

namespace {

// Offsets of the fields of an ACE.
const DWORD typeOffset = 0;
const DWORD flagsOffset = 1;
const DWORD sizeOffset = 2;
const DWORD maskOffset = 4;
const DWORD objectFlagsOffset = 8;
const DWORD objectTypeOffset = 12;
const DWORD plainHeader = 8;
// The longest front an object ACE can have: 12 bytes up to the first GUID, then two GUIDs of 16.
// set() also compares against it to tell object types from plain ones; the real length for a given
// ACE comes from bytesBeforeSid.
const DWORD objectHeader = 44;

const GUID zeroGuid = {};

// The four object types are consecutive numbers, 5 to 8, so one range test covers them.
bool isObjectType(BYTE type) {
  return type >= ACCESS_ALLOWED_OBJECT_ACE_TYPE && type <= SYSTEM_ALARM_OBJECT_ACE_TYPE;
}

WORD rawSize(const unsigned char* ace) {
  WORD size;
  std::memcpy(&size, ace + sizeOffset, sizeof size);
  return size;
}

DWORD rawObjectFlags(const unsigned char* ace) {
  DWORD flags;
  std::memcpy(&flags, ace + objectFlagsOffset, sizeof flags);
  return flags;
}

// The bytes in front of the SID. An object ACE holds a GUID only where its object flags announce
// one, as the system lays it out.
DWORD bytesBeforeSid(const unsigned char* ace) {
  BYTE type = ace[typeOffset];
  // Raises for a type outside 0-3 and 5-8, so no offset is worked out for an unknown layout.
  DWORD header = VAce::headerSize(type);
  if (header == plainHeader) return header;
  DWORD flags = rawObjectFlags(ace);
  // Starts at 12 and adds 16 for each announced GUID: no flag gives 12, either flag alone 28, both
  // 44.
  DWORD offset = objectTypeOffset;
  if (flags & ACE_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
  if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
  return offset;
}

} // namespace

DWORD VAce::headerSize(BYTE type) {
  if (type <= SYSTEM_ALARM_ACE_TYPE) return plainHeader;
  if (isObjectType(type)) return objectHeader;
  raiseError(L"Unsupported ACE type (%d)", 0, static_cast<int>(type));
}

// The result points into the ACE passed in and is valid only as long as that memory is.
PSID VAce::sidOf(const void* ace) {
  auto* bytes = static_cast<const unsigned char*>(ace);
  return const_cast<unsigned char*>(bytes + bytesBeforeSid(bytes));
}

VAce::VAce(BYTE type, BYTE flags, ACCESS_MASK mask, const VAccount& account) {
  set(type, flags, mask, account);
}

VAce::VAce(const VAce& other) {
  *this = other;
}

VAce::VAce(VAce&& other) noexcept
    : m_ace(std::exchange(other.m_ace, nullptr)), m_allocated(std::exchange(other.m_allocated, false)) {}

VAce& VAce::operator=(const VAce& other) {
  if (this == &other) return *this;
  if (other.m_ace == nullptr) {
    release();
    return *this;
  }
  // Built in a separate object and moved in at the end, so a raise on the way leaves this ACE as
  // it was. Only the fields and the SID are rebuilt: bytes that a raw ACE taken by assign() held
  // behind its SID are not carried over.
  VAce rebuilt;
  BYTE type = other.type();
  const SID* sid = static_cast<const SID*>(other.sid());
  if (isObjectType(type)) {
    rebuilt.buildObject(type, other.flags(), other.mask(), other.objectFlags(), other.objectType(),
                        other.inheritedObjectType(), sid);
  } else {
    rebuilt.build(type, other.flags(), other.mask(), sid, plainHeader);
  }
  *this = std::move(rebuilt);
  return *this;
}

VAce& VAce::operator=(VAce&& other) noexcept {
  if (this != &other) {
    release();
    m_ace = std::exchange(other.m_ace, nullptr);
    m_allocated = std::exchange(other.m_allocated, false);
  }
  return *this;
}

VAce::~VAce() {
  release();
}

void VAce::release() {
  if (m_ace != nullptr && m_allocated) std::free(m_ace);
  m_ace = nullptr;
  m_allocated = false;
}

void VAce::build(BYTE type, BYTE flags, ACCESS_MASK mask, const SID* sid, DWORD headerBytes) {
  DWORD sidLength = GetLengthSid(const_cast<SID*>(sid));
  auto* ace = static_cast<unsigned char*>(std::calloc(1, headerBytes + sidLength));
  if (ace == nullptr) raiseError(L"Unable to allocate ACE", 0);
  if (!CopySid(sidLength, ace + headerBytes, const_cast<SID*>(sid))) {
    // Saved first, because free may overwrite the thread's last error.
    DWORD error = GetLastError();
    std::free(ace);
    raiseError(L"Unable to copy SID", error);
  }
  // The old buffer goes only after the SID has been copied, so sid may point into this very ACE,
  // and a failure above leaves the old value in place.
  release();
  m_ace = ace;
  m_allocated = true;
  // A plain ACE for S-1-5-18, whose SID takes 12 bytes, gets 8 + 12 = 20; an object ACE with one
  // GUID gets 28 + 12 = 40.
  WORD size = static_cast<WORD>(headerBytes + sidLength);
  m_ace[typeOffset] = type;
  m_ace[flagsOffset] = flags;
  std::memcpy(m_ace + sizeOffset, &size, sizeof size);
  std::memcpy(m_ace + maskOffset, &mask, sizeof mask);
}

void VAce::buildObject(BYTE type, BYTE flags, ACCESS_MASK mask, DWORD objectFlags, const GUID* objectType,
                       const GUID* inheritedObjectType, const SID* sid) {
  // This sum must agree with bytesBeforeSid, which finds the SID again from the stored object
  // flags.
  DWORD header = objectTypeOffset;
  if (objectFlags & ACE_OBJECT_TYPE_PRESENT) header += sizeof(GUID);
  if (objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) header += sizeof(GUID);
  // Has to come before the writes below: it replaces m_ace with a buffer that has room for the
  // object fields.
  build(type, flags, mask, sid, header);
  std::memcpy(m_ace + objectFlagsOffset, &objectFlags, sizeof objectFlags);
  unsigned char* guid = m_ace + objectTypeOffset;
  if (objectFlags & ACE_OBJECT_TYPE_PRESENT) {
    std::memcpy(guid, objectType != nullptr ? objectType : &zeroGuid, sizeof(GUID));
    // Moves on only when the first GUID is present, so an inherited GUID on its own sits at offset
    // 12, not 28.
    guid += sizeof(GUID);
  }
  if (objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) {
    std::memcpy(guid, inheritedObjectType != nullptr ? inheritedObjectType : &zeroGuid, sizeof(GUID));
  }
}

void VAce::set(BYTE type, BYTE flags, ACCESS_MASK mask, const VAccount& account) {
  set(type, flags, mask, account.sid());
}

void VAce::set(BYTE type, BYTE flags, ACCESS_MASK mask, const SID* sid) {
  if (headerSize(type) == objectHeader) {
    buildObject(type, flags, mask, 0, nullptr, nullptr, sid);
  } else {
    build(type, flags, mask, sid, plainHeader);
  }
}

void VAce::assign(const void* ace) {
  // AceSize decides how much is read, so that many bytes must be readable at ace. The type is not
  // checked here; an unsupported one raises later, when the SID is asked for.
  WORD size = rawSize(static_cast<const unsigned char*>(ace));
  auto* copy = static_cast<unsigned char*>(std::malloc(size));
  if (copy == nullptr) raiseError(L"Unable to allocate ACE", 0);
  std::memcpy(copy, ace, size);
  // Released after the copy, so ace may point into this object's own buffer.
  release();
  m_ace = copy;
  m_allocated = true;
}

void VAce::setObjectAce(BYTE type, BYTE flags, ACCESS_MASK mask, DWORD objectFlags, const GUID* objectType,
                        const GUID* inheritedObjectType, const VAccount& account) {
  // buildObject would write object flags at offset 8 for a plain type too, where readers expect
  // the SID.
  if (!isObjectType(type)) raiseError(L"Not object type ACE", 0);
  buildObject(type, flags, mask, objectFlags, objectType, inheritedObjectType, account.sid());
}

// Reads the buffer without a test, as flags(), size() and mask() do, so callers must rule out
// empty() first.
BYTE VAce::type() const {
  return m_ace[typeOffset];
}

BYTE VAce::flags() const {
  return m_ace[flagsOffset];
}

WORD VAce::size() const {
  return rawSize(m_ace);
}

ACCESS_MASK VAce::mask() const {
  ACCESS_MASK mask;
  std::memcpy(&mask, m_ace + maskOffset, sizeof mask);
  return mask;
}

void VAce::setFlags(BYTE flags) {
  m_ace[flagsOffset] = flags;
}

void VAce::setMask(ACCESS_MASK mask) {
  std::memcpy(m_ace + maskOffset, &mask, sizeof mask);
}

bool VAce::isObjectAce() const {
  return isObjectType(type());
}

PSID VAce::sid() const {
  return sidOf(m_ace);
}

DWORD VAce::objectFlags() const {
  // In a plain ACE the SID begins at this offset, so its bytes would be read as object flags.
  if (!isObjectAce()) raiseError(L"Not X_X_OBJECT_ACE_TYPE", 0);
  return rawObjectFlags(m_ace);
}

const GUID* VAce::objectType() const {
  if (!(objectFlags() & ACE_OBJECT_TYPE_PRESENT)) return &zeroGuid;
  // Points into the buffer, so it is good only until this ACE is set, assigned or destroyed.
  return reinterpret_cast<const GUID*>(m_ace + objectTypeOffset);
}

const GUID* VAce::inheritedObjectType() const {
  DWORD flags = objectFlags();
  if (!(flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)) return &zeroGuid;
  DWORD offset = objectTypeOffset + ((flags & ACE_OBJECT_TYPE_PRESENT) ? sizeof(GUID) : 0);
  return reinterpret_cast<const GUID*>(m_ace + offset);
}

bool VAce::operator==(const VAce& other) const {
  if (type() != other.type()) return false;
  // The bytes in front of the SID hold flags, size and mask, so two ACEs that differ in a single
  // right or inheritance flag are unequal.
  DWORD header = bytesBeforeSid(m_ace);
  // Equal leading bytes include the object flags, so both headers then have the same length.
  if (header != bytesBeforeSid(other.m_ace) || std::memcmp(m_ace, other.m_ace, header) != 0) return false;
  return EqualSid(sid(), other.sid()) != FALSE;
}

bool VAce::operator<(const VAce& other) const {
  if (type() != other.type()) return type() < other.type();
  DWORD header = bytesBeforeSid(m_ace);
  DWORD otherHeader = bytesBeforeSid(other.m_ace);
  // Byte order, not numeric order: on little-endian Windows a mask of 0x100 (00 01 00 00) sorts
  // before a mask of 1 (01 00 00 00).
  int order = std::memcmp(m_ace, other.m_ace, header < otherHeader ? header : otherHeader);
  if (order != 0) return order < 0;
  if (header != otherHeader) return header < otherHeader;
  DWORD length = GetLengthSid(sid());
  DWORD otherLength = GetLengthSid(other.sid());
  if (length != otherLength) return length < otherLength;
  return std::memcmp(sid(), other.sid(), length) < 0;
}

std::wstring VAce::appliesToText() const {
  // Drops INHERITED_ACE (0x10), so 0x13 reads the same as 0x03, "this folder, subfolders and
  // files".
  switch (flags() & 0xEF) {
    case 0x00:
      return L"this object only";
    case 0x01:
      return L"this folder and files";
    case 0x02:
      return L"this folder and subfolders";
    case 0x03:
      return L"this folder, subfolders and files";
    case 0x09:
      return L"files only";
    case 0x0A:
      return L"subfolders only";
    case 0x0B:
      return L"subfolders and files only";
    default:
      // Prints the full flags, the inherited bit included: 0x14 is looked up as 0x04, finds no
      // wording and gives "14".
      return format(L"%X", static_cast<unsigned>(flags()));
  }
}

// VAcl: the buffer, the insertion rule, searches and operators.
#include "base/security/vacl.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/runtime/raise.h"

namespace {

const DWORD freshAclBytes = 268;

// The canonical class of an ACE type, or -1 for a type that has none.
int aceClass(const ACE_HEADER* ace) {
  // Lower numbers stand nearer the front. Explicit ACEs get 0 to 3 and inherited ones 4 to 7, so
  // an inherited plain allow is 2 + 4 = 6.
  int base;
  switch (ace->AceType) {
    case ACCESS_DENIED_ACE_TYPE:
      base = 0;
      break;
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
      base = 1;
      break;
    case ACCESS_ALLOWED_ACE_TYPE:
      base = 2;
      break;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      base = 3;
      break;
    default:
      // Audit types end here, and canonicalIndexIn turns the -1 into a raise, so they cannot be
      // inserted.
      return -1;
  }
  return (ace->AceFlags & INHERITED_ACE) ? base + 4 : base;
}

ACL_SIZE_INFORMATION sizeInformation(const ACL* acl) {
  ACL_SIZE_INFORMATION info = {};
  if (!GetAclInformation(const_cast<ACL*>(acl), &info, sizeof info, AclSizeInformation)) {
    raiseError(L"Unable to get ACL size", GetLastError());
  }
  return info;
}

DWORD canonicalIndexIn(const ACL* acl, const void* ace) {
  int wanted = aceClass(static_cast<const ACE_HEADER*>(ace));
  if (wanted < 0) raiseError(L"Invalid ACE type", ERROR_INVALID_PARAMETER);
  DWORD count = acl->AceCount;
  for (DWORD i = 0; i < count; ++i) {
    void* existing = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, &existing)) raiseError(L"Unable to get ACL ACE", GetLastError());
    int present = aceClass(static_cast<const ACE_HEADER*>(existing));
    if (present < 0) raiseError(L"Unsupported ACE type in ACL", ERROR_INVALID_PARAMETER);
    // Stops at the first ACE of the same or a later class. With classes 0, 2, 2, 6 in the ACL, a
    // new 2 goes to index 1, a 3 to index 3 and a 7 to the end, index 4. This relies on the ACL
    // being in canonical order already.
    if (present >= wanted) return i;
  }
  return count;
}

void addAceAt(PACL acl, DWORD index, const void* ace) {
  const auto* header = static_cast<const ACE_HEADER*>(ace);
  // The system refuses an object ACE offered under the plain revision.
  DWORD revision = header->AceType >= ACCESS_MIN_MS_OBJECT_ACE_TYPE && header->AceType <= ACCESS_MAX_MS_OBJECT_ACE_TYPE
                       ? ACL_REVISION_DS
                       : ACL_REVISION;
  // AddAce does not enlarge the buffer; it fails when the free bytes are too few, so room must be
  // made beforehand.
  if (!AddAce(acl, revision, index, const_cast<void*>(ace), header->AceSize)) {
    raiseError(L"Unable to add ACE to ACL", GetLastError());
  }
}

// The two ACLs must be different buffers, since each insertion shifts ACEs in the target. Source
// ACEs A, B of one class end up as B, A, because B is put in front of A.
void appendInto(PACL target, const ACL* source) {
  DWORD count = sizeInformation(source).AceCount;
  for (DWORD i = 0; i < count; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(source), i, &ace)) raiseError(L"Unable to get ACL ACE", GetLastError());
    addAceAt(target, canonicalIndexIn(target, ace), ace);
  }
}

PACL newAcl(DWORD size) {
  auto* acl = static_cast<PACL>(std::malloc(size));
  if (acl == nullptr) raiseError(L"Unable to allocate new ACL", 0);
  if (!InitializeAcl(acl, size, ACL_REVISION)) {
    DWORD error = GetLastError();
    std::free(acl);
    raiseError(L"Unable to initialize ACL", error);
  }
  return acl;
}

// Frees the block on a normal return and on a raise alike; a null block is fine for free.
struct FreeOnExit {
  void* block;
  ~FreeOnExit() { std::free(block); }
};

} // namespace

VAce VAcl::AceIterator::operator*() const {
  // Each dereference makes a new copy, and an index at or past the end raises. The iterator holds
  // just an index, so inserting or deleting ACEs changes what it refers to.
  return m_acl->getAce(m_index);
}

VAcl::VAcl() {
  reset();
}

VAcl::VAcl(const ACL* acl) {
  reset();
  try {
    assign(acl);
  } catch (...) {
    // No destructor runs for an object whose constructor fails.
    release();
    throw;
  }
}

VAcl::VAcl(const VAcl& other) : VAcl(other.m_acl) {}

VAcl& VAcl::operator=(const VAcl& other) {
  assign(other.m_acl);
  return *this;
}

VAcl::VAcl(VAcl&& other) noexcept
    : m_acl(std::exchange(other.m_acl, nullptr)), m_allocated(std::exchange(other.m_allocated, false)) {}

VAcl& VAcl::operator=(VAcl&& other) noexcept {
  if (this != &other) {
    release();
    m_acl = std::exchange(other.m_acl, nullptr);
    m_allocated = std::exchange(other.m_allocated, false);
  }
  return *this;
}

VAcl::~VAcl() {
  release();
}

void VAcl::release() {
  if (m_acl != nullptr && m_allocated) std::free(m_acl);
  m_acl = nullptr;
  m_allocated = false;
}

void VAcl::reset() {
  // Allocated before the old buffer is released, so a failure leaves the current ACL intact.
  PACL fresh = newAcl(freshAclBytes);
  release();
  m_acl = fresh;
  m_allocated = true;
}

DWORD VAcl::capacity() const {
  // Zero makes assign() and reserve() allocate when there is no buffer, as after a move.
  if (m_acl == nullptr || !m_allocated) return 0;
  ACL_SIZE_INFORMATION info = sizeInformation(m_acl);
  return info.AclBytesInUse + info.AclBytesFree;
}

const void* VAcl::rawAce(DWORD index) const {
  void* ace = nullptr;
  if (!GetAce(m_acl, index, &ace)) raiseError(L"Unable to get ACL ACE", GetLastError());
  return ace;
}

void VAcl::assign(const ACL* other) {
  ACL_SIZE_INFORMATION info = sizeInformation(other);
  // Counts the source's free bytes as well, so the copy has at least as much spare room.
  DWORD needed = info.AclBytesInUse + info.AclBytesFree;
  // Initialising the buffer wipes the source when the source is this ACL: work from a copy then.
  FreeOnExit ownCopy{nullptr};
  if (other == m_acl) {
    ownCopy.block = std::malloc(info.AclBytesInUse);
    if (ownCopy.block == nullptr) raiseError(L"Unable to allocate new ACL", 0);
    std::memcpy(ownCopy.block, other, info.AclBytesInUse);
    // The copy's header must describe only what it holds.
    static_cast<ACL*>(ownCopy.block)->AclSize = static_cast<WORD>(info.AclBytesInUse);
    other = static_cast<const ACL*>(ownCopy.block);
  }
  DWORD have = capacity();
  if (have < needed) {
    auto* grown = static_cast<PACL>(std::malloc(needed));
    if (grown == nullptr) raiseError(L"Unable to allocate new ACL", 0);
    release();
    m_acl = grown;
    m_allocated = true;
    have = needed;
  }
  // Empties the buffer, so from here the old content is gone. If a source ACE then has no
  // canonical class, the raise leaves just the ACEs inserted before it.
  if (!InitializeAcl(m_acl, have, ACL_REVISION)) raiseError(L"Unable to initialize ACL", GetLastError());
  appendInto(m_acl, other);
}

void VAcl::appendAcl(const ACL* other) {
  appendInto(m_acl, other);
}

DWORD VAcl::canonicalIndex(const void* ace) const {
  return canonicalIndexIn(m_acl, ace);
}

DWORD VAcl::requiredSize(const ACL* other, const VAce* aces, DWORD count) const {
  DWORD size = 0;
  if (m_acl != nullptr && m_allocated) size += sizeInformation(m_acl).AclBytesInUse;
  if (other != nullptr) size += sizeInformation(other).AclBytesInUse;
  if (aces != nullptr) {
    for (DWORD i = 0; i < count; ++i) size += aces[i].size();
  }
  // A fresh ACL uses 8 bytes, so one ACE of 20 needs 8 + 20 + 8 = 36 and fits in 268. With 260 in
  // use the same ACE needs 288, and reserve() allocates 576.
  return size + 8;
}

void VAcl::reserve(const ACL* other, const VAce* aces, DWORD count) {
  DWORD required = requiredSize(other, aces, count);
  if (capacity() >= required) return;
  PACL grown = newAcl(2 * required);
  try {
    // Reinsertion reverses the order within each class, so growing changes the order while an
    // early return keeps it. The old buffer stays in use until every ACE is across.
    appendInto(grown, m_acl);
  } catch (...) {
    std::free(grown);
    throw;
  }
  release();
  m_acl = grown;
  m_allocated = true;
}

void VAcl::addAces(const VAce* aces, DWORD count) {
  reserve(nullptr, aces, count);
  for (DWORD i = 0; i < count; ++i) {
    // Looked up again for each ACE, so repeats within the array are dropped as well as those
    // already in the ACL.
    if (findAce(aces[i], 0) == -1) addAceAt(m_acl, canonicalIndex(aces[i].data()), aces[i].data());
  }
}

// Starts at start, a negative one counting as 0, and returns -1 when nothing matches. Passing the
// last hit plus one continues the search.
int VAcl::findAce(const VAce& ace, int start) const {
  DWORD count = aceCount();
  DWORD header = VAce::headerSize(ace.type());
  for (DWORD i = start < 0 ? 0 : static_cast<DWORD>(start); i < count; ++i) {
    const auto* raw = static_cast<const ACE_HEADER*>(rawAce(i));
    if (raw->AceType != ace.type()) continue;
    if (ace.isObjectAce()) {
      // An object ACE's header length follows its object flags: compared as a whole ACE.
      VAce copy;
      copy.assign(raw);
      if (copy == ace) return static_cast<int>(i);
    } else if (std::memcmp(raw, ace.data(), header) == 0 && EqualSid(VAce::sidOf(raw), ace.sid())) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Matches on the SID alone, so the hit may be a deny or an allow ACE with whatever flags and mask.
int VAcl::findAceBySid(const void* sid, int start) const {
  DWORD count = aceCount();
  for (DWORD i = start < 0 ? 0 : static_cast<DWORD>(start); i < count; ++i) {
    if (EqualSid(VAce::sidOf(rawAce(i)), const_cast<void*>(sid))) return static_cast<int>(i);
  }
  return -1;
}

VAce VAcl::getAce(DWORD index) const {
  void* ace = nullptr;
  if (!GetAce(m_acl, index, &ace)) raiseError(L"Unable to get ACL ACE (%d)", GetLastError(), static_cast<int>(index));
  // The copy has its own buffer, so it outlives later insertions, deletions and growth of the ACL.
  VAce copy;
  copy.assign(ace);
  return copy;
}

void VAcl::deleteAce(DWORD index) {
  // Later ACEs move down by one, so after deleting index 1 the former index 2 is found there; a
  // loop that deletes must not step past it.
  if (!DeleteAce(m_acl, index)) raiseError(L"Unable to delete ACL ACE (%d)", GetLastError(), static_cast<int>(index));
}

DWORD VAcl::aceCount() const {
  // A moved-from ACL counts as empty, which also makes begin() equal end().
  return m_acl != nullptr ? m_acl->AceCount : 0;
}

bool VAcl::hasInheritedAce() const {
  DWORD count = aceCount();
  for (DWORD i = 0; i < count; ++i) {
    if (static_cast<const ACE_HEADER*>(rawAce(i))->AceFlags & INHERITED_ACE) return true;
  }
  return false;
}

VAcl operator+(const VAce& first, const VAce& second) {
  VAcl scratch;
  scratch.addAces(&first, 1);
  scratch.addAces(&second, 1);
  // The second ACE was put in front of the first if both share a class; this copy turns them round
  // again, giving first, second.
  return VAcl(scratch);
}

VAcl operator+(const VAcl& acl, const VAce& ace) {
  VAcl scratch(acl);
  scratch.addAces(&ace, 1);
  // Each copy reverses the order within a class. Without growth in between, A1, A2 plus N becomes
  // N, A2, A1 in scratch and A1, A2, N in the result.
  return VAcl(scratch);
}

VAcl operator+(const VAcl& acl, const ACL* other) {
  VAcl scratch(acl);
  // appendAcl does not grow the buffer, so the room for the other ACL's ACEs must be made here.
  scratch.reserve(other, nullptr, 0);
  scratch.appendAcl(other);
  return VAcl(scratch);
}

// ACLs and ACEs in place: sizes and revisions, the byte layout of each ACE kind, insertion at an
// index, deletion, the size information, generic mapping and ACLs built from explicit entries
// (written from the Windows documentation; also run under Wine).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "sddltestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sddltest;

// Copies raw memory into a vector so that one EXPECT_EQ can compare a whole block with expected
// bytes. The caller vouches that n bytes are readable from p.
std::vector<BYTE> bytesOf(const void* p, size_t n) {
  return std::vector<BYTE>(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
}

// The SID text of the ACE at an index (a plain ACE).
std::wstring aceSidText(PACL acl, DWORD index) {
  void* ace = nullptr;
  EXPECT_TRUE(GetAce(acl, index, &ace));
  LPWSTR text = nullptr;
  // The cast is right for deny and audit ACEs too, because they share the allow ACE's layout: a
  // 4-byte header, a 4-byte mask, then the SID. An object ACE may hold GUIDs before its SID and
  // must not be read this way.
  EXPECT_TRUE(ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text));
  // The text is copied first because ConvertSidToStringSidW hands back a LocalAlloc block that the
  // caller has to free.
  std::wstring out = text;
  LocalFree(text);
  return out;
}

// AclBytesInUse counts the 8-byte header as well as the ACEs, so an empty ACL already reports 8;
// AclBytesFree is what remains up to AclSize.
ACL_SIZE_INFORMATION sizeInfo(PACL acl) {
  ACL_SIZE_INFORMATION info{};
  EXPECT_TRUE(GetAclInformation(acl, &info, sizeof info, AclSizeInformation));
  return info;
}

struct AclBuffer {
  // The 0xCC fill makes bytes the API leaves unwritten visible, for example in the header's
  // reserved fields, which have to read as zero. The check is an EXPECT because GoogleTest's
  // ASSERT macros return from the function and cannot be used in a constructor.
  explicit AclBuffer(DWORD size = 256) : bytes(size, 0xCC) { EXPECT_TRUE(InitializeAcl(acl(), size, ACL_REVISION)); }
  // The pointer leads into the vector's storage, so it holds only while bytes is neither resized
  // nor destroyed.
  PACL acl() { return reinterpret_cast<PACL>(bytes.data()); }
  std::vector<BYTE> bytes;
};

} // namespace

TEST(Acls, InitializeAclChecksLengthAndRevision) {
  // The rows sit on both sides of each limit. The ACL header takes 8 bytes, so 7 is too short and
  // 8 gives an empty ACL; AclSize is a 16-bit field, so 65535 is the largest length it can hold.
  // Too short and too long fail with different codes.
  struct Case {
    DWORD length;
    DWORD revision;
    DWORD error; // 0: succeeds
  } cases[] = {
      {0, ACL_REVISION, ERROR_INSUFFICIENT_BUFFER},
      {7, ACL_REVISION, ERROR_INSUFFICIENT_BUFFER},
      {8, ACL_REVISION, 0},
      {65535, ACL_REVISION, 0},
      {65536, ACL_REVISION, ERROR_INVALID_PARAMETER},
      {64, 1, ERROR_INVALID_PARAMETER},
      {64, ACL_REVISION_DS, 0},
      {64, 5, ERROR_INVALID_PARAMETER},
  };
  // Larger than the longest length in the table, so even the 65536 row describes memory that
  // exists and its failure comes from the length check alone.
  std::vector<BYTE> buffer(65540);
  for (const auto& c : cases) {
    // Clearing the last error keeps a code left by an earlier call from passing for this one.
    SetLastError(0);
    const BOOL ok = InitializeAcl(reinterpret_cast<PACL>(buffer.data()), c.length, c.revision);
    EXPECT_EQ(c.error == 0, ok != FALSE) << c.length << " " << c.revision;
    if (c.error != 0) {
      EXPECT_EQ(c.error, GetLastError()) << c.length << " " << c.revision;
      continue;
    }
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    EXPECT_EQ(c.revision, acl->AclRevision);
    EXPECT_EQ(c.length, acl->AclSize);
    EXPECT_EQ(0, acl->AceCount);
    EXPECT_TRUE(IsValidAcl(acl)) << c.length;
  }
}

TEST(Acls, EachAceKindHasTheDocumentedLayout) {
  AclBuffer buffer;
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  std::vector<BYTE> admins = sid(L"S-1-5-32-544");
  // The ACE takes 4 bytes of header, 4 of mask and 12 of SID, 20 in all, since S-1-1-0 has one
  // subauthority. The Administrators SID has two, which makes the next ACE 24 bytes.
  ASSERT_TRUE(AddAccessAllowedAceEx(buffer.acl(), ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                    FILE_GENERIC_READ, everyone.data()));
  ASSERT_TRUE(AddAccessDeniedAce(buffer.acl(), ACL_REVISION, DELETE, admins.data()));
  // The two TRUE arguments ask for auditing of successes and failures, which become the flags 0x40
  // and 0x80, together the 0xC0 in the expected bytes.
  ASSERT_TRUE(AddAuditAccessAce(buffer.acl(), ACL_REVISION, GENERIC_ALL, everyone.data(), TRUE, TRUE));

  const std::vector<BYTE> expected = {
      // header: revision 2, AclSize 256, three ACEs
      0x02, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00,
      // allow, OI|CI, 20 bytes, 0x00120089, S-1-1-0
      0x00, 0x03, 0x14, 0x00, 0x89, 0x00, 0x12, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
      // deny, no flags, 24 bytes, DELETE, S-1-5-32-544
      0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 0x02, 0, 0,
      // audit, success|failure, 20 bytes, GENERIC_ALL, S-1-1-0
      0x02, 0xC0, 0x14, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  // Only the used part is compared: 8 + 20 + 24 + 20 = 72 bytes. Mask and size fields appear low
  // byte first, so 0x00120089 reads 89 00 12 00.
  EXPECT_EQ(expected, bytesOf(buffer.acl(), expected.size()));

  const ACL_SIZE_INFORMATION info = sizeInfo(buffer.acl());
  EXPECT_EQ(3u, info.AceCount);
  EXPECT_EQ(72u, info.AclBytesInUse);
  EXPECT_EQ(256u - 72u, info.AclBytesFree);
  void* free = nullptr;
  ASSERT_TRUE(FindFirstFreeAce(buffer.acl(), &free));
  // The first free byte follows directly after the last ACE, at the same offset that AclBytesInUse
  // reports.
  EXPECT_EQ(buffer.bytes.data() + 72, free);
  ACL_REVISION_INFORMATION revision{};
  ASSERT_TRUE(GetAclInformation(buffer.acl(), &revision, sizeof revision, AclRevisionInformation));
  EXPECT_EQ(2u, revision.AclRevision);
  EXPECT_TRUE(IsValidAcl(buffer.acl()));
}

TEST(Acls, AnAceNeedsRoomForAllOfItself) {
  std::vector<BYTE> everyone = sid(L"S-1-1-0"); // an ACE of 20 bytes
  // Header and ACE need 8 + 20 = 28 bytes, so 27 is one byte short and 28 fits exactly with
  // nothing left over.
  for (DWORD length : {27u, 28u}) {
    AclBuffer buffer(length);
    SetLastError(0);
    const BOOL ok = AddAccessAllowedAce(buffer.acl(), ACL_REVISION, 1, everyone.data());
    EXPECT_EQ(length == 28, ok != FALSE) << length;
    if (!ok) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED), GetLastError());
      // A refused ACE must leave the ACL as it was, still empty.
      EXPECT_EQ(0, buffer.acl()->AceCount);
    } else {
      EXPECT_EQ(0u, sizeInfo(buffer.acl()).AclBytesFree);
    }
  }
}

TEST(Acls, AddAceAppendsAtMaxdwordAndBeyondTheCount) {
  // The two ACEs lie next to each other here, 20 bytes apiece, so a pointer to the first with a
  // length of 40 serves as a list of both.
  AclBuffer source;
  for (const wchar_t* text : {L"S-1-5-18", L"S-1-5-19"}) {
    std::vector<BYTE> s = sid(text);
    ASSERT_TRUE(AddAccessAllowedAce(source.acl(), ACL_REVISION, 1, s.data()));
  }
  void* first = nullptr;
  ASSERT_TRUE(GetAce(source.acl(), 0, &first));
  AclBuffer target;
  // The target is empty, so index 5 lies past its end; the ACEs are appended in their source order
  // instead of the call failing.
  ASSERT_TRUE(AddAce(target.acl(), ACL_REVISION, 5, first, 40)); // both ACEs, index beyond the count
  ASSERT_TRUE(AddAce(target.acl(), ACL_REVISION, MAXDWORD, first, 20));
  ASSERT_TRUE(AddAce(target.acl(), ACL_REVISION, 0, first, 0)); // nothing to add
  const wchar_t* expected[] = {L"S-1-5-18", L"S-1-5-19", L"S-1-5-18"};
  ASSERT_EQ(3, target.acl()->AceCount);
  for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(expected[i], aceSidText(target.acl(), i)) << i;
  // 8 + 3 * 20 = 68 bytes: the call with length 0 succeeded but added neither an ACE nor any
  // bytes.
  EXPECT_EQ(8u + 3 * 20, sizeInfo(target.acl()).AclBytesInUse);
}

TEST(Acls, DeleteAceClosesTheGapAndIndexesAreChecked) {
  AclBuffer buffer;
  for (const wchar_t* text : {L"S-1-5-18", L"S-1-5-19", L"S-1-5-20"}) {
    std::vector<BYTE> s = sid(text);
    ASSERT_TRUE(AddAccessDeniedAce(buffer.acl(), ACL_REVISION, 1, s.data()));
  }
  // Removing the middle ACE moves the last one from index 2 to index 1. With two left, index 2 is
  // the first one out of range, which the later GetAce and DeleteAce calls use.
  ASSERT_TRUE(DeleteAce(buffer.acl(), 1));
  ASSERT_EQ(2, buffer.acl()->AceCount);
  EXPECT_EQ(L"S-1-5-18", aceSidText(buffer.acl(), 0));
  EXPECT_EQ(L"S-1-5-20", aceSidText(buffer.acl(), 1));
  EXPECT_EQ(8u + 2 * 20, sizeInfo(buffer.acl()).AclBytesInUse);

  void* ace = nullptr;
  SetLastError(0);
  EXPECT_FALSE(GetAce(buffer.acl(), 2, &ace));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  SetLastError(0);
  EXPECT_FALSE(DeleteAce(buffer.acl(), 2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  ACL_SIZE_INFORMATION info;
  SetLastError(0);
  // ACL_SIZE_INFORMATION holds three DWORDs, 12 bytes, so a buffer length of 4 is refused. The
  // structure is not read afterwards, which is why it needs no initial value.
  EXPECT_FALSE(GetAclInformation(buffer.acl(), &info, 4, AclSizeInformation));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(Acls, ADirectoryServiceRevisionAceRaisesTheAclRevision) {
  AclBuffer buffer;
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  // The ACL starts at ACL_REVISION and the revision passed with the ACE lifts it. The second add
  // passes the lower revision and must not bring it back down.
  ASSERT_TRUE(AddAccessAllowedAce(buffer.acl(), ACL_REVISION_DS, 1, everyone.data()));
  EXPECT_EQ(ACL_REVISION_DS, buffer.acl()->AclRevision);
  ASSERT_TRUE(AddAccessAllowedAce(buffer.acl(), ACL_REVISION, 1, everyone.data()));
  EXPECT_EQ(ACL_REVISION_DS, buffer.acl()->AclRevision);
}

TEST(Acls, IsValidAclRejectsACountBeyondTheEntries) {
  AclBuffer buffer(64);
  EXPECT_TRUE(IsValidAcl(buffer.acl()));
  // Nothing was added, so the claimed ACE would start in the 0xCC fill. Its size field would read
  // 0xCCCC, 52428 bytes, far beyond the 64 of this ACL.
  buffer.acl()->AceCount = 1;
  EXPECT_FALSE(IsValidAcl(buffer.acl()));
}

TEST(Acls, MapGenericMaskReplacesEachGenericBitByItsMapping) {
  // The members are positional: read, write, execute, all. Swapping two would still compile.
  GENERIC_MAPPING file = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  // Bits that are not generic must pass through, as DELETE and MAXIMUM_ALLOWED do. In the
  // GENERIC_ALL row the extra bit 1 is FILE_READ_DATA, which FILE_ALL_ACCESS already contains, so
  // it leaves no trace in the result.
  struct Case {
    DWORD in;
    DWORD out;
  } cases[] = {
      {GENERIC_READ, FILE_GENERIC_READ},
      {GENERIC_WRITE | DELETE, FILE_GENERIC_WRITE | DELETE},
      {GENERIC_EXECUTE | GENERIC_READ, FILE_GENERIC_EXECUTE | FILE_GENERIC_READ},
      {GENERIC_ALL | 1, FILE_ALL_ACCESS},
      {FILE_READ_DATA | MAXIMUM_ALLOWED, FILE_READ_DATA | MAXIMUM_ALLOWED},
      {0, 0},
  };
  for (const auto& c : cases) {
    // MapGenericMask rewrites the mask in place, so it works on a copy and the table row stays
    // intact for the failure message.
    DWORD mask = c.in;
    MapGenericMask(&mask, &file);
    EXPECT_EQ(c.out, mask) << std::hex << c.in;
  }
}

namespace {

// Builds an entry whose trustee is a SID. With TRUSTEE_IS_SID the ptstrName field carries the SID
// pointer instead of text; the SID is only borrowed and must outlive the entry.
EXPLICIT_ACCESS_W entry(ACCESS_MODE mode, DWORD mask, DWORD inheritance, PSID trustee) {
  EXPLICIT_ACCESS_W e{};
  e.grfAccessPermissions = mask;
  e.grfAccessMode = mode;
  e.grfInheritance = inheritance;
  e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
  e.Trustee.ptstrName = static_cast<LPWSTR>(trustee);
  return e;
}

} // namespace

TEST(EntriesInAcl, OneEntryPerModeAndInheritance) {
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  // The inheritance values turn into ACE flags: SUB_CONTAINERS_AND_OBJECTS_INHERIT gives OICI, and
  // the last row combines 1, 4 and 8 into OI, NP and IO. CC is the SDDL name for bit 1, which is
  // FILE_READ_DATA.
  struct Case {
    ACCESS_MODE mode;
    DWORD mask;
    DWORD inheritance;
    const wchar_t* dacl;
  } cases[] = {
      {SET_ACCESS, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT, L"D:(A;OICI;GA;;;WD)"},
      {GRANT_ACCESS, FILE_READ_DATA, NO_INHERITANCE, L"D:(A;;CC;;;WD)"},
      {DENY_ACCESS, DELETE, SUB_CONTAINERS_ONLY_INHERIT, L"D:(D;CI;SD;;;WD)"},
      {GRANT_ACCESS, FILE_ALL_ACCESS, INHERIT_ONLY | SUB_OBJECTS_ONLY_INHERIT | INHERIT_NO_PROPAGATE,
       L"D:(A;OINPIO;FA;;;WD)"},
  };
  for (const auto& c : cases) {
    EXPLICIT_ACCESS_W e = entry(c.mode, c.mask, c.inheritance, everyone.data());
    PACL acl = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(1, &e, nullptr, &acl)) << c.dacl;
    ASSERT_NE(nullptr, acl);
    EXPECT_TRUE(IsValidAcl(acl));
    EXPECT_EQ(c.dacl, daclText(acl));
    EXPECT_EQ(ACL_REVISION, acl->AclRevision);
    // The new ACL is sized exactly to its content, the header plus one ACE, with no spare room for
    // later additions.
    EXPECT_EQ(8u + 20u, acl->AclSize) << c.dacl;
    LocalFree(acl);
  }
}

TEST(EntriesInAcl, RevokeRemovesTheTrusteesAllowEntriesAndNamesResolve) {
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  std::vector<BYTE> system = sid(L"S-1-5-18");
  EXPLICIT_ACCESS_W first[] = {entry(SET_ACCESS, FILE_ALL_ACCESS, NO_INHERITANCE, everyone.data()),
                               entry(SET_ACCESS, FILE_GENERIC_READ, NO_INHERITANCE, system.data())};
  PACL acl = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(2, first, nullptr, &acl));
  EXPECT_EQ(L"D:(A;;FA;;;WD)(A;;FR;;;SY)", daclText(acl));

  // The mask is 0 because a revoke goes by the trustee and not by particular rights.
  EXPLICIT_ACCESS_W revoke = entry(REVOKE_ACCESS, 0, NO_INHERITANCE, everyone.data());
  PACL revoked = nullptr;
  // The old ACL is only input: the result is a separate allocation, so both have to be freed.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(1, &revoke, acl, &revoked));
  EXPECT_EQ(L"D:(A;;FR;;;SY)", daclText(revoked));
  LocalFree(revoked);

  // The null SID is a placeholder; BuildTrusteeWithNameW below replaces the trustee, form
  // included, before the entry is used.
  EXPLICIT_ACCESS_W byName = entry(SET_ACCESS, FILE_GENERIC_READ, NO_INHERITANCE, nullptr);
  BuildTrusteeWithNameW(&byName.Trustee, const_cast<LPWSTR>(L"Administrators"));
  PACL named = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(1, &byName, nullptr, &named));
  EXPECT_EQ(L"D:(A;;FR;;;BA)", daclText(named));
  LocalFree(named);
  LocalFree(acl);
}

TEST(EntriesInAcl, NothingToDoAndBadModes) {
  // A non-null start value shows that the call itself stores null when there are neither entries
  // nor an old ACL.
  PACL acl = reinterpret_cast<PACL>(1);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(0, nullptr, nullptr, &acl));
  EXPECT_EQ(nullptr, acl);
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  // 9 lies outside the ACCESS_MODE values; the rest of the entry is valid, so the mode alone
  // causes the refusal.
  EXPLICIT_ACCESS_W bad = entry(static_cast<ACCESS_MODE>(9), 1, NO_INHERITANCE, everyone.data());
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), SetEntriesInAclW(1, &bad, nullptr, &acl));
}

// ACL functions where the documentation says more than Wine does: insertion at an index, a list
// that does not fit or is not whole ACEs, flags and revisions of the adding functions, object
// ACEs, and SetEntriesInAclW's order and modes.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "sddltestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sddltest;

struct AclBuffer {
  explicit AclBuffer(DWORD size = 256) : bytes(size) { EXPECT_TRUE(InitializeAcl(acl(), size, ACL_REVISION)); }
  PACL acl() { return reinterpret_cast<PACL>(bytes.data()); }
  std::vector<BYTE> bytes;
};

PACL fromSddl(const wchar_t* dacl, PSECURITY_DESCRIPTOR& holder) {
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl, SDDL_REVISION_1, &holder, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(holder, &present, &acl, &defaulted);
  return acl;
}

} // namespace

TEST(AclsStrict, AddAceInsertsAtTheIndexGiven) {
  PSECURITY_DESCRIPTOR holder = nullptr;
  PACL source = fromSddl(L"D:(A;;CC;;;SY)(A;;CC;;;LS)(A;;CC;;;NS)", holder);
  auto ace = [&](DWORD i) {
    void* p = nullptr;
    EXPECT_TRUE(GetAce(source, i, &p));
    return p;
  };
  AclBuffer target;
  ASSERT_TRUE(AddAce(target.acl(), ACL_REVISION, 0, ace(0), 20));
  ASSERT_TRUE(AddAce(target.acl(), ACL_REVISION, 0, ace(1), 20));
  ASSERT_TRUE(AddAce(target.acl(), ACL_REVISION, 1, ace(1), 40)); // two at once, in the middle
  EXPECT_EQ(L"D:(A;;CC;;;LS)(A;;CC;;;LS)(A;;CC;;;NS)(A;;CC;;;SY)", daclText(target.acl()));

  AclBuffer full(28);
  SetLastError(0);
  EXPECT_FALSE(AddAce(full.acl(), ACL_REVISION, 0, ace(0), 40));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED), GetLastError());
  // A length that ends inside an ACE is no list of ACEs.
  SetLastError(0);
  EXPECT_FALSE(AddAce(target.acl(), ACL_REVISION, 0, ace(0), 30));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(4, target.acl()->AceCount);
  LocalFree(holder);
}

TEST(AclsStrict, TheAddingFunctionsCheckFlagsRevisionAndSid) {
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  struct Case {
    DWORD revision;
    DWORD flags;
    const void* sid;
    DWORD error;
  } cases[] = {
      {ACL_REVISION, INHERITED_ACE | OBJECT_INHERIT_ACE, everyone.data(), 0},
      {ACL_REVISION, SUCCESSFUL_ACCESS_ACE_FLAG, everyone.data(), ERROR_INVALID_FLAGS},
      {1, 0, everyone.data(), ERROR_REVISION_MISMATCH},
      {5, 0, everyone.data(), ERROR_REVISION_MISMATCH},
      {ACL_REVISION, 0, "\x02\x01", ERROR_INVALID_SID},
  };
  for (const auto& c : cases) {
    AclBuffer buffer;
    SetLastError(0);
    const BOOL ok = AddAccessAllowedAceEx(buffer.acl(), c.revision, c.flags, 1, const_cast<void*>(c.sid));
    EXPECT_EQ(c.error == 0, ok != FALSE) << c.flags << " " << c.revision;
    if (c.error) {
      EXPECT_EQ(c.error, GetLastError()) << c.flags << " " << c.revision;
    }
  }
  AclBuffer buffer;
  buffer.acl()->AceCount = 3; // no longer a well-formed ACL
  SetLastError(0);
  EXPECT_FALSE(AddAccessDeniedAce(buffer.acl(), ACL_REVISION, 1, everyone.data()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ACL), GetLastError());
}

TEST(AclsStrict, ObjectAcesCarryOnlyTheGuidsGiven) {
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  GUID type = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  AclBuffer buffer;
  SetLastError(0);
  EXPECT_FALSE(AddAccessAllowedObjectAce(buffer.acl(), ACL_REVISION, 0, 1, &type, nullptr, everyone.data()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_REVISION_MISMATCH), GetLastError());
  ASSERT_TRUE(AddAccessAllowedObjectAce(buffer.acl(), ACL_REVISION_DS, CONTAINER_INHERIT_ACE, 1, &type, nullptr,
                                        everyone.data()));
  ASSERT_TRUE(AddAccessDeniedObjectAce(buffer.acl(), ACL_REVISION_DS, 0, 2, nullptr, &type, everyone.data()));
  ASSERT_TRUE(AddAccessDeniedObjectAce(buffer.acl(), ACL_REVISION_DS, 0, 4, nullptr, nullptr, everyone.data()));
  EXPECT_EQ(ACL_REVISION_DS, buffer.acl()->AclRevision);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(buffer.acl(), 0, &ace));
  auto* object = static_cast<ACCESS_ALLOWED_OBJECT_ACE*>(ace);
  EXPECT_EQ(12u + 16u + 12u, object->Header.AceSize); // one GUID: the SID sits where the second would
  EXPECT_EQ(static_cast<DWORD>(ACE_OBJECT_TYPE_PRESENT), object->Flags);
  EXPECT_TRUE(EqualSid(&object->InheritedObjectType, everyone.data()));
  ASSERT_TRUE(GetAce(buffer.acl(), 2, &ace));
  EXPECT_EQ(12u + 12u, static_cast<ACE_HEADER*>(ace)->AceSize);
  EXPECT_TRUE(IsValidAcl(buffer.acl()));
  EXPECT_EQ(
      L"D:(OA;CI;CC;01234567-89ab-cdef-0123-456789abcdef;;WD)"
      L"(OD;;DC;;01234567-89ab-cdef-0123-456789abcdef;WD)(OD;;LC;;;WD)",
      daclText(buffer.acl()));
}

namespace {

EXPLICIT_ACCESS_W entry(ACCESS_MODE mode, DWORD mask, const wchar_t* trusteeName) {
  EXPLICIT_ACCESS_W e{};
  e.grfAccessPermissions = mask;
  e.grfAccessMode = mode;
  e.grfInheritance = NO_INHERITANCE;
  BuildTrusteeWithNameW(&e.Trustee, const_cast<LPWSTR>(trusteeName));
  return e;
}

} // namespace

TEST(EntriesInAclStrict, ModesWorkOnTheOldAclAndKeepItCanonical) {
  const wchar_t* old = L"D:(D;;CC;;;SY)(A;;CC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)";
  struct Case {
    EXPLICIT_ACCESS_W entry;
    const wchar_t* result;
  } cases[] = {
      // New deny ACEs go in front of all, new allow ACEs just before the old allow ACEs.
      {entry(DENY_ACCESS, 4, L"Users"), L"D:(D;;LC;;;BU)(D;;CC;;;SY)(A;;CC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      {entry(GRANT_ACCESS, 4, L"Users"), L"D:(D;;CC;;;SY)(A;;LC;;;BU)(A;;CC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      // GRANT takes in the trustee's allow ACE of the same inheritance and takes the rights it
      // gives out of the trustee's deny ACEs; DENY the other way round.
      {entry(GRANT_ACCESS, 4, L"SYSTEM"), L"D:(D;;CC;;;SY)(A;;CCLC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      {entry(GRANT_ACCESS, 1, L"SYSTEM"), L"D:(A;;CC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      {entry(DENY_ACCESS, 3, L"SYSTEM"), L"D:(D;;CCDC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      {entry(DENY_ACCESS, 2, L"Administrators"), L"D:(D;;DC;;;BA)(D;;CC;;;SY)(A;;CC;;;SY)(A;ID;CC;;;WD)"},
      // SET discards the trustee's explicit ACEs, deny ones included; inherited ones stay.
      {entry(SET_ACCESS, 4, L"SYSTEM"), L"D:(A;;LC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      {entry(SET_ACCESS, 4, L"Everyone"), L"D:(D;;CC;;;SY)(A;;LC;;;WD)(A;;CC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      // REVOKE removes the trustee's allow ACEs, not its deny ACEs.
      {entry(REVOKE_ACCESS, 0, L"SYSTEM"), L"D:(D;;CC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
      {entry(NOT_USED_ACCESS, 4, L"SYSTEM"), L"D:(D;;CC;;;SY)(A;;CC;;;SY)(A;;DC;;;BA)(A;ID;CC;;;WD)"},
  };
  for (auto& c : cases) {
    PSECURITY_DESCRIPTOR holder = nullptr;
    PACL acl = fromSddl(old, holder);
    PACL result = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(1, &c.entry, acl, &result)) << c.result;
    EXPECT_EQ(c.result, daclText(result));
    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(GetAclInformation(result, &info, sizeof info, AclSizeInformation));
    EXPECT_EQ(0u, info.AclBytesFree) << c.result; // sized to its ACEs
    LocalFree(result);
    LocalFree(holder);
  }
}

TEST(EntriesInAclStrict, TrusteesThatNameNobodyAreRefused) {
  EXPLICIT_ACCESS_W e = entry(SET_ACCESS, 1, L"NoSuchAccount");
  PACL acl = nullptr;
  EXPECT_EQ(static_cast<DWORD>(ERROR_NONE_MAPPED), SetEntriesInAclW(1, &e, nullptr, &acl));
  EXPECT_EQ(nullptr, acl);
  e = entry(SET_ACCESS, 1, L"CURRENT_USER");
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(1, &e, nullptr, &acl));
  EXPECT_EQ(L"D:(A;;CC;;;LA)", daclText(acl)); // the process runs as the built-in Administrator
  LocalFree(acl);
}

TEST(EntriesInAclStrict, ExplicitEntriesReadBackFromAnAcl) {
  PSECURITY_DESCRIPTOR holder = nullptr;
  PACL acl = fromSddl(L"D:(D;CI;CC;;;SY)(A;OI;FA;;;BA)(A;ID;CC;;;WD)", holder);
  ULONG count = 0;
  PEXPLICIT_ACCESS_W entries = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetExplicitEntriesFromAclW(acl, &count, &entries));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(DENY_ACCESS, entries[0].grfAccessMode);
  EXPECT_EQ(static_cast<DWORD>(SUB_CONTAINERS_ONLY_INHERIT), entries[0].grfInheritance);
  EXPECT_EQ(GRANT_ACCESS, entries[1].grfAccessMode);
  EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), entries[1].grfAccessPermissions);
  EXPECT_EQ(TRUSTEE_IS_SID, entries[1].Trustee.TrusteeForm);
  std::vector<BYTE> admins = sid(L"S-1-5-32-544");
  EXPECT_TRUE(EqualSid(entries[1].Trustee.ptstrName, admins.data()));
  // The entries build the same explicit ACL again.
  PACL rebuilt = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(count, entries, nullptr, &rebuilt));
  EXPECT_EQ(L"D:(D;CI;CC;;;SY)(A;OI;FA;;;BA)", daclText(rebuilt));
  LocalFree(rebuilt);
  LocalFree(entries);
  LocalFree(holder);
}

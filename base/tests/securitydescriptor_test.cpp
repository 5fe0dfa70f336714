// AbsoluteSecurityDescriptor, SecurityEntryList and SecurityDescriptor. Runs under Wine too.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/runtime/vexception.h"
#include "base/security/absolutesecuritydescriptor.h"
#include "base/security/securitydescriptor.h"
#include "base/security/securityentrylist.h"
#include "base/tests/acltestsupport.h"

using namespace acltest;
using Lines = std::vector<std::wstring>;

namespace {

// Returns a pointer into the descriptor, or null when no owner is set. The defaulted flag starts
// as TRUE, so the check proves that the call itself wrote FALSE.
PSID ownerOf(PSECURITY_DESCRIPTOR descriptor) {
  PSID owner = nullptr;
  BOOL defaulted = TRUE;
  EXPECT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  EXPECT_FALSE(defaulted);
  return owner;
}

PSID groupOf(PSECURITY_DESCRIPTOR descriptor) {
  PSID group = nullptr;
  BOOL defaulted = TRUE;
  EXPECT_TRUE(GetSecurityDescriptorGroup(descriptor, &group, &defaulted));
  return group;
}

// Both flags start with the opposite of what is expected, so a call that left them untouched would
// fail the checks. The ACL returned still belongs to the descriptor.
PACL daclOf(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  return dacl;
}

// Used for owner and group entries alike. The SID is passed to add separately and no access is
// described, so everything but the trustee form stays zero.
EXPLICIT_ACCESS_W ownerEntry() {
  EXPLICIT_ACCESS_W access = {};
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  return access;
}

} // namespace

TEST(AbsoluteSecurityDescriptor, PointsAtItsOwnCopiesOfDaclOwnerAndGroup) {
  // The parts live on the heap so that they can be destroyed before the checks. A descriptor that
  // pointed at the caller's objects would be left with dangling pointers.
  auto dacl = std::make_unique<VAcl>(rawOrder({allow(users, 1)}));
  auto owner = std::make_unique<VAccount>(account(admins));
  auto group = std::make_unique<VAccount>(account(localSystem));
  AbsoluteSecurityDescriptor descriptor(*dacl, *owner, *group, true);
  dacl.reset();
  owner.reset();
  group.reset();

  EXPECT_TRUE(IsValidSecurityDescriptor(descriptor.descriptor()));
  EXPECT_TRUE(EqualSid(ownerOf(descriptor.descriptor()), account(admins).psid()));
  EXPECT_TRUE(EqualSid(groupOf(descriptor.descriptor()), account(localSystem).psid()));
  PACL held = daclOf(descriptor.descriptor());
  // The same address on both sides: the descriptor refers to the very ACL that dacl() hands out,
  // so the object must live as long as the descriptor is in use.
  EXPECT_EQ(held, descriptor.dacl().acl());
  EXPECT_EQ(lines(VAcl(VAcl(held))), (Lines{L"A 00 1 S-1-5-32-545"}));
  SECURITY_ATTRIBUTES* attributes = descriptor.attributes();
  EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_EQ(attributes->lpSecurityDescriptor, descriptor.descriptor());
  EXPECT_TRUE(attributes->bInheritHandle);

  // An empty account clears the owner to null; the earlier owner does not stay in the descriptor.
  descriptor.setOwner(VAccount());
  EXPECT_EQ(ownerOf(descriptor.descriptor()), nullptr);
  descriptor.setDacl(rawOrder({deny(everyone, 2), allow(users, 1)}));
  // The ACL is fetched again because setDacl replaced it; held must not be used from here on.
  EXPECT_EQ(daclOf(descriptor.descriptor())->AceCount, 2);
  // Owner and group may both be empty, and the descriptor then reports null for them.
  AbsoluteSecurityDescriptor closed(VAcl(), VAccount(), VAccount(), false);
  EXPECT_FALSE(closed.attributes()->bInheritHandle);
  EXPECT_EQ(groupOf(closed.descriptor()), nullptr);
}

TEST(SecurityEntryList, ExplicitAccessOfOneSidAsUserOrGroup) {
  for (bool isGroup : {false, true}) {
    VSID sid = VSID::everyone();
    SecurityEntryList list = explicitAccessList(sid, GENERIC_READ, isGroup);
    ASSERT_EQ(list.entries().size(), 1u);
    const SecurityEntry& entry = list.entries()[0];
    // The kinds used in these tests are 1 for an access entry, 2 for the owner, 3 for the second
    // owner and 4 for the group.
    EXPECT_EQ(entry.kind(), 1u);
    const EXPLICIT_ACCESS_W& access = entry.access();
    EXPECT_EQ(access.grfAccessPermissions, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(access.grfAccessMode, SET_ACCESS);
    EXPECT_EQ(access.grfInheritance, static_cast<DWORD>(SUB_CONTAINERS_AND_OBJECTS_INHERIT));
    EXPECT_EQ(access.Trustee.MultipleTrusteeOperation, NO_MULTIPLE_TRUSTEE);
    EXPECT_EQ(access.Trustee.TrusteeForm, TRUSTEE_IS_SID);
    EXPECT_EQ(access.Trustee.TrusteeType, isGroup ? TRUSTEE_IS_GROUP : TRUSTEE_IS_USER);
    // The trustee points at the entry's own copy, not at the caller's SID.
    EXPECT_EQ(static_cast<PSID>(access.Trustee.ptstrName), entry.sid());
    // The addresses differ while the contents are equal, so the entry stays usable after the
    // caller's SID is gone.
    EXPECT_NE(entry.sid(), sid.sid());
    EXPECT_TRUE(EqualSid(entry.sid(), sid.sid()));
  }
}

TEST(SecurityEntryList, TheArrayHoldsTheAccessEntriesAndTheLastOwnerAndGroupWin) {
  VSID world = VSID::everyone();
  SecurityEntryList list = explicitAccessList(world, 1, false);
  // A copy of the first entry with another mask, so that the two can be told apart in the array.
  EXPLICIT_ACCESS_W second = list.entries()[0].access();
  second.grfAccessPermissions = 2;
  // After these four calls the list holds the kinds 1, 2, 1, 2, 4 at the indices 0 to 4. All of
  // them carry the same SID, which is why the checks compare addresses: the owner has to be the
  // one at index 3, not at index 1.
  list.add(2, ownerEntry(), world);
  list.add(1, second, world);
  list.add(2, ownerEntry(), world);
  list.add(4, ownerEntry(), world);
  // Starts at a value the list cannot give, so the checks prove that the count was written.
  DWORD count = 99;
  PSID owner, secondOwner, group;
  // The array comes from new[] and belongs to the caller. The owner and group pointers lead into
  // the list's entries, so the list has to outlive them.
  std::unique_ptr<EXPLICIT_ACCESS_W[]> array(list.explicitAccessArray(count, owner, secondOwner, group));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(array[0].grfAccessPermissions, 1u);
  EXPECT_EQ(array[1].grfAccessPermissions, 2u);
  EXPECT_EQ(owner, list.entries()[3].sid());
  EXPECT_EQ(secondOwner, nullptr);
  EXPECT_EQ(group, list.entries()[4].sid());

  SecurityEntryList none;
  none.add(3, ownerEntry(), world);
  // Without an access entry there is no array and the count is 0, but the second owner is still
  // found.
  EXPECT_EQ(none.explicitAccessArray(count, owner, secondOwner, group), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(secondOwner, none.entries()[0].sid());
}

TEST(SecurityDescriptor, TheDaclComesFromSetEntriesInAclAndTheOwnerOutlivesTheList) {
  // Declared outside the block so that the list is destroyed before the checks; what they read
  // must be held by the descriptor itself.
  std::unique_ptr<SecurityDescriptor> descriptor;
  {
    SecurityEntryList list = explicitAccessList(VSID::everyone(), FILE_GENERIC_READ, false);
    list.add(2, ownerEntry(), VSID::everyone());
    list.add(4, ownerEntry(), VSID::everyone());
    descriptor = std::make_unique<SecurityDescriptor>(list, true);
  }
  EXPECT_TRUE(IsValidSecurityDescriptor(descriptor->descriptor()));
  EXPECT_TRUE(EqualSid(ownerOf(descriptor->descriptor()), account(everyone).psid()));
  EXPECT_TRUE(EqualSid(groupOf(descriptor->descriptor()), account(everyone).psid()));
  // The inheritance flags are 03, for containers and objects together, and 120089 is
  // FILE_GENERIC_READ in hexadecimal.
  EXPECT_EQ(lines(VAcl(daclOf(descriptor->descriptor()))), (Lines{L"A 03 120089 S-1-1-0"}));
  EXPECT_EQ(descriptor->attributes()->lpSecurityDescriptor, descriptor->descriptor());
  EXPECT_TRUE(descriptor->attributes()->bInheritHandle);
}

TEST(SecurityDescriptor, ARefusedEntryRaisesTheCallsErrorAtItsPlace) {
  EXPLICIT_ACCESS_W access = {};
  access.grfAccessPermissions = GENERIC_READ;
  access.grfAccessMode = SET_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  wchar_t name[] = L"no-such-account-5c1e";
  access.Trustee.ptstrName = name;
  // The trustee is given by name, so the entry needs no SID and gets an empty one.
  SecurityEntryList refused(access, VSID());
  PACL unused = nullptr;
  // The same call is made directly to learn its error code, so the test does not depend on a
  // number that may differ between Windows and Wine.
  DWORD expected = SetEntriesInAclW(1, &access, nullptr, &unused);
  ASSERT_NE(expected, static_cast<DWORD>(ERROR_SUCCESS));
  try {
    SecurityDescriptor descriptor(refused, false);
    FAIL() << "no failure";
  } catch (const vosexception& e) {
    EXPECT_EQ(e.code(), expected);
    ASSERT_EQ(e.locations().size(), 1u);
    // Function name and line number are pinned as the exception reports them, so changing either
    // in the code that throws fails this test.
    EXPECT_EQ(e.locations()[0].function, "SecurityDescriptor::SecurityDescriptor");
    EXPECT_EQ(e.locations()[0].line, 1135);
  }
}

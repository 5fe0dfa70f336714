// The order VAcl keeps: each ACE in front of its class, copies reversing each class, growth, the
// sums and the order normalisation leaves; object ACEs in the system's compact layout. Linux only:
// Wine's AddAce appends whatever index it is given, and Wine has no object-ACE functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/security/aclmatch.h"
#include "base/security/vacl.h"
#include "base/tests/acltestsupport.h"

using namespace acltest;
using Lines = std::vector<std::wstring>;

TEST(VAclOrder, EachAceGoesInFrontOfItsClassAndTheClassesKeepTheirOrder) {
  VAcl acl;
  VAce a = allow(users, 1), b = allow(users, 2), c = allow(users, 4);
  acl.addAces(&a, 1);
  acl.addAces(&b, 1);
  acl.addAces(&c, 1);
  EXPECT_EQ(lines(acl), (Lines{L"A 00 4 S-1-5-32-545", L"A 00 2 S-1-5-32-545", L"A 00 1 S-1-5-32-545"}));

  VAce d = deny(users, 8), inherited = allow(everyone, 16, INHERITED_ACE), inheritedDeny = deny(everyone, 32, 0x13);
  VAce objectAllow = objectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, admins, 64, 0, 1);
  VAce objectDeny = objectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, admins, 128, 0, 3);
  for (const VAce* ace : {&inherited, &d, &objectAllow, &inheritedDeny, &objectDeny}) acl.addAces(ace, 1);
  // The last insertion outgrew the 268 bytes: the growth reversed the three allow ACEs once.
  EXPECT_EQ(lines(acl),
            (Lines{L"D 00 8 S-1-5-32-545", L"OD 00 80 S-1-5-32-544", L"A 00 1 S-1-5-32-545", L"A 00 2 S-1-5-32-545",
                   L"A 00 4 S-1-5-32-545", L"OA 00 40 S-1-5-32-544", L"D 13 20 S-1-1-0", L"A 10 10 S-1-1-0"}));
  EXPECT_TRUE(acl.hasInheritedAce());
  EXPECT_EQ(acl.canonicalIndex(VAce(deny(everyone, 1, INHERITED_ACE)).data()), 6u);
  EXPECT_EQ(acl.canonicalIndex(VAce(allow(everyone, 1)).data()), 2u);
}

TEST(VAclOrder, CopiesReverseEachClassAndACopyOfACopyRestoresIt) {
  VAcl original = rawOrder({deny(users, 1), deny(users, 2), allow(users, 3), allow(users, 4)});
  VAcl copy(original);
  EXPECT_EQ(lines(copy),
            (Lines{L"D 00 2 S-1-5-32-545", L"D 00 1 S-1-5-32-545", L"A 00 4 S-1-5-32-545", L"A 00 3 S-1-5-32-545"}));
  VAcl again(copy);
  EXPECT_EQ(lines(again), lines(original));
  VAcl fromRaw(original.acl());
  EXPECT_EQ(lines(fromRaw), lines(copy));
  EXPECT_FALSE(original.hasInheritedAce());
}

TEST(VAclOrder, AssigningAnAclItsOwnBufferReversesEachClass) {
  VAcl acl = rawOrder({deny(users, 1), allow(users, 2), allow(everyone, 3)});
  acl.assign(acl.acl());
  EXPECT_EQ(lines(acl), (Lines{L"D 00 1 S-1-5-32-545", L"A 00 3 S-1-1-0", L"A 00 2 S-1-5-32-545"}));
  VAcl& same = acl;
  acl = same;
  EXPECT_EQ(lines(acl), (Lines{L"D 00 1 S-1-5-32-545", L"A 00 2 S-1-5-32-545", L"A 00 3 S-1-1-0"}));
}

TEST(VAclOrder, AddAcesDropsExactDuplicatesOnly) {
  VAcl acl;
  VAce batch[] = {allow(users, FILE_GENERIC_READ), allow(users, FILE_GENERIC_READ),
                  allow(users, FILE_GENERIC_READ, OBJECT_INHERIT_ACE)};
  acl.addAces(batch, 3);
  acl.addAces(batch, 1);
  EXPECT_EQ(lines(acl), (Lines{L"A 01 120089 S-1-5-32-545", L"A 00 120089 S-1-5-32-545"}));
  EXPECT_EQ(acl.findAce(batch[0], 0), 1);
  EXPECT_EQ(acl.findAce(batch[0], 2), -1);
  EXPECT_EQ(acl.findAce(allow(everyone, FILE_GENERIC_READ), 0), -1);
}

TEST(VAclOrder, GrowthReversesWhatIsThere) {
  // A SID of 15 sub-authorities makes a 76-byte ACE.
  std::wstring wide = L"S-1-5-21";
  for (int i = 0; i < 14; ++i) wide += L"-7";
  std::vector<VAce> many;
  for (DWORD i = 1; i <= 200; ++i) many.push_back(allow(wide.c_str(), i));
  VAcl grown;
  grown.addAces(many.data(), 50);
  grown.addAces(many.data() + 50, 150);
  ASSERT_EQ(grown.aceCount(), 200u);
  // The first batch was reversed once by the second batch's growth.
  EXPECT_EQ(grown.getAce(0).mask(), 200u);
  EXPECT_EQ(grown.getAce(149).mask(), 51u);
  EXPECT_EQ(grown.getAce(150).mask(), 1u);
  EXPECT_EQ(grown.getAce(199).mask(), 50u);
}

TEST(VAceBuild, AnObjectAceOfTheSystemIsCopiedAndComparedAsItIs) {
  GUID type = guid(9);
  PACL raw = static_cast<PACL>(std::malloc(256));
  ASSERT_TRUE(InitializeAcl(raw, 256, ACL_REVISION_DS));
  ASSERT_TRUE(AddAccessAllowedObjectAce(raw, ACL_REVISION_DS, 0, 0x10, &type, nullptr, account(users).psid()));
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(raw, 0, &ace));
  VAce copy;
  copy.assign(ace);
  EXPECT_TRUE(EqualSid(copy.sid(), account(users).psid()));
  EXPECT_EQ(copy.objectType()->Data1, 9u);
  EXPECT_EQ(copy.inheritedObjectType()->Data1, 0u);
  VAce rebuilt(copy);
  EXPECT_EQ(rebuilt, copy);
  EXPECT_EQ(rebuilt.size(), copy.size());
  VAcl acl(raw);
  EXPECT_EQ(acl.findAce(rebuilt, 0), 0);
  EXPECT_EQ(acl.findAceBySid(account(users).psid(), 0), 0);
  std::free(raw);
}

TEST(VAclOrder, TheSumsReturnACopyOfTheirScratchAcl) {
  // The scratch ACL holds the second in front; the returned copy reverses that.
  EXPECT_EQ(lines(allow(users, 1) + allow(localSystem, 2)), (Lines{L"A 00 1 S-1-5-32-545", L"A 00 2 S-1-5-18"}));

  VAcl base = rawOrder({allow(users, 1), allow(everyone, 2)});
  EXPECT_EQ(lines(base + allow(users, 1)), lines(base));
  EXPECT_EQ(lines(base + deny(users, 1)), (Lines{L"D 00 1 S-1-5-32-545", L"A 00 1 S-1-5-32-545", L"A 00 2 S-1-1-0"}));
  EXPECT_EQ(lines(base + rawOrder({allow(everyone, 8), deny(users, 1)}).acl()),
            (Lines{L"D 00 1 S-1-5-32-545", L"A 00 1 S-1-5-32-545", L"A 00 2 S-1-1-0", L"A 00 8 S-1-1-0"}));
}

TEST(VAclOrder, NormalizedKindsStayApartEverythingTurnsExplicitAndClassesAscend) {
  VAcl acl = rawOrder({deny(users, 1, INHERITED_ACE), allow(users, 1, INHERITED_ACE), allow(users, 2),
                       allow(everyone, 4), allow(admins, 8, INHERITED_ACE)});
  VAcl normal = normalizeAcl(acl, SE_FILE_OBJECT);
  EXPECT_FALSE(normal.hasInheritedAce());
  // Inherited and explicit ACEs of one account with different masks stay two ACEs.
  // Within a class the ACEs follow their merge keys (flags, size, mask, SID) in ascending order.
  EXPECT_EQ(lines(normal), (Lines{L"D 00 1 S-1-5-32-545", L"A 00 4 S-1-1-0", L"A 00 2 S-1-5-32-545",
                                  L"A 00 8 S-1-5-32-544", L"A 00 1 S-1-5-32-545"}));
}

// VAce and VAcl where the order of the ACEs plays no part: equality and the order of map keys,
// refused types, searches, the removal helpers, normalisation results of one ACE, matching and the
// text of ACEs. Runs under Wine too.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/runtime/format.h"
#include "base/security/aclmatch.h"
#include "base/security/acltext.h"
#include "base/security/aclutils.h"
#include "base/security/vacl.h"
#include "base/tests/acltestsupport.h"

using namespace acltest;
using Lines = std::vector<std::wstring>;

// The lines are compared sorted, because the order after a copy depends on where AddAce puts an
// ACE, and this test also runs where AddAce ignores the index.
TEST(VAclInsertion, AssigningAnAclItsOwnBufferKeepsItsAces) {
  VAcl acl = rawOrder({deny(users, 1), allow(users, 2), allow(everyone, 3)});
  Lines before = sortedLines(acl);
  // The source pointer lies inside the buffer being replaced. An assign that released or cleared
  // that buffer before reading it would lose the three ACEs.
  acl.assign(acl.acl());
  EXPECT_EQ(sortedLines(acl), before);
  // The reference makes source and target one object, so operator= is tried on itself as well.
  VAcl& same = acl;
  acl = same;
  EXPECT_EQ(sortedLines(acl), before);
}

TEST(VAclInsertion, DuplicatesAreDroppedByAddAcesAndKeptByTheAclSum) {
  VAcl acl;
  // The first two entries are identical and the third differs from them in its flags alone, so two
  // distinct ACEs are expected. The later call with a count of 1 offers the first entry again,
  // against an ACL that already holds it.
  VAce batch[] = {allow(users, FILE_GENERIC_READ), allow(users, FILE_GENERIC_READ),
                  allow(users, FILE_GENERIC_READ, OBJECT_INHERIT_ACE)};
  acl.addAces(batch, 3);
  acl.addAces(batch, 1);
  EXPECT_EQ(sortedLines(acl), (Lines{L"A 00 120089 S-1-5-32-545", L"A 01 120089 S-1-5-32-545"}));
  EXPECT_EQ(acl.findAce(allow(everyone, FILE_GENERIC_READ), 0), -1);
  // Just the presence of the ACE is checked, since its index depends on the insertion order.
  EXPECT_GE(acl.findAce(batch[2], 0), 0);

  EXPECT_EQ(lines(allow(users, 1) + allow(users, 1)), (Lines{L"A 00 1 S-1-5-32-545"}));
  VAcl base = rawOrder({allow(users, 1), allow(everyone, 2)});
  EXPECT_EQ(sortedLines(base + allow(users, 1)), sortedLines(base));
  // Adding a whole ACL does not look for duplicates: 2 ACEs plus the same 2 give 4. Adding a
  // single ACE, as two lines above, leaves the ACL as it was when the ACE is already there.
  EXPECT_EQ((base + base.acl()).aceCount(), 4u);
  EXPECT_EQ(lines(everyoneFullAccessAcl()), (Lines{L"A 03 10000000 S-1-1-0"}));
}

TEST(VAclInsertion, ADoubledSizeBeyondSixteenBitsFailsToInitialize) {
  // A SID of 15 sub-authorities makes a 76-byte ACE: 450 of them need more than 64 KB doubled.
  std::wstring wide = L"S-1-5-21";
  // The starting text has one sub-authority (21), and 14 more make 15, the most a SID can hold.
  // The SID then takes 8 + 15 * 4 = 68 bytes, and the ACE header and mask add 8.
  for (int i = 0; i < 14; ++i) wide += L"-7";
  std::vector<VAce> many;
  // The masks differ so that addAces finds no duplicates to drop and the sizes add up as planned.
  for (DWORD i = 1; i <= 450; ++i) many.push_back(allow(wide.c_str(), i));
  VAcl grown;
  // 200 * 76 = 15200 bytes, doubled 30400, which still fits the 16-bit AclSize field.
  grown.addAces(many.data(), 200);
  EXPECT_EQ(grown.aceCount(), 200u);
  VAcl tooLarge;
  // 450 * 76 = 34200 bytes, doubled 68400, which is above 65535. The ACEs alone would have fitted;
  // it is the doubling that exceeds the limit.
  EXPECT_TRUE(contains(messageOf([&] { tooLarge.addAces(many.data(), 450); }), "Unable to initialize ACL"));
  // The failed growth must leave the ACL usable and without part of the batch.
  EXPECT_EQ(tooLarge.aceCount(), 0u);
}

TEST(VAclInsertion, AnAuditAceNeitherEntersNorLetsAnotherIn) {
  VAce audit(SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG, GENERIC_ALL, account(everyone));
  VAcl acl;
  EXPECT_TRUE(contains(messageOf([&] { acl.addAces(&audit, 1); }), "Invalid ACE type"));
  // AddAce works on the raw ACL and so bypasses the type check of addAces. This is how the test
  // gets an audit ACE inside, as could happen with an ACL built elsewhere.
  ASSERT_TRUE(AddAce(acl.acl(), ACL_REVISION, MAXDWORD, const_cast<void*>(audit.data()), audit.size()));
  VAce plain = allow(users, 1);
  // The offered ACE is acceptable here; the refusal comes from what the ACL already holds, hence
  // the different message.
  EXPECT_TRUE(contains(messageOf([&] { acl.addAces(&plain, 1); }), "Unsupported ACE type in ACL"));
  EXPECT_TRUE(contains(messageOf([&] { VAcl copy(acl); }), "Invalid ACE type"));
}

TEST(VAceBuild, RefusedTypesAndObjectFields) {
  // Type 4 lies between the plain types 0 to 3 and the object types 5 to 8, and 9 is the first
  // value after them.
  EXPECT_EQ(messageOf([] { VAce(4, 0, 1, account(users)); }), "Unsupported ACE type (4)");
  EXPECT_EQ(messageOf([] { VAce(9, 0, 1, account(users)); }), "Unsupported ACE type (9)");
  // Type 0 is the plain allow type, which has no room for object flags or GUIDs. The check after
  // this one is the reverse: asking a plain ACE for its object flags raises too.
  EXPECT_EQ(messageOf([] {
              VAce ace;
              ace.setObjectAce(0, 0, 1, 0, nullptr, nullptr, account(users));
            }),
            "Not object type ACE");
  EXPECT_EQ(messageOf([] { allow(users, 1).objectFlags(); }), "Not X_X_OBJECT_ACE_TYPE");

  VAce object = objectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, users, 7, CONTAINER_INHERIT_ACE, 5);
  // 44 = 4 for the header, 4 for the mask, 4 for the object flags and 2 * 16 for the GUIDs; the
  // SID starts right behind them.
  EXPECT_EQ(object.size(), 44 + GetLengthSid(account(users).psid()));
  EXPECT_EQ(static_cast<const unsigned char*>(object.sid()) - static_cast<const unsigned char*>(object.data()), 44);
  VAce copy(object);
  EXPECT_EQ(copy, object);
  EXPECT_EQ(copy.objectFlags(), static_cast<DWORD>(ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT));
  EXPECT_EQ(copy.objectType()->Data1, 5u);
  EXPECT_EQ(copy.inheritedObjectType()->Data1, 6u);
  // Seed 8 changes nothing but the GUIDs, so equality has to look at them as well.
  EXPECT_NE(objectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, users, 7, CONTAINER_INHERIT_ACE, 8), object);

  // A GUID the object flags do not announce is not stored, as the system lays object ACEs out.
  GUID only = guid(3);
  VAce one;
  one.setObjectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, 0, 1, ACE_INHERITED_OBJECT_TYPE_PRESENT, &only, &only,
                   account(users));
  // 28 = 12 fixed bytes plus one GUID of 16, although two GUID pointers were passed.
  EXPECT_EQ(one.size(), 28 + GetLengthSid(account(users).psid()));
  EXPECT_TRUE(EqualSid(one.sid(), account(users).psid()));
  // Asking for a GUID that is not stored gives a zero GUID, not a null pointer, so callers can
  // read it without a check.
  EXPECT_EQ(one.objectType()->Data1, 0u);
  EXPECT_EQ(one.inheritedObjectType()->Data1, 3u);
  // The plain constructor also takes object types; it announces no GUID, so the SID follows the 12
  // fixed bytes.
  VAce plainObject(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 1, account(users));
  EXPECT_EQ(plainObject.size(), 12 + GetLengthSid(account(users).psid()));
  EXPECT_NE(plainObject, one);
}

TEST(VAceOrder, EqualityAndTheStrictOrderOfMapKeys) {
  EXPECT_EQ(allow(users, 1), allow(users, 1));
  EXPECT_NE(allow(users, 1), allow(users, 2));
  EXPECT_NE(allow(users, 1), allow(users, 1, OBJECT_INHERIT_ACE));
  EXPECT_NE(allow(users, 1), deny(users, 1));
  EXPECT_NE(allow(users, 1), allow(admins, 1));

  // The order follows the bytes in memory, not the numeric values: mask 0x100 is stored as 00 01
  // 00 00 and sorts before 0x01, stored as 01 00 00 00. An ACE of S-1-1-0 takes 20 bytes and one
  // of S-1-5-32-545 takes 24, which puts the former first.
  struct Case {
    VAce less, more;
  } cases[] = {
      {allow(users, 0xFF), deny(users, 0x01)},     // the type first
      {allow(users, 0x100), allow(users, 0x01)},   // the mask from its low-order byte
      {allow(users, 0x01), allow(users, 0x01, 1)}, // the flags before the mask
      {allow(everyone, 0x01), allow(users, 0x01)}, // a shorter SID has the smaller AceSize
      {allow(admins, 0x01), allow(users, 0x01)},   // then the SID bytes
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.less < c.more) << c.less.mask() << " " << c.more.mask();
    EXPECT_FALSE(c.more < c.less);
  }
  // A map key must never be less than itself, or lookups in the map break.
  EXPECT_FALSE(allow(users, 1) < allow(users, 1));
}

TEST(VAclSearch, FindBySidFromAStartAndGetAceOutOfRange) {
  VAcl acl = rawOrder({deny(users, 1), allow(everyone, 2), allow(users, 3)});
  EXPECT_EQ(acl.findAceBySid(account(users).psid(), 0), 0);
  // The result is an index into the whole ACL, not an offset from the start, so a caller continues
  // at result + 1. A start equal to the ACE count, as in the next line, is allowed and finds
  // nothing.
  EXPECT_EQ(acl.findAceBySid(account(users).psid(), 1), 2);
  EXPECT_EQ(acl.findAceBySid(account(users).psid(), 3), -1);
  EXPECT_EQ(acl.findAceBySid(account(admins).psid(), 0), -1);
  EXPECT_EQ(acl.aceCount(), 3u);
  EXPECT_TRUE(contains(messageOf([&] { acl.getAce(3); }), "Unable to get ACL ACE (3)"));
  DWORD walked = 0;
  for (VAcl::AceIterator i = acl.begin(); i != acl.end(); ++i) ++walked;
  EXPECT_EQ(walked, 3u);
}

TEST(VAclRemove, AcesOfOneSidAllOrOnlyTheDenyOnes) {
  VAce denyObject = objectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, users, 4, 0, 1);
  VAcl acl = rawOrder({deny(users, 1), deny(users, 2), denyObject, deny(everyone, 8), allow(users, 16),
                       allow(users, 32, INHERITED_ACE)});
  // With true, the allow ACEs of the SID stay, while its object deny ACE goes like the plain ones.
  // The three survivors fall into three different classes, so their order can be compared exactly.
  VAcl denyGone = removeAcesOfSid(acl, account(users).psid(), true);
  EXPECT_EQ(lines(denyGone), (Lines{L"D 00 8 S-1-1-0", L"A 00 10 S-1-5-32-545", L"A 10 20 S-1-5-32-545"}));
  VAcl allGone = removeAcesOfSid(acl, account(users).psid(), false);
  EXPECT_EQ(lines(allGone), (Lines{L"D 00 8 S-1-1-0"}));
  // No ACE belongs to this SID, so six come back. That also shows the two earlier removals left
  // the source ACL untouched.
  EXPECT_EQ(lines(removeAcesOfSid(acl, account(admins).psid(), false)).size(), 6u);
}

TEST(VAclRemove, UnmappedSidsGoAndMappedOnesStay) {
  VAcl acl = rawOrder({deny(nobody, 1), allow(everyone, 2), allow(nobody, 3), allow(admins, 4)});
  // An unmapped SID loses its deny ACE as well as its allow ACE.
  EXPECT_EQ(lines(removeUnmappedAces(acl)), (Lines{L"A 00 2 S-1-1-0", L"A 00 4 S-1-5-32-544"}));
}

TEST(AclGenericRights, EachGenericBitBecomesItsFileRights) {
  struct Case {
    ACCESS_MASK in, out;
  } cases[] = {
      {GENERIC_READ, 0x120089},
      {GENERIC_WRITE, 0x120116},
      {GENERIC_EXECUTE, 0x1200A0},
      {GENERIC_ALL, 0x1F01FF},
      {GENERIC_READ | GENERIC_EXECUTE | DELETE, 0x1200A9 | DELETE},
      {0x1F01FF, 0x1F01FF},
      {0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapGenericFileRights(c.in), c.out) << std::hex << c.in;
    // Mapping a second time must change nothing, because the results contain no generic bits. For
    // example, 0x120089 | 0x1200A0 gives 0x1200A9, and DELETE passes through.
    EXPECT_EQ(mapGenericFileRights(mapGenericFileRights(c.in)), c.out);
  }
}

TEST(AclNormalize, FlagsOfEqualMasksMergeWithInheritOnlyOnlyWhenAllHadIt) {
  // The flags are joined, then inherit-only (0x08) goes unless both had it, and inherited (0x10)
  // goes in any case. So 0x0B with 0x00 gives 0x03, while 0x1A with 0x09 gives 0x1B and, without
  // 0x10, 0x0B.
  struct Case {
    BYTE first, second, merged;
  } cases[] = {
      {0x01, 0x02, 0x03}, {0x0B, 0x00, 0x03},
      {0x09, 0x0A, 0x0B}, {0x13, 0x00, 0x03}, // inherited joins the explicit class
      {0x1A, 0x09, 0x0B},
  };
  for (const Case& c : cases) {
    VAcl acl = rawOrder({allow(users, 0x1200A9, c.first), allow(users, 0x1200A9, c.second)});
    VAcl normal = normalizeAclWith(acl, nullptr);
    EXPECT_EQ(lines(normal), (Lines{format(L"A %02X 1200A9 S-1-5-32-545", static_cast<unsigned>(c.merged))}))
        << int(c.first) << " + " << int(c.second);
  }
}

TEST(AclNormalize, MasksMergeInTheSecondPassAndTheMappingDecidesTheFirst) {
  VAcl acl = rawOrder({allow(users, GENERIC_READ, 0x03), allow(users, 0x1200A0, 0x03)});
  // Mapped first, GENERIC_READ becomes 0x120089; the two ACEs have equal flags, so their masks
  // join to 0x1200A9.
  EXPECT_EQ(lines(normalizeAclWith(acl, mapGenericFileRights)), (Lines{L"A 03 1200A9 S-1-5-32-545"}));
  EXPECT_EQ(lines(normalizeAcl(acl, SE_FILE_OBJECT)), (Lines{L"A 03 1200A9 S-1-5-32-545"}));
  // The first pass joins ACEs of equal masks, and these differ, so both remain for the second
  // pass.
  EXPECT_EQ(acl.mergeFlags(nullptr).aceCount(), 2u);
  EXPECT_EQ(lines(normalizeAclWith(acl, nullptr)), (Lines{L"A 03 801200A0 S-1-5-32-545"}));
  // A registry key gets the same result as no mapping at all: the generic bit stays beside the
  // specific rights, as 0x80000000 | 0x1200A0. The file mapping would be wrong for it.
  EXPECT_EQ(lines(normalizeAcl(acl, SE_REGISTRY_KEY)), (Lines{L"A 03 801200A0 S-1-5-32-545"}));
}

TEST(AclMatch, TypeAndSidDecideFlagsDoNotAndTheComparerJudgesTheMask) {
  VAcl acl = rawOrder({allow(users, FILE_ALL_ACCESS), deny(users, FILE_ALL_ACCESS), allow(everyone, GENERIC_READ),
                       allow(users, GENERIC_READ, 0x0B)});
  // The leftover 99 shows that a search replaces the contents of the list instead of appending.
  std::vector<DWORD> found = {99};
  // Index 0 matches because full access covers reading, and index 3 by its equal mask. Index 1 has
  // the wrong type and index 2 the wrong SID.
  EXPECT_TRUE(findMatchingAces(acl, allow(users, GENERIC_READ, 0x0B), maskCovered, &found));
  EXPECT_EQ(found, (std::vector<DWORD>{0, 3}));
  // Without a comparer the masks must be equal as they stand, so index 3 drops out.
  EXPECT_TRUE(findMatchingAces(acl, allow(users, FILE_ALL_ACCESS, 0x00), nullptr, &found));
  EXPECT_EQ(found, (std::vector<DWORD>{0}));
  EXPECT_FALSE(findMatchingAces(acl, allow(everyone, FILE_ALL_ACCESS), maskCovered, &found));
  EXPECT_TRUE(found.empty());
  // maskEqual treats GENERIC_READ and FILE_GENERIC_READ as equal. The same search without a
  // comparer, in the next line, fails on the unmapped bits. The list pointer may be null when just
  // the answer matters.
  EXPECT_TRUE(findMatchingAces(acl, allow(everyone, FILE_GENERIC_READ), maskEqual, nullptr));
  EXPECT_FALSE(findMatchingAces(acl, allow(everyone, FILE_GENERIC_READ), nullptr, nullptr));
  EXPECT_FALSE(findMatchingAces(acl, allow(admins, 0), nullptr, nullptr));
  // The first argument is the wanted mask and the second the one held; swapping them reverses the
  // answer.
  EXPECT_TRUE(maskCovered(GENERIC_READ, FILE_ALL_ACCESS));
  EXPECT_FALSE(maskCovered(FILE_ALL_ACCESS, GENERIC_READ));
  EXPECT_TRUE(maskEqual(GENERIC_ALL, FILE_ALL_ACCESS));
}

TEST(AclText, OneLinePerAceWithItsScopeKindAndMask) {
  // The inherited bit 0x10 does not change a known scope: 0x13 reads like 0x03. Combinations
  // without a wording are printed as hexadecimal flags with that bit kept, hence 14.
  struct Case {
    BYTE flags;
    const wchar_t* scope;
  } cases[] = {
      {0x00, L"this object only"},
      {0x01, L"this folder and files"},
      {0x02, L"this folder and subfolders"},
      {0x03, L"this folder, subfolders and files"},
      {0x13, L"this folder, subfolders and files"},
      {0x09, L"files only"},
      {0x0A, L"subfolders only"},
      {0x1B, L"subfolders and files only"},
      {0x14, L"14"},
      {0x08, L"8"},
  };
  // The account's name varies with the system's language, so the expected text takes it from the
  // account itself.
  std::wstring who = account(everyone).toString();
  for (const Case& c : cases) {
    EXPECT_EQ(allow(everyone, 1, c.flags).appliesToText(), c.scope) << int(c.flags);
    EXPECT_EQ(aceText(allow(everyone, 0xABC, c.flags), nullptr),
              who + L": allow for " + c.scope + L" ACE with access mask ABC\n");
  }
  // No machine can resolve this SID, so its string form stands in for the name and the whole line
  // can be spelled out.
  EXPECT_EQ(aceText(deny(nobody, GENERIC_READ), mapGenericFileRights),
            L"S-1-5-21-1-2-3-1001: deny for this object only ACE with access mask 120089\n");
  EXPECT_EQ(aceText(objectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, nobody, 1, 0, 1), nullptr),
            L"S-1-5-21-1-2-3-1001: deny for this object only ACE with access mask 1\n");
  // An ACL without ACEs gives empty text, not a placeholder line.
  EXPECT_EQ(aclToText(VAcl(), nullptr), L"");
  VAcl two = rawOrder({deny(nobody, GENERIC_ALL), allow(nobody, 2)});
  EXPECT_EQ(aclToText(two, nullptr),
            L"S-1-5-21-1-2-3-1001: deny for this object only ACE with access mask 10000000\n"
            L"S-1-5-21-1-2-3-1001: allow for this object only ACE with access mask 2\n");
}

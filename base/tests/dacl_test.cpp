// The DACL algorithms that need no stored file descriptor: what a child inherits, the file form of
// an ACL, the inherited marking, the reduction to what the parent does not give, the deny ACEs of
// the caller. Runs under Wine too.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "base/runtime/format.h"
#include "base/security/dacl.h"
#include "base/security/tokens.h"
#include "base/tests/acltestsupport.h"

using namespace acltest;
using Lines = std::vector<std::wstring>;

namespace {

// One ACE's line with other flags, or nothing when flags is -1.
Lines one(int flags, ACCESS_MASK mask = 1, const wchar_t* sid = L"S-1-5-32-545") {
  if (flags < 0) return {};
  // The text has to match what lines() yields for an ACE: type letter, two hex digits of flags,
  // the mask in hex, the SID. So one(0x10) is "A 10 1 S-1-5-32-545", and the empty list equals the
  // lines of an ACL without ACEs.
  return {format(L"A %02X %X %s", static_cast<unsigned>(flags), static_cast<unsigned>(mask), sid)};
}

} // namespace

TEST(DaclInheritance, WhatAFolderOrAFileTakesFromOneParentAce) {
  // Flag bits: 01 object inherit, 02 container inherit, 04 no propagate, 08 inherit only, 10
  // inherited. A file takes an ACE when 01 is set and ends with 10 alone, so 0B gives 10 and 0A
  // nothing. A folder takes it when 01 or 02 is set, without the inherited mark. There 08 goes if
  // 02 is set (0B gives 03, 0E gives 06) but stays on an object-only ACE (09 gives 09), which is
  // meant for files further down.
  struct Case {
    bool directory;
    BYTE parent;
    int child; // -1: nothing
  } cases[] = {
      {false, 0x0B, 0x10}, {false, 0x0A, -1},  {false, 0x01, 0x10}, {false, 0x13, 0x10},
      {false, 0x00, -1},   {false, 0x10, -1},  {true, 0x0B, 0x03},  {true, 0x09, 0x09},
      {true, 0x02, 0x02},  {true, 0x0E, 0x06}, {true, 0x10, -1},    {true, 0x00, -1},
  };
  for (const Case& c : cases) {
    VAcl parent = rawOrder({allow(users, 1, c.parent)});
    EXPECT_EQ(lines(inheritedAces(parent, c.directory)), one(c.child))
        << (c.directory ? "folder" : "file") << " from " << int(c.parent);
  }
}

TEST(DaclInheritance, InheritableAcesComeFromTheNormalisedParent) {
  // The two halves for S-1-5-32-545 merge into one ACE with flags 03, and generic rights become
  // file rights: GENERIC_READ is 120089, GENERIC_ALL is 1F01FF. The last ACE has no inheritance
  // flags, so no child gets it.
  VAcl parent = rawOrder({allow(users, GENERIC_READ, 0x01), allow(users, GENERIC_READ, 0x02),
                          allow(admins, GENERIC_ALL, 0x0A), allow(everyone, 4)});
  // Here true asks for what a file gets, whereas true means a folder in inheritedAces. The
  // container-only ACE (0A) therefore shows up just in the second result.
  EXPECT_EQ(lines(inheritableAces(parent, true)), one(0x10, FILE_GENERIC_READ));
  EXPECT_EQ(sortedLines(inheritableAces(parent, false)),
            (Lines{L"A 02 1F01FF S-1-5-32-544", L"A 03 120089 S-1-5-32-545"}));
}

TEST(DaclInheritance, TheFileFormOfAnAcl) {
  // An ACE with 01 applies to files and loses its flags (13 gives 00), one with 02 but not 01 is
  // dropped, and one with neither stays as it is, even 10 or 04. With fileAclEx(true) only the
  // ACEs that had 01 remain.
  struct Case {
    BYTE flags;
    int kept, keptInheritable; // -1: dropped
  } cases[] = {
      {0x10, 0x10, -1}, {0x13, 0x00, 0x00}, {0x02, -1, -1},     {0x0A, -1, -1},     {0x12, -1, -1},
      {0x00, 0x00, -1}, {0x04, 0x04, -1},   {0x09, 0x00, 0x00}, {0x0B, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    VAcl acl = rawOrder({allow(users, 1, c.flags)});
    EXPECT_EQ(lines(acl.fileAcl()), one(c.kept)) << int(c.flags);
    EXPECT_EQ(lines(acl.fileAclEx(true)), one(c.keptInheritable)) << int(c.flags);
  }
}

TEST(DaclInheritance, MarkedInheritedSetsTheFlagOnEveryAce) {
  // The mark is or-ed in: 00 becomes 10, 03 becomes 13, and an ACE that already has 10 does not
  // change.
  VAcl acl = rawOrder({deny(users, 1), allow(users, 2, 0x03), allow(everyone, 4, INHERITED_ACE)});
  VAcl marked = acl.markedInherited();
  EXPECT_EQ(sortedLines(marked), (Lines{L"A 10 4 S-1-1-0", L"A 13 2 S-1-5-32-545", L"D 10 1 S-1-5-32-545"}));
  EXPECT_TRUE(marked.hasInheritedAce());
}

TEST(DaclMakeInherited, TheExplicitDaclLosesWhatTheParentGivesWhenTheParentIsCovered) {
  // The parent is covered when the explicit DACL allows at least what the parent would hand down.
  // Then the equal ACEs go and protect becomes false. If an account is missing or the parent
  // denies, nothing is removed and protect becomes true, though the ACEs still come back merged
  // and mapped to file rights.
  struct Case {
    const char* what;
    std::vector<VAce> parent, explicitAces;
    bool isFile;
    bool protect;
    Lines result;
  } cases[] = {
      {"covered: the equal ACE goes, the larger one stays",
       {allow(users, GENERIC_READ, 0x03), allow(admins, GENERIC_ALL, 0x03)},
       {allow(users, FILE_ALL_ACCESS, 0x03), allow(admins, GENERIC_ALL, 0x03)},
       false,
       false,
       {L"A 03 1F01FF S-1-5-32-545"}},
      {"a parent ACE for an account the explicit DACL does not name",
       {allow(everyone, GENERIC_READ, 0x03)},
       {allow(users, GENERIC_READ, 0x01), allow(users, GENERIC_READ, 0x02)},
       false,
       true,
       {L"A 03 120089 S-1-5-32-545"}},
      {"a parent without inheritable ACEs",
       {allow(everyone, GENERIC_ALL, 0x00), allow(admins, GENERIC_ALL, INHERITED_ACE)},
       {allow(users, GENERIC_WRITE, 0x03)},
       false,
       false,
       {L"A 03 120116 S-1-5-32-545"}},
      {"a deny of the parent is no allow of the child",
       {deny(users, FILE_WRITE_DATA, 0x03)},
       {allow(users, FILE_ALL_ACCESS, 0x03)},
       false,
       true,
       {L"A 03 1F01FF S-1-5-32-545"}},
      {"a file keeps only what applies to a file",
       {allow(users, GENERIC_READ, 0x03), allow(admins, GENERIC_ALL, 0x0A)},
       {allow(users, GENERIC_READ, 0x00), allow(everyone, 4, 0x02)},
       true,
       false,
       {}},
  };
  for (const Case& c : cases) {
    VAcl parent = rawOrder(c.parent);
    VAcl given = rawOrder(c.explicitAces);
    // Starting from the opposite value shows that the function sets protect in both directions.
    bool protect = !c.protect;
    VAcl result = makeDaclInherited(given, parent, c.isFile, protect);
    EXPECT_EQ(protect, c.protect) << c.what;
    EXPECT_EQ(sortedLines(result), c.result) << c.what;
  }
}

TEST(DaclMakeInherited, WithoutAReadableParentTheExplicitDaclStaysProtected) {
  VAcl given = rawOrder({allow(users, GENERIC_READ, 0x03)});
  for (const wchar_t* path : {L"C:\\", L"\\\\?\\C:\\", L"C:\\no-such-folder-7f3a\\child"}) {
    bool protect = false;
    VAcl result = makeDaclInheritedToParent(given, path, protect);
    EXPECT_TRUE(protect) << std::string(path, path + wcslen(path));
    // The mask is still the generic 80000000, not 120089: without a parent to compare with, the
    // DACL comes back untouched.
    EXPECT_EQ(lines(result), (Lines{L"A 03 80000000 S-1-5-32-545"}));
  }
}

TEST(DaclSelf, TheDenyAcesOfTheCallersSidsGoAndEverythingElseStays) {
  std::vector<VAccount> mine = tokenSids();
  ASSERT_GE(mine.size(), 2u);
  std::wstring user = mine[0].stringSid();
  std::wstring group = mine[1].stringSid();
  // Each ACE has its own mask bit, so a lost or merged one can be told from its line. The deny for
  // SYSTEM (4) goes together with those of the two token SIDs, while the deny for an unrelated
  // account (8) stays.
  VAcl acl = rawOrder({deny(user.c_str(), 1), deny(group.c_str(), 2), deny(localSystem, 4), deny(nobody, 8),
                       allow(user.c_str(), 16), allow(localSystem, 32)});
  Lines expected = {L"A 00 10 " + user, L"A 00 20 S-1-5-18", L"D 00 8 S-1-5-21-1-2-3-1001"};
  // The user's SID differs between machines, so the place of its line in the sorted result is not
  // known beforehand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedLines(removeSelfDenyAces(acl)), expected);
}

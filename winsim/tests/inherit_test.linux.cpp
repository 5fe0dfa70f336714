// Windows' ACE inheritance rules as pure functions: what containers and files receive from each
// combination of inheritance flags, the split of generic and creator ACEs, the descriptor of a new
// object and the recomputation after the parent changed.
#include <windows.h>
#include <sddl.h>

#include "security/accesscheck.h"
#include "security/inherit.h"

#include <gtest/gtest.h>

#include <string>

using winsim::makeSid;
using winsim::security::Descriptor;

namespace {

// Goes from SDDL text to a self-relative descriptor and from there to the parsed form, so the
// cases below can be written as strings.
Descriptor fromText(const std::wstring& text) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd, nullptr))
      << GetLastError();
  Descriptor d;
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), winsim::security::parseDescriptor(sd, d));
  // The conversion allocates the descriptor and leaves freeing it to the caller. The parsed form
  // is used after this, so it must not point into that memory.
  LocalFree(sd);
  return d;
}

// Reverse of fromText. Comparing the system's own SDDL output lets one string check cover owner,
// group, control flags, ACE order and ACE flags together.
std::wstring toText(const Descriptor& d) {
  std::vector<BYTE> bytes = winsim::security::buildSelfRelative(d);
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      bytes.data(), SDDL_REVISION_1,
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION,
      &text, nullptr));
  // The pointer stays null if the conversion failed, and a wstring must not be built from null.
  std::wstring out = text == nullptr ? L"" : text;
  LocalFree(text);
  return out;
}

// The creator's token: user S-1-5-21-9-9-9-1000 owning what it makes, primary group Users,
// default DACL "user and SYSTEM full access".
winsim::TokenData creatorToken() {
  winsim::TokenData t;
  t.user = makeSid(5, {21, 9, 9, 9, 1000});
  // Owner and user are the same SID here, so these tests do not tell which of the two a new object
  // takes.
  t.owner = t.user;
  // This is S-1-5-32-545, which SDDL prints as BU. That is why the expected texts have G:BU.
  t.primaryGroup = makeSid(5, {32, 545});
  Descriptor dacl = fromText(L"D:(A;;GA;;;S-1-5-21-9-9-9-1000)(A;;GA;;;SY)");
  // Relies on the text above having a D: part, as otherwise there would be no DACL to dereference.
  t.defaultDacl = *dacl.dacl;
  return t;
}

// Must stay equal to the user built in creatorToken. The literal SIDs in the case tables repeat it
// too.
const std::wstring kOwner = L"S-1-5-21-9-9-9-1000";
// What a child with nothing to inherit gets: the token's default DACL.
const std::wstring kDefaultDacl = L"(A;;GA;;;S-1-5-21-9-9-9-1000)(A;;GA;;;SY)";

// Lets a case write an empty string for "nothing inherited". The file column of (A;CI;FA;;;BU),
// for example, is empty and so turns into the default DACL.
std::wstring orDefault(const wchar_t* aces) {
  return *aces ? std::wstring(aces) : kDefaultDacl;
}

// Builds the child that creatorToken's user would make under the given parent and returns it as
// text. A null creator means no descriptor was passed at creation. The closing false leaves out
// the auto-inherited mark, so these results have no AI after D:.
std::wstring childText(const std::wstring& parent, const Descriptor* creator, bool container) {
  Descriptor p = fromText(parent);
  return toText(winsim::security::newObjectDescriptor(&p, creator, container, creatorToken(),
                                                      winsim::security::fileGenericMapping(), false));
}

} // namespace

// An OI ACE reaches a subfolder as OIIOID: it does not apply there and is carried on for files
// below, while a file gets plain ID. With NP the child gets ID alone, so the ACE goes no deeper.
// An IO ACE loses that flag on a child it applies to, as in OICIIO becoming OICIID.
TEST(Inheritance, EachFlagCombinationReachesContainersAndFilesAsDocumented) {
  struct Case {
    const wchar_t* parentAce;
    const wchar_t* container; // the child's DACL ACEs (empty: nothing inherited)
    const wchar_t* file;
  } cases[] = {
      {L"(A;OI;FA;;;BU)", L"(A;OIIOID;FA;;;BU)", L"(A;ID;FA;;;BU)"},
      {L"(A;CI;FA;;;BU)", L"(A;CIID;FA;;;BU)", L""},
      {L"(A;OICI;FA;;;BU)", L"(A;OICIID;FA;;;BU)", L"(A;ID;FA;;;BU)"},
      {L"(A;OICIIO;FA;;;BU)", L"(A;OICIID;FA;;;BU)", L"(A;ID;FA;;;BU)"},
      {L"(A;CINP;FA;;;BU)", L"(A;ID;FA;;;BU)", L""},
      {L"(A;OINP;FA;;;BU)", L"", L"(A;ID;FA;;;BU)"},
      {L"(A;OICINP;FA;;;BU)", L"(A;ID;FA;;;BU)", L"(A;ID;FA;;;BU)"},
      {L"(A;CIIO;FA;;;BU)", L"(A;CIID;FA;;;BU)", L""},
      {L"(D;OICI;SD;;;WD)", L"(D;OICIID;SD;;;WD)", L"(D;ID;SD;;;WD)"},
  };
  for (const auto& c : cases) {
    // A non-inheritable ACE beside it is never passed on.
    const std::wstring parent = std::wstring(L"O:BAG:SYD:(A;;FA;;;SY)") + c.parentAce;
    // Owner and group come from the creator's token, not from the parent, whose O:BA and G:SY must
    // not show up in the child.
    const std::wstring prefix = L"O:" + kOwner + L"G:BUD:";
    EXPECT_EQ(prefix + orDefault(c.container), childText(parent, nullptr, true)) << c.parentAce;
    EXPECT_EQ(prefix + orDefault(c.file), childText(parent, nullptr, false)) << c.parentAce;
  }
}

// An ACE with a generic right or a creator SID cannot both apply to a folder and be passed on
// unchanged, so the folder gets two. From (A;OICI;GR;;;BU) come the effective (A;ID;FR;;;BU), with
// the right mapped, and the inherit-only (A;OICIIOID;GR;;;BU), which keeps the original for later
// children. Files need only the first. CO turns into the token's user and CG into its primary
// group, and NP drops the second ACE.
TEST(Inheritance, GenericAndCreatorAcesAreSplitWhereTheyPropagate) {
  struct Case {
    const wchar_t* parentAce;
    const wchar_t* container;
    const wchar_t* file;
  } cases[] = {
      {L"(A;OICIIO;GA;;;CO)", L"(A;ID;FA;;;S-1-5-21-9-9-9-1000)(A;OICIIOID;GA;;;CO)",
       L"(A;ID;FA;;;S-1-5-21-9-9-9-1000)"},
      {L"(A;OICI;GR;;;BU)", L"(A;ID;FR;;;BU)(A;OICIIOID;GR;;;BU)", L"(A;ID;FR;;;BU)"},
      {L"(A;CI;FA;;;CG)", L"(A;ID;FA;;;BU)(A;CIIOID;FA;;;CG)", L""},
      {L"(A;OICINP;GA;;;CO)", L"(A;ID;FA;;;S-1-5-21-9-9-9-1000)", L"(A;ID;FA;;;S-1-5-21-9-9-9-1000)"},
      // Object-inherit only: the container keeps it inherit-only, unmapped, for its files.
      {L"(A;OI;GR;;;CO)", L"(A;OIIOID;GR;;;CO)", L"(A;ID;FR;;;S-1-5-21-9-9-9-1000)"},
  };
  // There is no extra ACE in the parent here, so each child's list comes from the one ACE under
  // test or from the default DACL.
  for (const auto& c : cases) {
    const std::wstring parent = std::wstring(L"O:BAG:SYD:") + c.parentAce;
    const std::wstring prefix = L"O:" + kOwner + L"G:BUD:";
    EXPECT_EQ(prefix + orDefault(c.container), childText(parent, nullptr, true)) << c.parentAce;
    EXPECT_EQ(prefix + orDefault(c.file), childText(parent, nullptr, false)) << c.parentAce;
  }
}

// The creator's own ACEs stand before the inherited ones, in the order given. A protected DACL
// (D:P) takes nothing from the parent. An owner and group without a DACL replace those of the
// token and leave inheritance as it was.
TEST(Inheritance, TheCreatorsDescriptorComesFirstOrStopsInheritance) {
  const std::wstring parent = L"O:BAG:SYD:(A;OICI;FA;;;BU)";
  struct Case {
    const wchar_t* creator; // empty: none given
    const wchar_t* child;
  } cases[] = {
      {L"", L"O:S-1-5-21-9-9-9-1000G:BUD:(A;OICIID;FA;;;BU)"},
      {L"D:(D;;SD;;;WD)(A;;FR;;;AU)", L"O:S-1-5-21-9-9-9-1000G:BUD:(D;;SD;;;WD)(A;;FR;;;AU)(A;OICIID;FA;;;BU)"},
      {L"D:P(A;;FR;;;AU)", L"O:S-1-5-21-9-9-9-1000G:BUD:P(A;;FR;;;AU)"},
      {L"O:SYG:BAD:", L"O:SYG:BAD:(A;OICIID;FA;;;BU)"},
      // ACEs the creator marks inherited are not its own: the parent's replace them.
      {L"D:(A;ID;FA;;;WD)(A;;FR;;;AU)", L"O:S-1-5-21-9-9-9-1000G:BUD:(A;;FR;;;AU)(A;OICIID;FA;;;BU)"},
  };
  for (const auto& c : cases) {
    Descriptor creator = fromText(c.creator);
    // An empty creator text is passed as null, so its parsed form goes unused. The child is a
    // container throughout, which is why the inherited ACE keeps OICI.
    EXPECT_EQ(c.child, childText(parent, *c.creator ? &creator : nullptr, true)) << c.creator;
  }
}

// Covers three ways in: a parent with nothing for this child, no parent at all, and a parent that
// does pass something on.
TEST(Inheritance, WithoutAnythingToInheritTheTokensDefaultDaclApplies) {
  const std::wstring expected = L"O:" + kOwner + L"G:BUD:(A;;GA;;;S-1-5-21-9-9-9-1000)(A;;GA;;;SY)";
  // The first ACE has no inheritance flags and the second reaches containers only, so a file gets
  // neither.
  EXPECT_EQ(expected, childText(L"O:BAG:SYD:(A;;FA;;;BU)(A;CI;FA;;;SY)", nullptr, false));
  const winsim::TokenData token = creatorToken();
  EXPECT_EQ(expected, toText(winsim::security::newObjectDescriptor(nullptr, nullptr, true, token,
                                                                   winsim::security::fileGenericMapping(), false)));
  // A file system asks for the auto-inherited mark on what it inherited.
  Descriptor parent = fromText(L"O:BAG:SYD:(A;OICI;FA;;;BU)");
  // The same call as in childText but with the last argument true, which shows as AI in the text
  // below.
  const Descriptor child = winsim::security::newObjectDescriptor(&parent, nullptr, false, token,
                                                                 winsim::security::fileGenericMapping(), true);
  EXPECT_EQ(L"O:" + kOwner + L"G:BUD:AI(A;ID;FA;;;BU)", toText(child));
}

// Recomputing keeps the child's own ACEs, drops those marked ID and appends what the parent passes
// on now. In the first case the inherited BU entry goes, FR for AU arrives, and the creator ACE
// resolves to SY, the child's existing owner. The second case gains the AI mark it lacked and, as
// a container, both halves of the split ACE. The third is protected and stays as it was, its ID
// entry included.
TEST(Inheritance, AChildIsRecomputedWhenItsParentChanges) {
  const Descriptor parent = fromText(L"O:BAG:SYD:(A;OICI;FR;;;AU)(A;OICIIO;GA;;;CO)");
  struct Case {
    const wchar_t* child;
    bool container;
    const wchar_t* result;
  } cases[] = {
      {L"O:SYG:SYD:AI(D;;SD;;;WD)(A;ID;FA;;;BU)", false, L"O:SYG:SYD:AI(D;;SD;;;WD)(A;ID;FR;;;AU)(A;ID;FA;;;SY)"},
      {L"O:SYG:SYD:(A;;FA;;;BA)", true,
       L"O:SYG:SYD:AI(A;;FA;;;BA)(A;OICIID;FR;;;AU)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;CO)"},
      {L"O:SYG:SYD:PAI(A;;FA;;;BA)(A;ID;FA;;;BU)", false, L"O:SYG:SYD:PAI(A;;FA;;;BA)(A;ID;FA;;;BU)"},
  };
  for (const auto& c : cases) {
    const Descriptor child = fromText(c.child);
    // Takes no token: owner and group are those the child already has.
    EXPECT_EQ(c.result, toText(winsim::security::reinheritDescriptor(child, parent, c.container,
                                                                     winsim::security::fileGenericMapping())))
        << c.child;
  }
}

// Security descriptors in the absolute and the self-relative form, their conversions and their
// string form (written from the Windows documentation; also run under Wine).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "sddltestsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sddltest;


// InitializeAcl records the full 64 bytes as the AclSize, however few the ACEs use, and the
// lengths expected below rely on that. The pointer from get() is good only while this object
// lives.
struct Acl {
  Acl() : bytes(64) { InitializeAcl(get(), 64, ACL_REVISION); }
  PACL get() { return reinterpret_cast<PACL>(bytes.data()); }
  std::vector<BYTE> bytes;
};

} // namespace

TEST(SecurityDescriptors, AFreshDescriptorHasNoParts) {
  SECURITY_DESCRIPTOR sd;
  SetLastError(0);
  // Revision 2 is refused before the valid call, so a version that ignores its revision argument
  // would be noticed.
  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(static_cast<DWORD>(ERROR_UNKNOWN_REVISION), GetLastError());
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_TRUE(IsValidSecurityDescriptor(&sd));
  // The length is that of the self-relative form even for an absolute descriptor: 4 bytes of
  // revision, padding and control, then four 4-byte offsets.
  EXPECT_EQ(20u, GetSecurityDescriptorLength(&sd));
  // The outputs start with values that the calls must replace, so a getter that succeeds without
  // writing its results is caught.
  PSID owner = reinterpret_cast<PSID>(1);
  BOOL defaulted = TRUE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(&sd, &owner, &defaulted));
  EXPECT_EQ(nullptr, owner);
  EXPECT_FALSE(defaulted);
  BOOL present = TRUE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &dacl, &defaulted));
  // With no DACL present, the pointer and the defaulted flag carry no meaning, so only the
  // presence is checked.
  EXPECT_FALSE(present);
  SECURITY_DESCRIPTOR_CONTROL control = 0xFFFF;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(&sd, &control, &revision));
  EXPECT_EQ(0, control);
  EXPECT_EQ(1u, revision);
}

TEST(SecurityDescriptors, PartsSetOnTheAbsoluteFormSurviveBothConversions) {
  // A SID takes 8 bytes plus 4 for each sub-authority. The administrators' SID has two and takes
  // 16, while the system's has one and takes 12.
  std::vector<BYTE> admins = sid(L"S-1-5-32-544");
  std::vector<BYTE> system = sid(L"S-1-5-18");
  std::vector<BYTE> everyone = sid(L"S-1-1-0");
  Acl dacl, sacl;
  ASSERT_TRUE(AddAccessAllowedAce(dacl.get(), ACL_REVISION, FILE_ALL_ACCESS, everyone.data()));
  ASSERT_TRUE(AddAuditAccessAce(sacl.get(), ACL_REVISION, DELETE, everyone.data(), TRUE, FALSE));
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  // The absolute form keeps pointers to the SIDs and ACLs rather than copies, so these buffers
  // must outlive sd.
  ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, admins.data(), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorGroup(&sd, system.data(), TRUE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, dacl.get(), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorSacl(&sd, TRUE, sacl.get(), FALSE));
  // The second argument names the bits to change and the third gives their new values.
  // SE_DACL_PROTECTED is set, while SE_DACL_AUTO_INHERITED is named but not given, so it ends up
  // clear and is missing from the control word expected below.
  ASSERT_TRUE(SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED, SE_DACL_PROTECTED));
  // The header, both SIDs and both ACL buffers as their AclSize says.
  const DWORD length = 20 + 16 + 12 + 64 + 64;
  EXPECT_EQ(length, GetSecurityDescriptorLength(&sd));
  SECURITY_DESCRIPTOR_CONTROL control;
  DWORD revision;
  ASSERT_TRUE(GetSecurityDescriptorControl(&sd, &control, &revision));
  // The TRUE passed with the group shows up as SE_GROUP_DEFAULTED, and setting the two ACLs raised
  // their present bits.
  EXPECT_EQ(SE_GROUP_DEFAULTED | SE_DACL_PRESENT | SE_SACL_PRESENT | SE_DACL_PROTECTED, control);

  DWORD size = 10;
  std::vector<BYTE> relative(512);
  SetLastError(0);
  // Ten bytes are too few, so the call fails and puts the needed 176 into size. The next call
  // passes that value on unchanged, which proves that the reported size is enough.
  EXPECT_FALSE(MakeSelfRelativeSD(&sd, relative.data(), &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(length, size);
  ASSERT_TRUE(MakeSelfRelativeSD(&sd, relative.data(), &size));
  PSECURITY_DESCRIPTOR rel = relative.data();
  ASSERT_TRUE(GetSecurityDescriptorControl(rel, &control, &revision));
  EXPECT_EQ(SE_SELF_RELATIVE | SE_GROUP_DEFAULTED | SE_DACL_PRESENT | SE_SACL_PRESENT | SE_DACL_PROTECTED, control);
  EXPECT_EQ(length, GetSecurityDescriptorLength(rel));
  // The owner follows the header.
  EXPECT_EQ(20u, reinterpret_cast<SECURITY_DESCRIPTOR_RELATIVE*>(rel)->Owner);
  PSID owner = nullptr;
  BOOL defaulted = TRUE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(rel, &owner, &defaulted));
  EXPECT_TRUE(EqualSid(owner, admins.data()));
  EXPECT_FALSE(defaulted);
  // The owner pointer is worked out from the offset and leads into the block itself, so it lives
  // only as long as the relative buffer.
  EXPECT_GE(static_cast<BYTE*>(owner), relative.data());
  EXPECT_LT(static_cast<BYTE*>(owner), relative.data() + length);
  // The SACL is left out of the text and compared byte by byte further down, including the unused
  // tail of its 64 bytes.
  const SECURITY_INFORMATION noSacl = kAllParts & ~static_cast<DWORD>(SACL_SECURITY_INFORMATION);
  EXPECT_EQ(L"O:BAG:SYD:P(A;;FA;;;WD)", toText(rel, noSacl));
  BOOL present = FALSE;
  PACL saclRead = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorSacl(rel, &present, &saclRead, &defaulted));
  EXPECT_TRUE(present);
  ASSERT_NE(nullptr, saclRead);
  EXPECT_EQ(0, std::memcmp(saclRead, sacl.get(), 64));
  SetLastError(0);
  // The setters store pointers, which a self-relative descriptor has no room for since it holds
  // offsets. They accept the absolute form only.
  EXPECT_FALSE(SetSecurityDescriptorOwner(rel, system.data(), FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR), GetLastError());

  DWORD absSize = 0, daclSize = 0, saclSize = 0, ownerSize = 0, groupSize = 0;
  SetLastError(0);
  // With null buffers and zero sizes the call fails but fills in all five sizes, which are then
  // used to allocate the buffers for the real conversion.
  EXPECT_FALSE(MakeAbsoluteSD(rel, nullptr, &absSize, nullptr, &daclSize, nullptr, &saclSize, nullptr, &ownerSize,
                              nullptr, &groupSize));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // This is the size of the structure with real pointers, not the 20 bytes of the self-relative
  // header.
  EXPECT_EQ(sizeof(SECURITY_DESCRIPTOR), absSize);
  EXPECT_EQ(64u, daclSize);
  EXPECT_EQ(64u, saclSize);
  EXPECT_EQ(16u, ownerSize);
  EXPECT_EQ(12u, groupSize);
  SECURITY_DESCRIPTOR abs;
  std::vector<BYTE> d(daclSize), s(saclSize), o(ownerSize), g(groupSize);
  ASSERT_TRUE(MakeAbsoluteSD(rel, &abs, &absSize, reinterpret_cast<PACL>(d.data()), &daclSize,
                             reinterpret_cast<PACL>(s.data()), &saclSize, o.data(), &ownerSize, g.data(), &groupSize));
  EXPECT_EQ(L"O:BAG:SYD:P(A;;FA;;;WD)", toText(&abs, noSacl));
  // The converted descriptor points at the caller's separate buffers, so d, s, o and g must stay
  // alive while abs is in use.
  EXPECT_EQ(reinterpret_cast<PACL>(s.data()), abs.Sacl);
  EXPECT_EQ(0, std::memcmp(s.data(), sacl.get(), 64));
  EXPECT_EQ(static_cast<PSID>(o.data()), abs.Owner);
  EXPECT_EQ(reinterpret_cast<PACL>(d.data()), abs.Dacl);
  // If this flag survived the conversion, readers would take the pointers for offsets.
  EXPECT_FALSE(abs.Control & SE_SELF_RELATIVE);
}

TEST(SecurityDescriptors, OnlyTheInheritanceControlBitsCanBeSetDirectly) {
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorControl(&sd, SE_DACL_AUTO_INHERIT_REQ | SE_SACL_PROTECTED,
                                           SE_DACL_AUTO_INHERIT_REQ | SE_SACL_PROTECTED));
  // A bit named in the mask with a zero value is cleared. SE_DACL_AUTO_INHERIT_REQ isn't named, so
  // it stays.
  ASSERT_TRUE(SetSecurityDescriptorControl(&sd, SE_SACL_PROTECTED, 0));
  EXPECT_EQ(SE_DACL_AUTO_INHERIT_REQ, sd.Control);
  // These bits state which parts exist, where they came from and how the descriptor is laid out.
  // They follow from other calls, so setting them directly is refused.
  for (SECURITY_DESCRIPTOR_CONTROL bit : {SE_DACL_PRESENT, SE_OWNER_DEFAULTED, SE_SELF_RELATIVE}) {
    SetLastError(0);
    EXPECT_FALSE(SetSecurityDescriptorControl(&sd, bit, bit)) << bit;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
  // The refused calls must leave the control word as it was.
  EXPECT_EQ(SE_DACL_AUTO_INHERIT_REQ, sd.Control);
}

TEST(Sddl, DescriptorsReadBackAsWindowsWritesThem) {
  // Where input and output differ, the pair shows the normal form. KRKW is 0x2001F, which has no
  // name of its own here and is spelled bit by bit as CCDCLCSWRPRC. FRFWFX is 0x1201bf, whose bit
  // 0x100000 has no name, so the whole mask falls back to hex. Known SIDs turn into aliases, flags
  // are put into a fixed order, and blanks disappear.
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"O:BAG:SYD:(A;;GA;;;WD)", L"O:BAG:SYD:(A;;GA;;;WD)"},
      {L"D:P(A;OICI;FA;;;BA)(D;;0x1;;;S-1-5-21-1-2-3-500)", L"D:P(A;OICI;FA;;;BA)(D;;CC;;;S-1-5-21-1-2-3-500)"},
      {L"D:PAI(A;OICIIO;GA;;;CO)(A;ID;0x1200a9;;;BU)", L"D:PAI(A;OICIIO;GA;;;CO)(A;ID;0x1200a9;;;BU)"},
      {L"D:", L"D:"},
      {L"", L""},
      {L"O:S-1-5-32-544", L"O:BA"},
      {L"D: (A; ; GA; ; ; WD)", L"D:(A;;GA;;;WD)"},
      // Rights: whole-mask names first, then one name per bit in ascending bit order, else hex.
      {L"D:(A;;GRGWGX;;;WD)(A;;KRKW;;;SY)(A;;SDRCWDWO;;;AU)(A;;FRFWFX;;;BU)",
       L"D:(A;;GXGWGR;;;WD)(A;;CCDCLCSWRPRC;;;SY)(A;;SDRCWDWO;;;AU)(A;;0x1201bf;;;BU)"},
      {L"D:(A;;0x1F01FF;;;WD)(A;;0x120089;;;WD)(A;;0x1301bf;;;WD)(A;;0xF003F;;;WD)(A;;0xF01FF;;;WD)(A;;0x80000000;;;"
       L"WD)",
       L"D:(A;;FA;;;WD)(A;;FR;;;WD)(A;;0x1301bf;;;WD)(A;;KA;;;WD)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)(A;;GR;;;WD)"},
      {L"D:(A;;1;;;AN)(A;;1;;;AU)(A;;1;;;NS)(A;;1;;;LS)(A;;1;;;CG)(A;;1;;;OW)(A;;1;;;S-1-5-11)",
       L"D:(A;;CC;;;AN)(A;;CC;;;AU)(A;;CC;;;NS)(A;;CC;;;LS)(A;;CC;;;CG)(A;;CC;;;OW)(A;;CC;;;AU)"},
      {L"D:(A;IDIOCIOI;1;;;WD)(A;NPCI;1;;;WD)", L"D:(A;OICIIOID;CC;;;WD)(A;CINP;CC;;;WD)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, roundTrip(c.in)) << c.in;
}

TEST(Sddl, TheBlockOfASimpleDescriptorIsByteExact) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ULONG size = 0;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAG:SYD:(A;;GA;;;WD)", SDDL_REVISION_1, &sd, &size));
  // Comparing bytes fixes the order and placement of the parts inside the block, which a round
  // trip through text can't show.
  const std::vector<BYTE> expected = {
      0x01, 0x00, 0x04, 0x80, 0x14, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00,
      0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00, 0x01, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00, 0x02, 0x00, 0x1c, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  // The sizes are compared first, since the next line reads as many bytes from the block as size
  // says.
  ASSERT_EQ(expected.size(), size);
  EXPECT_EQ(expected, std::vector<BYTE>(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size));
  // Only the parts asked for are written.
  EXPECT_EQ(L"G:SY", toText(sd, GROUP_SECURITY_INFORMATION));
  EXPECT_EQ(L"O:BAD:(A;;GA;;;WD)", toText(sd, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION));
  // The conversion allocates the block for the caller, who must release it with LocalFree.
  LocalFree(sd);
}

TEST(Sddl, MalformedTextIsRefused) {
  // An unclosed ACE and an unknown SID alias inside an ACE both report a bad ACL. The last text is
  // well formed, so only its revision can cause the refusal.
  struct Case {
    const wchar_t* text;
    DWORD revision;
    DWORD error;
  } cases[] = {
      {L"D:(A;;GA;;;WD", SDDL_REVISION_1, ERROR_INVALID_ACL},
      {L"D:(A;;1;;;XX)", SDDL_REVISION_1, ERROR_INVALID_ACL},
      {L"D:(A;;GA;;;WD)", 2, ERROR_UNKNOWN_REVISION},
  };
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.text, c.revision, &sd, nullptr)) << c.text;
    // The last error is reset before each conversion, so a code left by the previous case can't
    // satisfy this check.
    EXPECT_EQ(c.error, GetLastError()) << c.text;
  }
}

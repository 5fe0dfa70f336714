// Descriptor behaviour where the documentation says more than Wine does: NULL DACLs in SDDL, the
// SACL's own flags, object ACEs and the account-domain aliases in SDDL, the conversions' refusal of
// a descriptor already in the target form; and GetSecurityInfo/SetSecurityInfo over a kernel
// object's security hooks.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "core/kernel.h"
#include "security/sdformat.h"

#include "sddltestsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sddltest;


} // namespace

TEST(SddlStrict, NullAclsSaclFlagsObjectAcesAndDomainAliases) {
  // Object ACEs carry the object type in the fourth field and the inherited object type in the
  // fifth, and either may be empty, as the OD entry shows. NR and NW are read as the bits 2 and 1,
  // but on an ordinary ACE the mask 3 is written back as CCDC.
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"D:NO_ACCESS_CONTROL", L"D:NO_ACCESS_CONTROL"},
      {L"D:PNO_ACCESS_CONTROL", L"D:PNO_ACCESS_CONTROL"},
      {L"D:PAI(A;;FA;;;WD)S:AI(AU;SAFA;FA;;;WD)", L"D:PAI(A;;FA;;;WD)S:AI(AU;SAFA;FA;;;WD)"},
      {L"S:PARAI", L"S:PARAI"},
      {L"D:(OA;CI;RPWP;01234567-89ab-cdef-0123-456789abcdef;;WD)(OD;;CC;;76543210-89ab-cdef-0123-456789abcdef;BA)",
       L"D:(OA;CI;RPWP;01234567-89ab-cdef-0123-456789abcdef;;WD)(OD;;CC;;76543210-89ab-cdef-0123-456789abcdef;BA)"},
      {L"O:LAG:LG", L"O:LAG:LG"},
      {L"D:(A;;NRNW;;;WD)", L"D:(A;;CCDC;;;WD)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, roundTrip(c.in)) << c.in;

  // The NULL DACL is present without bytes.
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:NO_ACCESS_CONTROL", SDDL_REVISION_1, &sd, nullptr));
  BOOL present = FALSE, defaulted = TRUE;
  // The pointer starts out non-null, so the null expected below must have been written by the
  // call.
  PACL dacl = reinterpret_cast<PACL>(1);
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  // Present with a null pointer means that no access control applies and everyone is let in. An
  // empty DACL, written as "D:", grants nobody anything, so the two must not be confused.
  EXPECT_TRUE(present);
  EXPECT_EQ(nullptr, dacl);
  LocalFree(sd);
}

TEST(SddlStrict, MalformedPartsAreRefused) {
  // The error depends on where the text goes wrong. An unknown or repeated part gives
  // ERROR_INVALID_PARAMETER, an unknown owner alias ERROR_INVALID_SID, and anything wrong inside
  // an ACE ERROR_INVALID_ACL.
  struct Case {
    const wchar_t* text;
    DWORD error;
  } cases[] = {
      {L"X:BA", ERROR_INVALID_PARAMETER},
      {L"O:BAO:SY", ERROR_INVALID_PARAMETER},
      {L"O:ZZ", ERROR_INVALID_SID},
      {L"D:(Q;;1;;;WD)", ERROR_INVALID_ACL},
      {L"D:(A;XY;1;;;WD)", ERROR_INVALID_ACL},
      {L"D:(A;;QQ;;;WD)", ERROR_INVALID_ACL},
      {L"D:(A;;1;not-a-guid;;WD)", ERROR_INVALID_ACL},
      {L"D:(A;;1;01234567-89ab-cdef-0123-456789abcdef;;WD)", ERROR_INVALID_ACL}, // a GUID on a plain ACE
  };
  for (const auto& c : cases) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.text, SDDL_REVISION_1, &sd, nullptr)) << c.text;
    EXPECT_EQ(c.error, GetLastError()) << c.text;
  }
}

TEST(SecurityDescriptorsStrict, EachConversionWantsTheOtherForm) {
  PSECURITY_DESCRIPTOR rel = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;FA;;;WD)", SDDL_REVISION_1, &rel, nullptr));
  BYTE out[256];
  DWORD size = sizeof out;
  SetLastError(0);
  // The buffer has ample room for this small descriptor, so the refusal can only be about its
  // form.
  EXPECT_FALSE(MakeSelfRelativeSD(rel, out, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_DESCRIPTOR_FORMAT), GetLastError());
  SECURITY_DESCRIPTOR abs;
  InitializeSecurityDescriptor(&abs, SECURITY_DESCRIPTOR_REVISION);
  // The descriptor has no parts, so zero is enough for the four part sizes and a missing buffer
  // can't be the reason for the failure.
  DWORD a = sizeof abs, d = 0, s = 0, o = 0, g = 0;
  SetLastError(0);
  EXPECT_FALSE(MakeAbsoluteSD(&abs, &abs, &a, nullptr, &d, nullptr, &s, nullptr, &o, nullptr, &g));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_DESCRIPTOR_FORMAT), GetLastError());
  LocalFree(rel);
}

namespace {

// An object with a stored descriptor, as the families that own one keep it.
class SecuredObject : public winsim::KernelObject {
public:
  // The text passes through a self-relative block into the parsed form. The block is freed at once
  // while stored lives on, so stored must not keep pointers into it.
  explicit SecuredObject(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), winsim::security::parseDescriptor(sd, stored));
    LocalFree(sd);
  }
  // The parts asked for are picked first and then laid out as a new block, so parts outside info
  // don't appear in the result.
  DWORD querySecurity(DWORD info, std::vector<unsigned char>& selfRelative) override {
    selfRelative = winsim::security::buildSelfRelative(winsim::security::selectParts(stored, info));
    return NO_ERROR;
  }
  // The request is parsed into a separate descriptor first, so a malformed one returns its error
  // before the stored one is touched. Only then does mergeSet apply the parts that info selects.
  DWORD applySecurity(DWORD info, void* descriptor) override {
    winsim::security::Descriptor request;
    if (DWORD rc = winsim::security::parseDescriptor(descriptor, request)) return rc;
    return winsim::security::mergeSet(stored, info, request);
  }
  // This reads the stored descriptor without a handle, so a test can see the effect of a change
  // even when its handle has no right to read.
  std::wstring text() {
    std::vector<BYTE> bytes = winsim::security::buildSelfRelative(stored);
    return toText(bytes.data());
  }
  winsim::security::Descriptor stored;
};

} // namespace

TEST(HandleSecurity, GetSecurityInfoHandsOutPartsOfOneLocalBlock) {
  auto object = std::make_shared<SecuredObject>(L"O:BAG:SYD:PAI(A;;FA;;;WD)S:(AU;SA;SD;;;WD)");
  // The handle gets just these two rights, READ_CONTROL for the owner and DACL and
  // ACCESS_SYSTEM_SECURITY for the SACL queried further down.
  HANDLE handle = winsim::insertHandle(object, READ_CONTROL | ACCESS_SYSTEM_SECURITY);
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr, sacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Pointers for the group and the SACL are passed as well, though info doesn't name them. They
  // must come back null rather than lead to parts the caller didn't request.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            &group, &dacl, &sacl, &sd));
  EXPECT_EQ(L"O:BAD:PAI(A;;FA;;;WD)", toText(sd));
  const BYTE* block = static_cast<BYTE*>(sd);
  const DWORD length = GetSecurityDescriptorLength(sd);
  ASSERT_NE(nullptr, owner);
  ASSERT_NE(nullptr, dacl);
  // The parts lie inside the returned block, so one LocalFree releases them all. They must not be
  // freed on their own or used after it.
  EXPECT_TRUE(static_cast<BYTE*>(owner) > block && static_cast<BYTE*>(owner) < block + length);
  EXPECT_TRUE(reinterpret_cast<BYTE*>(dacl) > block && reinterpret_cast<BYTE*>(dacl) < block + length);
  EXPECT_EQ(nullptr, group); // not asked for
  EXPECT_EQ(nullptr, sacl);
  LocalFree(sd);

  // Without the block, the parts have nowhere to live.
  dacl = nullptr;
  EXPECT_EQ(
      static_cast<DWORD>(ERROR_INVALID_PARAMETER),
      GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, nullptr));
  // The refused call must leave the caller's pointer alone.
  EXPECT_EQ(nullptr, dacl);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSecurityInfo(handle, SE_KERNEL_OBJECT, SACL_SECURITY_INFORMATION,
                                                               nullptr, nullptr, nullptr, &sacl, &sd));
  EXPECT_EQ(L"S:(AU;SA;SD;;;WD)", toText(sd));
  LocalFree(sd);
  CloseHandle(handle);

  // The handle must carry READ_CONTROL for the DACL, ACCESS_SYSTEM_SECURITY for the SACL.
  HANDLE weak = winsim::insertHandle(object, SYNCHRONIZE);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            GetSecurityInfo(weak, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd));
  CloseHandle(weak);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE),
            GetSecurityInfo(reinterpret_cast<HANDLE>(0x7FF0), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd));
}

TEST(HandleSecurity, SetSecurityInfoReplacesThePartsNamedAndTheirProtection) {
  auto object = std::make_shared<SecuredObject>(L"O:BAG:SYD:P(A;;FA;;;WD)");
  // WRITE_DAC allows the DACL changes and WRITE_OWNER the owner change. There is no READ_CONTROL,
  // so the results are checked through the object and not through GetSecurityInfo.
  HANDLE handle = winsim::insertHandle(object, WRITE_DAC | WRITE_OWNER);
  PSECURITY_DESCRIPTOR holder = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FR;;;BU)", SDDL_REVISION_1, &holder, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // The DACL pointer leads into holder, which therefore may be freed only after the last
  // SetSecurityInfo call that uses it.
  ASSERT_TRUE(GetSecurityDescriptorDacl(holder, &present, &dacl, &defaulted));

  // Neither PROTECTED_ nor UNPROTECTED_: the object keeps its protection.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            SetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr));
  // The ACE has changed from FA for WD to FR for BU, while the P and the owner and group stay as
  // they were.
  EXPECT_EQ(L"O:BAG:SYD:P(A;;FR;;;BU)", object->text());
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            SetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr));
  EXPECT_EQ(L"O:BAG:SYD:(A;;FR;;;BU)", object->text());
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            SetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr));
  // Naming the DACL while passing a null pointer stores a NULL DACL, which opens the object to
  // everyone. It doesn't remove the DACL or leave the old one in place.
  EXPECT_EQ(L"O:BAG:SYD:PNO_ACCESS_CONTROL", object->text());

  PSID users = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-545", &users));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            SetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, users, nullptr, nullptr, nullptr));
  EXPECT_EQ(L"O:BUG:SYD:PNO_ACCESS_CONTROL", object->text());
  // A null SID has no such meaning, so naming the group without giving one is an error.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            SetSecurityInfo(handle, SE_KERNEL_OBJECT, GROUP_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr));
  HANDLE readOnly = winsim::insertHandle(object, READ_CONTROL);
  // The rights belong to the handle and not to the object, so a handle with READ_CONTROL alone is
  // refused although the other one could write.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            SetSecurityInfo(readOnly, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr));
  CloseHandle(readOnly);
  LocalFree(users);
  LocalFree(holder);
  CloseHandle(handle);
}

TEST(StoredDescriptors, ABlockWhosePartsLeaveItIsRefused) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ULONG size = 0;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAG:SYD:(A;;FA;;;WD)", SDDL_REVISION_1, &sd, &size));
  // The bytes are copied so that each case below can start from the intact block after the
  // original is freed.
  const std::vector<BYTE> whole(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
  LocalFree(sd);
  winsim::security::Descriptor d;
  // The untouched block must parse first. Otherwise the refusals below could have some other cause
  // than the damage done in each case.
  ASSERT_EQ(static_cast<DWORD>(NO_ERROR), winsim::security::parseSelfRelative(whole.data(), whole.size(), d));
  EXPECT_EQ(L"O:BAG:SYD:(A;;FA;;;WD)", toText(const_cast<BYTE*>(whole.data())));
  // The offsets follow from the layout. The header takes 20 bytes, so the owner SID starts at 20
  // and its sub-authority count is at 21, where 15 is the most allowed. With 16 bytes of owner and
  // 12 of group after the header, the DACL starts at 48.
  struct Case {
    size_t length; // the block cut short
    size_t offset; // or one byte changed
    BYTE value;
  } cases[] = {
      {10, 0, 0},               // shorter than the header
      {whole.size() - 1, 0, 0}, // the DACL runs past the end
      {whole.size(), 0, 2},     // revision 2
      {whole.size(), 3, 0x00},  // not marked self-relative
      {whole.size(), 4, 0xF0},  // the owner's offset beyond the block
      {whole.size(), 21, 16},   // the owner SID claims 16 sub-authorities
      {whole.size(), 48, 9},    // the DACL's revision 9
  };
  for (const auto& c : cases) {
    std::vector<BYTE> bytes(whole.begin(), whole.begin() + static_cast<long>(c.length));
    // Offset and value both zero mean that the block is only cut short. A zero value at offset 3
    // is still written, and so is the 2 at offset 0.
    if (c.offset != 0 || c.value != 0) bytes[c.offset] = c.value;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR),
              winsim::security::parseSelfRelative(bytes.data(), bytes.size(), d))
        << c.length << " " << c.offset;
  }
}

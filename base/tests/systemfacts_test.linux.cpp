// The temporary folder's stored DACL (open to Everyone, intermediate folders too) and the panel
// directories as the panel-service program reports them.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/runtime/paneldirectories.h"
#include "base/runtime/systemfacts.h"
#include "base/runtime/vexception.h"
#include "base/tests/panelservicepeer.linux.h"

namespace {

// Whether the folder's DACL holds an allow ACE for Everyone with full access, inherited by
// subfolders and files (in whatever split form the inheritance rules store it).
bool everyoneHasFullAccess(const std::wstring& path) {
  PACL dacl = nullptr;
  // The DACL pointer leads into this descriptor, so only the descriptor is freed, and only after
  // the loop has read the last ACE.
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd));
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  bool onObject = false;
  bool inherited = false;
  // A null DACL skips the loop and gives false: the tests want a stored ACE, not a missing list.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    GetAce(dacl, i, &raw);
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !EqualSid(&ace->SidStart, everyone)) continue;
    // Full access may be stored as the generic bit or as specific file rights. In the second form
    // every bit of the mask must be there, so partial access does not count.
    const bool full = (ace->Mask & GENERIC_ALL) != 0 || (ace->Mask & 0x1F01FF) == 0x1F01FF;
    if (!full) continue;
    // The two findings are gathered separately, because they may come from different ACEs. An
    // inherit-only ACE, for example, applies to the children but grants nothing on the folder
    // itself.
    if ((ace->Header.AceFlags & INHERIT_ONLY_ACE) == 0) onObject = true;
    if ((ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
        (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      inherited = true;
  }
  FreeSid(everyone);
  LocalFree(sd);
  return onObject && inherited;
}

TEST(SystemFactsMachine, TempFolderAndItsNewParentsAreOpenToEveryone) {
  SetEnvironmentVariableW(L"TMP", L"C:\\Shared\\tmp");
  // This parent is made before tempPath runs and gets an ordinary DACL, so the check below can
  // tell an existing folder from one that tempPath created.
  CreateDirectoryW(L"C:\\Shared", nullptr);
  EXPECT_EQ(L"C:\\Shared\\tmp\\", tempPath());
  EXPECT_TRUE(everyoneHasFullAccess(L"C:\\Shared\\tmp"));
  EXPECT_FALSE(everyoneHasFullAccess(L"C:\\Shared")) << "an existing parent is left as it was";

  // No part of this path is created beforehand, so all three folders must come from tempPath and
  // carry the open DACL.
  SetEnvironmentVariableW(L"TMP", L"C:\\Fresh\\a\\b");
  EXPECT_EQ(L"C:\\Fresh\\a\\b\\", tempPath());
  for (const wchar_t* folder : {L"C:\\Fresh", L"C:\\Fresh\\a", L"C:\\Fresh\\a\\b"}) {
    EXPECT_TRUE(everyoneHasFullAccess(folder)) << std::string(folder, folder + wcslen(folder));
  }
}

TEST(SystemFactsMachine, PanelDirectoriesComeNormalisedFromThePanelService) {
  // The values are deliberately untidy. In the second one "." is dropped, "old" is cancelled by
  // "..", and the trailing backslashes are trimmed, which leaves C:\Inetpub\vhosts.
  dwtest::PanelServicePeer peer(
      "[values]\n"
      "PRODUCT_ROOT_D=C:/Program Files/x/\n"
      "HTTPD_VHOSTS_D=C:\\Inetpub\\.\\old\\..\\vhosts\\\\\n");
  EXPECT_EQ(L"C:\\Program Files\\x", getProductRootDir());
  EXPECT_EQ(L"C:\\Inetpub\\vhosts", getVhostsDir());
  // The peer is given no value for the admin folders, so these two paths have to be built from the
  // product root.
  EXPECT_EQ(L"C:\\Program Files\\x\\admin", getAdminPath());
  EXPECT_EQ(L"C:\\Program Files\\x\\admin\\bin", getAdminBinDir());
  try {
    getPanelDirectory(L"NO_SUCH_D");
    FAIL() << "an unknown name has no default";
  } catch (const vexception& e) {
    EXPECT_NE(std::wstring::npos, e.messageText().find(L"NO_SUCH_D")) << e.messageText();
  }
}

TEST(SystemFactsMachine, PanelDirectoryWithoutTheServiceFails) {
  // No peer is started in this test, so the call has nobody to ask, and no default path may take
  // the place of an answer.
  EXPECT_THROW(getProductRootDir(), vexception);
}

} // namespace

// winsim's window stations: the machine's default descriptors, the access check of an open under
// the caller's token, a change seen by another process, and the switch that fails reads.
#include <windows.h>

#include <aclapi.h>
#include <lm.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "childprocess.linux.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Compares the descriptors of WinSta0 and Default with exact SDDL text and checks who may open the
// station once its DACL has changed. Two helpers form the route: one turns a handle's descriptor
// into text, the other applies the DACL part of such text through a handle with WRITE_DAC. The
// DACL belongs to the machine, so the tests look at a change from an impersonated user, a child
// process and a racing thread. The last test makes descriptor reads fail on demand.
std::wstring sddlOf(HANDLE object) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The same set goes to the read and to the conversion, so the text carries owner and group
  // before the DACL, as in "O:SYG:SYD:...".
  const SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(object, SE_WINDOW_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &sd));
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, parts, &text, nullptr));
  std::wstring out = text == nullptr ? L"" : text;
  LocalFree(text);
  LocalFree(sd);
  return out;
}

// Applies just the DACL of the text; an owner or group in it is ignored, so a string from sddlOf
// can be passed back whole.
DWORD setSddlDacl(HANDLE object, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  // The DACL lies inside sd, so it has to be applied before sd is freed.
  DWORD status = SetSecurityInfo(object, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
  return status;
}

// Creates an ordinary local account at level 1. A failed ASSERT in here leaves this helper but not
// the test that called it.
void addUser(const wchar_t* name, const wchar_t* password) {
  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(name);
  info.usri1_password = const_cast<LPWSTR>(password);
  info.usri1_priv = USER_PRIV_USER;
  info.usri1_flags = UF_SCRIPT;
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
}

TEST(WindowStationMachine, DefaultDescriptorsGiveSystemAdministratorsAndTheInteractiveLogonFullAccess) {
  HWINSTA station = OpenWindowStationW(L"WinSta0", FALSE, READ_CONTROL);
  ASSERT_NE(nullptr, station);
  // 0xf037f is STANDARD_RIGHTS_REQUIRED (0xf0000) with WINSTA_ALL_ACCESS (0x37f). It stays a
  // number because bit 0x200 has no two-letter SDDL code, while the desktop's rights below can be
  // written wholly in codes.
  EXPECT_EQ(L"O:SYG:SYD:(A;;0xf037f;;;SY)(A;;0xf037f;;;BA)(A;;0xf037f;;;IU)", sddlOf(station));
  HDESK desktop = OpenDesktopW(L"Default", 0, FALSE, READ_CONTROL);
  ASSERT_NE(nullptr, desktop);
  EXPECT_EQ(
      L"O:SYG:SYD:(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
      L"(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;IU)",
      sddlOf(desktop));
  CloseDesktop(desktop);
  CloseWindowStation(station);
}

TEST(WindowStationMachine, OpenChecksTheCallersTokenWithTheObjectsMapping) {
  addUser(L"winsta_user", L"Secret#1");
  // Opened before any impersonation. Access is settled at the open, so this handle can still
  // replace the DACL when a case leaves administrators without an ACE.
  HWINSTA admin = OpenWindowStationW(L"WinSta0", FALSE, READ_CONTROL | WRITE_DAC);
  ASSERT_NE(nullptr, admin);
  const struct {
    const char* name;
    // The logon type decides the groups in the token: the default DACL grants INTERACTIVE (IU), so
    // the same account gets in with an interactive logon and is refused with a network one.
    DWORD logon;
    const wchar_t* dacl; // null: the machine's default
    // The deny case asks for WRITE_DAC, which is WD in the rights field; that ACE precedes the GA
    // one and so decides first.
    DWORD desired;
    bool opens;
  } cases[] = {
      {"interactive logon, default DACL", LOGON32_LOGON_INTERACTIVE, nullptr, WINSTA_ALL_ACCESS | WRITE_DAC, true},
      {"network logon, default DACL", LOGON32_LOGON_NETWORK, nullptr, READ_CONTROL, false},
      {"Users may read", LOGON32_LOGON_NETWORK, L"D:(A;;GR;;;BU)", GENERIC_READ, true},
      {"reading does not give WRITE_DAC", LOGON32_LOGON_NETWORK, L"D:(A;;GR;;;BU)", WRITE_DAC, false},
      {"GENERIC_ALL of the ACE maps to the full rights", LOGON32_LOGON_NETWORK, L"D:(A;;GA;;;BU)",
       STANDARD_RIGHTS_REQUIRED | WINSTA_ALL_ACCESS, true},
      {"a deny ACE first", LOGON32_LOGON_NETWORK, L"D:(D;;WD;;;BU)(A;;GA;;;BU)", WRITE_DAC, false},
  };
  // Taken before the first change, as it serves both the cases with a null DACL and the final
  // restore.
  std::wstring saved = sddlOf(admin);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), setSddlDacl(admin, c.dacl != nullptr ? c.dacl : saved.c_str()));
    HANDLE token = nullptr;
    ASSERT_TRUE(LogonUserW(L"winsta_user", nullptr, L"Secret#1", c.logon, LOGON32_PROVIDER_DEFAULT, &token));
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    SetLastError(0);
    HWINSTA opened = OpenWindowStationW(L"WinSta0", FALSE, c.desired);
    // Saved at once, because RevertToSelf and CloseHandle may change the last error.
    const DWORD error = GetLastError();
    // The thread has to drop the user's token before the checks and the next round, which logs on
    // and impersonates anew.
    ASSERT_TRUE(RevertToSelf());
    CloseHandle(token);
    EXPECT_EQ(c.opens, opened != nullptr);
    if (opened != nullptr) {
      CloseWindowStation(opened);
    } else {
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    }
  }
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), setSddlDacl(admin, saved.c_str()));
  CloseWindowStation(admin);
}

TEST(WindowStationMachine, AnotherProcessSeesTheChangedDacl) {
  // The three default ACEs plus one for Guests (BG), which makes the text differ from the default.
  const wchar_t* changed = L"D:(A;;0xf037f;;;SY)(A;;0xf037f;;;BA)(A;;0xf037f;;;IU)(A;;0xf037f;;;BG)";
  HWINSTA station = OpenWindowStationW(L"WinSta0", FALSE, READ_CONTROL | WRITE_DAC);
  ASSERT_NE(nullptr, station);
  // The child runs this same test body and turns off here, so it neither sets the DACL nor starts
  // another child.
  if (accountstest::inChild()) {
    EXPECT_EQ(std::wstring(L"O:SYG:SY") + changed, sddlOf(station));
    CloseWindowStation(station);
    return;
  }
  // The change must be in place before the child starts, since the child just reads and compares.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), setSddlDacl(station, changed));
  EXPECT_EQ(0, accountstest::runThisTestInChild({}));
  CloseWindowStation(station);
}

TEST(WindowStationMachine, FirstUseNeverOverwritesADaclSetMeanwhile) {
  // WINSIM_ROOT must be set, as std::string cannot be built from the null that getenv would
  // return.
  const std::string store = std::string(std::getenv("WINSIM_ROOT")) + "/winstations/WinSta0.sd";
  // Leaves out IU and adds BG, so a default written over it would show in the comparison.
  const wchar_t* changed = L"D:(A;;0xf037f;;;SY)(A;;0xf037f;;;BA)(A;;0xf037f;;;BG)";
  for (int round = 0; round < 200; ++round) {
    // The writer opens before the file is removed, so that its own open does not make the default
    // again ahead of the race.
    HWINSTA writer = OpenWindowStationW(L"WinSta0", FALSE, READ_CONTROL | WRITE_DAC);
    ASSERT_NE(nullptr, writer);
    // The machine has not used its window station yet: the next read makes the default.
    std::remove(store.c_str());
    std::thread reader([] {
      HWINSTA h = OpenWindowStationW(L"WinSta0", FALSE, READ_CONTROL);
      if (h != nullptr) CloseWindowStation(h);
    });
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), setSddlDacl(writer, changed));
    // Joining first lets the reader finish whatever it writes, so a late overwrite is caught by
    // the comparison.
    reader.join();
    ASSERT_EQ(std::wstring(L"O:SYG:SY") + changed, sddlOf(writer)) << "round " << round;
    CloseWindowStation(writer);
  }
}

TEST(WindowStationMachine, ReadFailureSwitchCountsReadsOfThisProcess) {
  HDESK desktop = OpenDesktopW(L"Default", 0, FALSE, READ_CONTROL);
  ASSERT_NE(nullptr, desktop);
  // One call makes one descriptor read, so the calls below can be counted against the switch.
  auto read = [&] {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD status =
        GetSecurityInfo(desktop, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    if (sd != nullptr) LocalFree(sd);
    return status;
  };
  // With a count of 2 the first two reads fail with the given error and the third succeeds.
  WinsimFailUserObjectSecurityReads(2, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), read());
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), read());
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), read());
  WinsimFailUserObjectSecurityReads(5, ERROR_NOT_ENOUGH_MEMORY);
  // A count of 0 cancels the five failures still pending, and leaves the switch off when the test
  // ends.
  WinsimFailUserObjectSecurityReads(0, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), read());
  CloseDesktop(desktop);
}

} // namespace

// The window-station and desktop grants: when an ACE of the SID already covers the object's full
// rights nothing is written, otherwise one allow ACE with those rights is added.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime/logger.h"
#include "base/security/vaccount.h"
#include "base/security/winstation.h"
#include "base/tests/winstationtestsupport.h"

namespace {

using dwtest::Ace;
using dwtest::aclOf;
using dwtest::DaclRestorer;
using dwtest::wellKnownSid;

// The mask the station grant is expected to write: 0xF0000 for the standard rights plus 0x37F for
// the station's specific ones. MappedRights expects the same bits from GENERIC_ALL.
constexpr DWORD stationAll = 0xF037F;
constexpr DWORD desktopAll = 0xF01FF;

// Level-0 messages on the console while the object lives, and what reached it.
class DiagnosticsCapture {
public:
  DiagnosticsCapture() {
    // Comes first, so that whatever the log manager's first use does is over before the switch is
    // saved and stdout is captured.
    LogManager::getInstance();
    m_saved = logswitch::block()[logswitch::consoleBase];
    logswitch::block()[logswitch::consoleBase] = 1;
    testing::internal::CaptureStdout();
  }
  // Covers an early exit between construction and finish(): the switch is restored and the capture
  // ends, which matters because gtest allows one stdout capture at a time.
  ~DiagnosticsCapture() { finish(); }
  std::string finish() {
    // Makes finish() repeatable. The destructor runs it again after an explicit call, when no
    // capture is left to read, and later calls return the stored text.
    if (!m_done) {
      m_text = testing::internal::GetCapturedStdout();
      logswitch::block()[logswitch::consoleBase] = m_saved;
      m_done = true;
    }
    return m_text;
  }

private:
  unsigned char m_saved = 0;
  bool m_done = false;
  std::string m_text;
};

std::string narrow(const std::wstring& text) {
  std::string out;
  // Keeps only the low byte of a character, which is enough for the ASCII text of a SID.
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

struct GrantCase {
  const char* name;
  std::vector<Ace> before; // SID 0 is the one granted, 1 Everyone, 2 SYSTEM
  std::vector<Ace> after;  // empty: left unchanged
};

// The grant on each case, through a handle opened before the DACL changes. A changed DACL holds the
// old ACEs and the new one; their order (the insertion rule of the ACL classes) is checked on Linux,
// since Wine's AddAce appends at any index.
void runGrantCases(HANDLE object, DWORD all, const char* already, const std::function<void(PSID)>& grant) {
  // These vectors own the SID bytes that sids points into, so they have to outlive the loop.
  std::vector<BYTE> guests = wellKnownSid(WinBuiltinGuestsSid);
  std::vector<BYTE> everyone = wellKnownSid(WinWorldSid);
  std::vector<BYTE> system = wellKnownSid(WinLocalSystemSid);
  PSID sids[] = {guests.data(), everyone.data(), system.data()};
  const BYTE allow = ACCESS_ALLOWED_ACE_TYPE;
  const BYTE deny = ACCESS_DENIED_ACE_TYPE;
  const Ace added{0, allow, 0, all};
  // Coverage goes by SID and mask, whether the ACE allows or denies. With the station's rights,
  // all & 0xFFFF is 0x37F, which lacks 0xF0000, so the full ACE is added and the old one stays
  // beside it unmerged.
  const GrantCase cases[] = {
      {"GENERIC_ALL already", {{0, allow, 0, GENERIC_ALL}, {1, allow, 0, GENERIC_ALL}}, {}},
      {"the full rights already", {{0, allow, 0, all}}, {}},
      {"a deny ACE counts too", {{0, deny, 0, GENERIC_ALL}, {1, allow, 0, GENERIC_ALL}}, {}},
      {"a later ACE of the SID covers",
       {{0, allow, 0, GENERIC_READ}, {2, allow, 0, all}, {0, allow, CONTAINER_INHERIT_ACE, GENERIC_ALL}},
       {}},
      {"specific rights without the standard ones",
       {{0, allow, 0, all & 0xFFFF}},
       {added, {0, allow, 0, all & 0xFFFF}}},
      {"the three generic rights without GENERIC_ALL",
       {{0, allow, 0, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE}},
       {added, {0, allow, 0, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE}}},
      {"other SIDs' full rights",
       {{1, deny, 0, DELETE}, {1, allow, 0, GENERIC_ALL}, {2, allow, 0, all}},
       {{1, deny, 0, DELETE}, added, {2, allow, 0, all}, {1, allow, 0, GENERIC_ALL}}},
  };
  const std::string account = narrow(VAccount(static_cast<const SID*>(sids[0])).toString());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> before = aclOf(c.before, sids);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), dwtest::setDacl(object, before.data()));
    // Starts after the DACL is set, so the text holds only what the grant itself logs.
    DiagnosticsCapture capture;
    grant(sids[0]);
    // Ends the capture before the checks, so that their failure messages reach the real stdout.
    const std::string log = capture.finish();
    std::vector<BYTE> after = dwtest::daclOf(object);
    if (c.after.empty()) {
      // Compares raw bytes, so a rewrite with the same ACEs in another order or with a different
      // ACL size would fail too.
      EXPECT_EQ(before, after);
      EXPECT_NE(std::string::npos, log.find(std::string(already) + " " + account)) << log;
    } else {
      EXPECT_EQ(dwtest::sortedAces(aclOf(c.after, sids)), dwtest::sortedAces(after));
      EXPECT_EQ(std::string::npos, log.find("already has")) << log;
    }
  }
}

TEST(WindowStationGrant, AddsTheFullRightsUnlessAnAceOfTheSidCoversThem) {
  vwinstation station(L"WinSta0");
  // Declared after the station, so it is destroyed first and writes the old DACL back while the
  // handle is still open.
  DaclRestorer restore(station.handle());
  runGrantCases(station.handle(), stationAll, "Winstation already has required access for user",
                [&](PSID sid) { station.grantAccess(sid); });
}

TEST(WindowStationGrant, DesktopGrantFollowsTheSameRuleWithItsRights) {
  // The handle needs READ_CONTROL to read the DACL and WRITE_DAC to replace it, both in the grant
  // and in the restorer.
  vdesktop desktop(L"Default", 0, READ_CONTROL | WRITE_DAC);
  DaclRestorer restore(desktop.handle());
  runGrantCases(desktop.handle(), desktopAll, "Desktop already has required access for user",
                [&](PSID sid) { desktop.grantAccess(sid); });
}

// A NULL DACL lets everyone in, while a DACL holding just the new ACE would shut all others out.
// The grant therefore has to write an Everyone ACE with GENERIC_ALL beside its own.
TEST(WindowStationGrant, NullDaclBecomesEveryoneAndTheNewAce) {
  std::vector<BYTE> guests = wellKnownSid(WinBuiltinGuestsSid);
  std::vector<BYTE> everyone = wellKnownSid(WinWorldSid);
  PSID sids[] = {guests.data(), everyone.data()};
  const std::vector<Ace> expected = {
      {0, ACCESS_ALLOWED_ACE_TYPE, 0, stationAll},
      {1, ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL}};
  vwinstation station(L"WinSta0");
  DaclRestorer restore(station.handle());
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), dwtest::setDacl(station.handle(), nullptr));
  station.grantAccess(guests.data());
  EXPECT_EQ(dwtest::sortedAces(aclOf(expected, sids)), dwtest::sortedAces(dwtest::daclOf(station.handle())));
}

// The generic bit stays in the result and the specific rights are ORed onto it. Bits passed in
// beside it survive: the 0x1 given with GENERIC_WRITE is still set in 0x2001D and 0x200BF. A mask
// without generic bits, such as DELETE, comes back unchanged.
TEST(WindowStationGrant, MappedRights) {
  const struct {
    ACCESS_MASK mask, station, desktop;
  } cases[] = {
      {GENERIC_READ, GENERIC_READ | 0x20303, GENERIC_READ | 0x20041},
      {GENERIC_WRITE | 0x1, GENERIC_WRITE | 0x2001D, GENERIC_WRITE | 0x200BF},
      {GENERIC_EXECUTE, GENERIC_EXECUTE | 0x20060, GENERIC_EXECUTE | 0x20100},
      {GENERIC_ALL, GENERIC_ALL | 0xF037F, GENERIC_ALL | 0xF01FF},
      {DELETE, DELETE, DELETE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.station, mapWindowStationRights(c.mask)) << std::hex << c.mask;
    EXPECT_EQ(c.desktop, mapDesktopRights(c.mask)) << std::hex << c.mask;
  }
}

TEST(WindowStationGrant, OpenFailuresNameTheirStep) {
  try {
    vwinstation missing(L"NoSuchStation");
    FAIL() << "opened";
  } catch (const std::exception& e) {
    // rfind with position 0 tests for a prefix. The message must begin with the step and error
    // code 2, while the system's text after it may vary.
    EXPECT_EQ(0, std::string(e.what()).rfind("Unable to open window station: (2) ", 0)) << e.what();
  }
  try {
    vdesktop missing(L"NoSuchDesktop", 0, READ_CONTROL);
    FAIL() << "opened";
  } catch (const std::exception& e) {
    EXPECT_EQ(0, std::string(e.what()).rfind("Unable to open desktop: (2) ", 0)) << e.what();
  }
}

} // namespace

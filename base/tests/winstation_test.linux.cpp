// The window-station grant's retries of a failing DACL read (winsim's read-failure switch), and
// the desktop grant, which does not retry.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/security/winstation.h"
#include "base/tests/winstationtestsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool hasGrant(HANDLE object, PSID sid, DWORD mask) {
  for (const auto& ace : dwtest::acesOf(dwtest::daclOf(object))) {
    if (ace.type == ACCESS_ALLOWED_ACE_TYPE && ace.mask == mask && EqualSid(const_cast<BYTE*>(ace.sid.data()), sid))
      return true;
  }
  return false;
}

TEST(WindowStationGrantRetries, FiveFailedReadsAreRetriedAndTheSixthFailureRaises) {
  std::vector<BYTE> guests = dwtest::wellKnownSid(WinBuiltinGuestsSid);
  // The process's own window station, held without a name: the message names it by the system's name.
  vwinstation station;
  {
    WinsimFailUserObjectSecurityReads(6, ERROR_NOT_ENOUGH_MEMORY);
    const auto start = Clock::now();
    try {
      station.grantAccess(guests.data());
      FAIL() << "granted";
    } catch (const std::exception& e) {
      EXPECT_EQ(0, std::string(e.what()).rfind("Unable to get a winstation (WinSta0) security: (8) ", 0)) << e.what();
    }
    // Six pauses of 200 ms, the last after the sixth failure (five would end near 1000 ms).
    EXPECT_GE(millisecondsSince(start), 1100);
    // Exactly six reads were made: the next one succeeds.
    EXPECT_FALSE(hasGrant(station.handle(), guests.data(), 0xF037F));
  }
  {
    WinsimFailUserObjectSecurityReads(5, ERROR_NOT_ENOUGH_MEMORY);
    const auto start = Clock::now();
    station.grantAccess(guests.data());
    EXPECT_GE(millisecondsSince(start), 900);
    EXPECT_TRUE(hasGrant(station.handle(), guests.data(), 0xF037F));
  }
}

TEST(WindowStationGrantRetries, DesktopReadIsNotRetried) {
  std::vector<BYTE> guests = dwtest::wellKnownSid(WinBuiltinGuestsSid);
  vdesktop desktop(L"Default", 0, READ_CONTROL | WRITE_DAC);
  WinsimFailUserObjectSecurityReads(2, ERROR_NOT_ENOUGH_MEMORY);
  try {
    desktop.grantAccess(guests.data());
    FAIL() << "granted";
  } catch (const std::exception& e) {
    EXPECT_EQ(0, std::string(e.what()).rfind("Unable to get a desktop security: (8) ", 0)) << e.what();
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY),
            GetSecurityInfo(desktop.handle(), SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd))
      << "the grant read once";
  desktop.grantAccess(guests.data());
  EXPECT_TRUE(hasGrant(desktop.handle(), guests.data(), 0xF01FF));
}

} // namespace

namespace {

// The written DACL in order: a copy by the insertion rule (each class reversed), the new ACE in
// front of the explicit allow ACEs; a NULL DACL counts as the Everyone ACE.
TEST(WindowStationGrantOrder, NewAceGoesInFrontOfTheExplicitAllowAces) {
  using dwtest::Ace;
  std::vector<BYTE> guests = dwtest::wellKnownSid(WinBuiltinGuestsSid);
  std::vector<BYTE> everyone = dwtest::wellKnownSid(WinWorldSid);
  std::vector<BYTE> system = dwtest::wellKnownSid(WinLocalSystemSid);
  PSID sids[] = {guests.data(), everyone.data(), system.data()};
  const BYTE allow = ACCESS_ALLOWED_ACE_TYPE;
  const BYTE deny = ACCESS_DENIED_ACE_TYPE;
  vwinstation station(L"WinSta0");
  std::vector<BYTE> before =
      dwtest::aclOf({{1, deny, 0, DELETE}, {1, allow, 0, GENERIC_ALL}, {2, allow, 0, 0xF037F}}, sids);
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), dwtest::setDacl(station.handle(), before.data()));
  station.grantAccess(guests.data());
  EXPECT_EQ(
      dwtest::acesOf(dwtest::aclOf(
          {{1, deny, 0, DELETE}, {0, allow, 0, 0xF037F}, {2, allow, 0, 0xF037F}, {1, allow, 0, GENERIC_ALL}}, sids)),
      dwtest::acesOf(dwtest::daclOf(station.handle())));

  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), dwtest::setDacl(station.handle(), nullptr));
  station.grantAccess(guests.data());
  EXPECT_EQ(dwtest::acesOf(dwtest::aclOf(
                {{0, allow, 0, 0xF037F}, {1, allow, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL}}, sids)),
            dwtest::acesOf(dwtest::daclOf(station.handle())));
}

} // namespace

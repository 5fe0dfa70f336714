// VAccount over winsim's own accounts: the built-in Administrator and local accounts that share a
// name with a BUILTIN alias.
#include <windows.h>
#include <lm.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/runtime/runtimeerrors.h"
#include "winsim/tests/childprocess.linux.h"

#include "base/security/accountresolverstack.h"
#include "base/security/vaccount.h"

namespace {

// Returns the SID of the machine's own account domain as text, read at level 2 of
// NetUserModalsGet. The text is made after the buffer is freed, so this relies on VAccount holding
// its own copy of the SID.
std::wstring domainSidText() {
  LPBYTE buffer = nullptr;
  EXPECT_EQ(static_cast<DWORD>(NERR_Success), NetUserModalsGet(nullptr, 2, &buffer));
  VAccount domain(static_cast<const SID*>(reinterpret_cast<USER_MODALS_INFO_2*>(buffer)->usrmod2_domain_id));
  NetApiBufferFree(buffer);
  return domain.stringSid();
}

} // namespace

TEST(VAccountLocal, BuiltinAdministratorAndGuest) {
  VAccount administrator = administratorSid();
  // The built-in accounts have fixed relative ids below the machine's domain SID: 500 for the
  // administrator and 501 for the guest.
  EXPECT_EQ(domainSidText() + L"-500", administrator.stringSid());
  EXPECT_EQ(L"Administrator", administrator.name());
  EXPECT_EQ(localDomainName(), administrator.domain());
  EXPECT_EQ(localDomainName() + L"\\Administrator", administrator.toString());
  EXPECT_EQ(domainSidText() + L"-501", guestSid().stringSid());
  VAccount byName(nullptr, L"administrator");
  EXPECT_EQ(administrator.stringSid(), byName.stringSid());
  EXPECT_EQ(L"administrator", byName.name()); // the caller's text, in the caller's case
  EXPECT_EQ(localDomainName(), byName.domain());
}

TEST(VAccountLocal, TheLocalAccountDomainWinsOverBuiltin) {
  // Creates a local user with the name of the BUILTIN alias S-1-5-32-546, so that a plain lookup
  // has two candidates.
  USER_INFO_1 info{};
  info.usri1_name = const_cast<LPWSTR>(L"Guests");
  info.usri1_password = const_cast<LPWSTR>(L"Guests#1");
  info.usri1_priv = USER_PRIV_USER;
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
  VAccount guests(nullptr, L"Guests");
  EXPECT_NE(L"S-1-5-32-546", guests.stringSid());
  // A position of 0 means that the SID starts with the machine's domain SID, so the new user was
  // found and not the alias.
  EXPECT_EQ(0u, guests.stringSid().find(domainSidText()));
  EXPECT_EQ(SidTypeUser, guests.type());
  // With BUILTIN named, the alias is found.
  EXPECT_EQ(L"S-1-5-32-546", VAccount(L"BUILTIN", L"Guests").stringSid());
}

TEST(VAccountLocal, TokenUserAndOwnerOfTheProcess) {
  TokenAccount user, owner;
  user.setTokenUser(GetCurrentProcess());
  owner.setTokenOwner(GetCurrentProcess());
  EXPECT_EQ(administratorSid().stringSid(), user.stringSid());
  // User and owner of one token can differ: here the user is the Administrator account, while the
  // owner is the Administrators group.
  EXPECT_EQ(L"S-1-5-32-544", owner.stringSid());
}

TEST(VAccountBrokenMachine, ASidTheSystemFailsToLookUpPrintsAsItsStringSid) {
  // The test runs in two processes. The parent makes an empty machine directory, starts this same
  // test in a child with WINSIM_ROOT pointing there, and returns. The child skips this block and
  // runs the checks below it.
  if (!accountstest::inChild()) {
    // A machine whose account database cannot be read: lookups fail, but not with ERROR_NONE_MAPPED.
    std::string broken = std::string(std::getenv("WINSIM_ROOT")) + "-no-accounts";
    std::filesystem::create_directories(broken);
    EXPECT_EQ(0, accountstest::runThisTestInChild({{"WINSIM_ROOT", broken}}));
    // With an error code argument a failed cleanup does not throw, so it cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(broken, ec);
    return;
  }
  VAccount account;
  account.setStringSid(L"S-1-5-21-1-2-3-1001");
  // Only ERROR_NONE_MAPPED makes a SID count as unmapped. Any other failure leaves the answer
  // true, so a true result does not promise that name will succeed.
  EXPECT_TRUE(isSidMapped(account));
  EXPECT_EQ(L"S-1-5-21-1-2-3-1001", account.toString());
  EXPECT_THROW(account.name(), RunTime::NoneMappedException);
}

TEST(VAccountBrokenMachine, TheDomainNameIsReadAgainAfterAFailure) {
  if (!accountstest::inChild()) {
    // The child's WINSIM_ROOT is replaced by the broken directory, so the parent's working one is
    // handed over separately as GOOD_MACHINE.
    std::string broken = std::string(std::getenv("WINSIM_ROOT")) + "-late-accounts";
    std::filesystem::create_directories(broken);
    EXPECT_EQ(
        0, accountstest::runThisTestInChild({{"WINSIM_ROOT", broken}, {"GOOD_MACHINE", std::getenv("WINSIM_ROOT")}}));
    std::error_code ec;
    std::filesystem::remove_all(broken, ec);
    return;
  }
  try {
    // This first call has to fail in the same process as the later one: the test shows that the
    // failure is not remembered.
    localDomainName();
    FAIL() << "read a domain name without an account database";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(0, std::string(e.what()).find("Unable to get domain name: (")) << e.what();
  }
  // The account database appears: the next call reads it.
  std::string good = std::getenv("GOOD_MACHINE");
  std::string here = std::getenv("WINSIM_ROOT");
  for (const char* file : {"/accounts.db", "/accounts.db-wal"}) {
    std::error_code ec;
    // The error code is not examined, so a file that does not exist is passed over; the final
    // check tells whether enough was copied.
    std::filesystem::copy_file(good + file, here + file, ec);
  }
  EXPECT_FALSE(localDomainName().empty());
}

TEST(VAccountLocal, NamesLongerThanTheFirstBufferAreReadAfterOneRegrowth) {
  // The name has 48 characters. The structure takes a writable pointer, hence data() on a string
  // that is not const.
  std::wstring longName = L"Hosting group with a rather long name 0123456789";
  LOCALGROUP_INFO_0 group{longName.data()};
  ASSERT_EQ(static_cast<DWORD>(NERR_Success), NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&group), nullptr));
  VAccount byName(nullptr, longName.c_str());
  // An account looked up by name keeps the caller's text, so a second one is built from the SID to
  // make the system deliver the name.
  VAccount bySid(byName.sid());
  EXPECT_EQ(longName, bySid.name());
  EXPECT_EQ(localDomainName(), bySid.domain());
  EXPECT_EQ(localDomainName() + L"\\" + longName, bySid.toString());
  EXPECT_EQ(SidTypeAlias, bySid.type());
}

// Window stations and desktops: the process's window station and the thread's desktop, opening
// by name, closing rules, object names and the security of both through their handles.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Checks what a process sees of its window station and desktop: names, types and flags, lookup by
// name, refused closes, and DACLs read and written through handles. The helpers turn the two-step
// Windows calls into values the tests compare: text comes back as a wstring, while ACLs and SIDs
// travel as byte vectors that own their memory. The tests work on the shared WinSta0 and Default
// objects, so one that switches the station or changes a DACL puts the earlier state back before
// it closes its handles.
std::wstring objectText(HANDLE object, int index) {
  DWORD needed = 0;
  // The size query has to fail: with no buffer the call reports ERROR_INSUFFICIENT_BUFFER and
  // stores the size it needs.
  EXPECT_FALSE(GetUserObjectInformationW(object, index, nullptr, 0, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // The size is in bytes and a WCHAR takes two, so 16 bytes for "WinSta0" give 9 elements, one
  // more than the text and its terminator fill.
  std::vector<WCHAR> buffer(needed / 2 + 1, L'#');
  DWORD again = 0;
  EXPECT_TRUE(GetUserObjectInformationW(object, index, buffer.data(), needed, &again));
  EXPECT_EQ(needed, again);
  return std::wstring(buffer.data());
}

// Owns a handle got from OpenWindowStationW and closes it at the end of the scope, also when an
// ASSERT leaves the test early. Keep one Station per handle, since a copy would close the same
// handle again.
struct Station {
  HWINSTA h;
  explicit Station(HWINSTA handle) : h(handle) {}
  ~Station() {
    // A failed open may be wrapped before it is checked, because null is skipped here.
    if (h != nullptr) CloseWindowStation(h);
  }
};

// The counterpart for OpenDesktopW handles, which need CloseDesktop; the same rule of one owner
// per handle holds.
struct Desktop {
  HDESK h;
  explicit Desktop(HDESK handle) : h(handle) {}
  ~Desktop() {
    if (h != nullptr) CloseDesktop(h);
  }
};

// The DACL of a window station or desktop handle, as a copy.
std::vector<BYTE> daclOf(HANDLE handle, DWORD* status = nullptr) {
  // This pointer leads into the block that sd receives, so it is valid just until sd is freed and
  // is not freed by itself.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc =
      GetSecurityInfo(handle, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
  // An empty result can mean a failed read or a NULL DACL, and the status tells them apart. A DACL
  // with no ACEs is not empty here, as its ACL header is still copied.
  if (status != nullptr) *status = rc;
  std::vector<BYTE> copy;
  if (rc == ERROR_SUCCESS && dacl != nullptr)
    copy.assign(reinterpret_cast<BYTE*>(dacl), reinterpret_cast<BYTE*>(dacl) + dacl->AclSize);
  if (sd != nullptr) LocalFree(sd);
  return copy;
}

// Looks for an allow ACE whose mask equals the given one exactly; an ACE that grants more rights
// does not count. An empty vector, which is how daclOf returns a NULL DACL, gives false.
bool hasAllowAce(const std::vector<BYTE>& acl, PSID sid, DWORD mask) {
  if (acl.empty()) return false;
  PACL p = reinterpret_cast<PACL>(const_cast<BYTE*>(acl.data()));
  for (DWORD i = 0; i < p->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(p, i, &ace)) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The type has to be compared too: a deny ACE has the same layout and could hold the same mask
    // and SID.
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && allowed->Mask == mask &&
        EqualSid(&allowed->SidStart, sid))
      return true;
  }
  return false;
}

// A SID the tests grant: BUILTIN\Guests, which no default descriptor names.
std::vector<BYTE> guestsSid() {
  // The buffer starts at the largest size a SID can have and is cut to the size written; Guests
  // has two subauthorities, so 8 + 2 * 4 = 16 bytes remain.
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(WinBuiltinGuestsSid, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// A DACL of allow ACEs, in order.
std::vector<BYTE> allowAcl(const std::vector<std::pair<PSID, DWORD>>& aces) {
  DWORD size = sizeof(ACL);
  // ACCESS_ALLOWED_ACE already includes the first DWORD of the SID, so this reserves 4 bytes more
  // per ACE than needed. For Everyone (12 bytes) and Guests (16) it gives 8 + 24 + 28 = 60, where
  // 52 would do.
  for (const auto& a : aces) size += sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(a.first);
  std::vector<BYTE> acl(size);
  EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl.data()), size, ACL_REVISION));
  for (const auto& a : aces)
    EXPECT_TRUE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, a.second, a.first));
  return acl;
}

// Takes what daclOf returns: a null pointer or an empty vector sets a NULL DACL, which allows
// everyone, whereas an ACL without ACEs would allow no one.
DWORD setDacl(HANDLE handle, std::vector<BYTE>* dacl) {
  return SetSecurityInfo(handle, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                         dacl == nullptr || dacl->empty() ? nullptr : reinterpret_cast<PACL>(dacl->data()), nullptr);
}

std::vector<BYTE> everyoneSid() {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

TEST(WindowStation, ProcessStationAndThreadDesktopAreTheInteractiveOnes) {
  HWINSTA station = GetProcessWindowStation();
  ASSERT_NE(nullptr, station);
  // The call hands out the same handle value again rather than a new one, so there is nothing for
  // the caller to close.
  EXPECT_EQ(station, GetProcessWindowStation());
  EXPECT_EQ(L"WinSta0", objectText(station, UOI_NAME));
  EXPECT_EQ(L"WindowStation", objectText(station, UOI_TYPE));

  HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
  ASSERT_NE(nullptr, desktop);
  EXPECT_EQ(L"Default", objectText(desktop, UOI_NAME));
  EXPECT_EQ(L"Desktop", objectText(desktop, UOI_TYPE));

  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  ASSERT_TRUE(GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed));
  EXPECT_EQ(static_cast<DWORD>(sizeof flags), needed);
  // Other flags may be set as well, so just the visible bit is compared.
  EXPECT_EQ(static_cast<DWORD>(WSF_VISIBLE), flags.dwFlags & WSF_VISIBLE);
}

TEST(WindowStation, EveryThreadOfTheProcessIsOnTheDefaultDesktop) {
  DWORD otherId = 0;
  HDESK seenByOther = nullptr;
  // The first event publishes otherId and seenByOther before this thread reads them; the second
  // keeps the other thread alive while its desktop is looked up by identifier.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    otherId = GetCurrentThreadId();
    seenByOther = GetThreadDesktop(otherId);
    SetEvent(ready);
    WaitForSingleObject(done, INFINITE);
  });
  WaitForSingleObject(ready, INFINITE);
  HDESK fromHere = GetThreadDesktop(otherId);
  SetEvent(done);
  other.join();
  CloseHandle(ready);
  CloseHandle(done);
  // Assertions wait until after the join, because an ASSERT that returned earlier would destroy a
  // joinable std::thread and end the process.
  ASSERT_NE(nullptr, seenByOther);
  ASSERT_NE(nullptr, fromHere);
  EXPECT_EQ(L"Default", objectText(seenByOther, UOI_NAME));
  EXPECT_EQ(L"Default", objectText(fromHere, UOI_NAME));
  // An identifier that names no thread has no desktop.
  EXPECT_EQ(nullptr, GetThreadDesktop(0));
}

TEST(WindowStation, NameBufferRules) {
  HWINSTA station = GetProcessWindowStation();
  // "WinSta0" and its terminator: 16 bytes.
  WCHAR buffer[16];
  // The filler shows whether the refused call below wrote anything.
  for (auto& c : buffer) c = L'#';
  DWORD needed = 0;
  // 14 bytes would hold the seven letters without the terminator, so this is the largest even size
  // that must still be refused.
  EXPECT_FALSE(GetUserObjectInformationW(station, UOI_NAME, buffer, 14, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(16u, needed);
  EXPECT_EQ(L'#', buffer[0]) << "nothing is copied into a buffer that is too small";
  EXPECT_TRUE(GetUserObjectInformationW(station, UOI_NAME, buffer, 16, &needed));
  EXPECT_EQ(std::wstring(L"WinSta0"), std::wstring(buffer));

  EXPECT_FALSE(GetUserObjectInformationW(nullptr, UOI_NAME, buffer, 16, &needed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(WindowStation, OpenByNameIgnoresCaseAndKeepsTheStoredName) {
  Station station(OpenWindowStationW(L"winsta0", FALSE, READ_CONTROL));
  ASSERT_NE(nullptr, station.h) << GetLastError();
  // Opening gives a handle of its own even for the station already in use, which is why Station
  // may close it.
  EXPECT_NE(GetProcessWindowStation(), station.h);
  EXPECT_EQ(L"WinSta0", objectText(station.h, UOI_NAME));

  Desktop desktop(OpenDesktopW(L"DEFAULT", 0, FALSE, READ_CONTROL));
  ASSERT_NE(nullptr, desktop.h) << GetLastError();
  EXPECT_EQ(L"Default", objectText(desktop.h, UOI_NAME));
}

TEST(WindowStation, UnknownNamesAreNotFound) {
  // Clearing the error first keeps a code left by an earlier call from satisfying the check.
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenWindowStationW(L"NoSuchStation", FALSE, READ_CONTROL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenDesktopW(L"NoSuchDesktop", 0, FALSE, READ_CONTROL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(WindowStation, CloseRules) {
  // The process's own window station and the thread's desktop cannot be closed.
  EXPECT_FALSE(CloseWindowStation(GetProcessWindowStation()));
  EXPECT_FALSE(CloseDesktop(GetThreadDesktop(GetCurrentThreadId())));
  EXPECT_EQ(L"WinSta0", objectText(GetProcessWindowStation(), UOI_NAME)) << "the refused close left the handle open";

  // The refusal above belongs to the handles in use, not to the objects: separately opened handles
  // to the same station and desktop do close.
  HWINSTA station = OpenWindowStationW(L"WinSta0", FALSE, READ_CONTROL);
  ASSERT_NE(nullptr, station);
  EXPECT_TRUE(CloseWindowStation(station));
  HDESK desktop = OpenDesktopW(L"Default", 0, FALSE, READ_CONTROL);
  ASSERT_NE(nullptr, desktop);
  EXPECT_TRUE(CloseDesktop(desktop));
}

TEST(WindowStation, SetProcessWindowStationChangesWhatTheProcessReports) {
  HWINSTA original = GetProcessWindowStation();
  HWINSTA opened = OpenWindowStationW(L"WinSta0", FALSE, READ_CONTROL | WRITE_DAC);
  ASSERT_NE(nullptr, opened);
  ASSERT_TRUE(SetProcessWindowStation(opened));
  EXPECT_EQ(opened, GetProcessWindowStation());
  // The handle that is now the process's own cannot be closed.
  EXPECT_FALSE(CloseWindowStation(opened));
  Desktop desktop(OpenDesktopW(L"Default", 0, FALSE, READ_CONTROL));
  EXPECT_NE(nullptr, desktop.h) << "desktops are found in the process's window station";
  // The original has to be back in place before the last close, which would otherwise be refused
  // as it was above.
  ASSERT_TRUE(SetProcessWindowStation(original));
  EXPECT_EQ(original, GetProcessWindowStation());
  EXPECT_TRUE(CloseWindowStation(opened));
}

TEST(WindowStation, GrantedAccessDecidesTheSecurityCalls) {
  // GENERIC_READ maps to READ_CONTROL among others, but not to WRITE_DAC.
  Station reader(OpenWindowStationW(L"WinSta0", FALSE, GENERIC_READ));
  ASSERT_NE(nullptr, reader.h) << GetLastError();
  // Starts as a nonzero value, so the success checked below must have been stored by daclOf.
  DWORD status = 1;
  daclOf(reader.h, &status);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), status);
  std::vector<BYTE> everyone = everyoneSid();
  std::vector<BYTE> open = allowAcl({{everyone.data(), GENERIC_ALL}});
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), setDacl(reader.h, &open));

  // The reverse case: the right to write the DACL does not include the right to read it.
  Station writer(OpenWindowStationW(L"WinSta0", FALSE, WRITE_DAC));
  ASSERT_NE(nullptr, writer.h) << GetLastError();
  daclOf(writer.h, &status);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), status);
}

TEST(WindowStation, DaclChangesAreSeenThroughEveryHandle) {
  std::vector<BYTE> guests = guestsSid();
  std::vector<BYTE> everyone = everyoneSid();
  const struct {
    bool station;
    // Specific rights are used for Guests because hasAllowAce compares the whole mask, and a
    // generic bit may be mapped to other bits when stored.
    DWORD mask;
  } cases[] = {{true, STANDARD_RIGHTS_REQUIRED | WINSTA_ALL_ACCESS}, {false, STANDARD_RIGHTS_REQUIRED | 0x1FF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.station ? "window station" : "desktop");
    // Both handle types are returned as HANDLE so that one loop body serves both; the close at the
    // end must pick its function by the same flag.
    auto open = [&](DWORD access) {
      return c.station ? static_cast<HANDLE>(OpenWindowStationW(L"WinSta0", FALSE, access))
                       : static_cast<HANDLE>(OpenDesktopW(L"Default", 0, FALSE, access));
    };
    HANDLE writer = open(READ_CONTROL | WRITE_DAC);
    ASSERT_NE(nullptr, writer) << GetLastError();
    // A station without a DACL of its own is put back with a NULL DACL, which allows the same.
    std::vector<BYTE> before = daclOf(writer);
    // Everyone gets full access in the temporary DACL, so the second open below does not depend on
    // the caller being a guest.
    std::vector<BYTE> granted = allowAcl({{everyone.data(), GENERIC_ALL}, {guests.data(), c.mask}});
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), setDacl(writer, &granted));
    HANDLE other = open(READ_CONTROL);
    ASSERT_NE(nullptr, other) << GetLastError();
    EXPECT_TRUE(hasAllowAce(daclOf(other), guests.data(), c.mask));
    // The other handle was opened before this change, so the next check shows that a handle reads
    // the object's current DACL and not one kept from its opening.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), setDacl(writer, &before));
    EXPECT_FALSE(hasAllowAce(daclOf(other), guests.data(), c.mask));
    for (HANDLE h : {writer, other}) {
      EXPECT_TRUE(c.station ? CloseWindowStation(static_cast<HWINSTA>(h)) : CloseDesktop(static_cast<HDESK>(h)));
    }
  }
}

} // namespace

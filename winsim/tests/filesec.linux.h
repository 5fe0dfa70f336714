// Helpers of the file-security tests: descriptors from SDDL, ACL entries compared one by one, files
// and folders made with a descriptor, and a hosting account to act as.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <lm.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace filesectest {

// The text is allocated by the system, so it is copied before LocalFree releases it. A SID that
// cannot be converted yields a marker text, which makes a comparison fail readably.
inline std::wstring sidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"(bad SID)";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// For failure messages only, as it loses information: every character from 0x80 up becomes a
// question mark.
inline std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// One ACE, as a test compares it.
struct Ace {
  // The header stores type and flags as bytes; holding them as int makes them print as numbers
  // instead of characters.
  int type;
  int flags;
  DWORD mask;
  // Kept as text so that equality compares the SID itself and not a pointer into an ACL.
  std::wstring sid;
  bool operator==(const Ace& o) const { return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid; }
};

// Lets test failures show entries in readable form: read access for Users, inherited by files and
// folders, prints as (type 0 flags 0x3 mask 0x1200a9 S-1-5-32-545). The stream is put back to
// decimal afterwards.
inline std::ostream& operator<<(std::ostream& out, const Ace& a) {
  return out << "(type " << a.type << " flags 0x" << std::hex << a.flags << " mask 0x" << a.mask << std::dec << " "
             << narrow(a.sid) << ")";
}

// Copies the entries in ACL order, which the comparisons depend on. A null ACL and an empty one
// both give an empty list, so a caller that must tell them apart needs daclNull of Read.
inline std::vector<Ace> acesOf(PACL acl) {
  std::vector<Ace> aces;
  if (acl == nullptr) return aces;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(acl, i, &raw)) break;
    // The cast fits entries laid out as header, mask and SID, such as plain allow and deny
    // entries. SidStart is the first part of the SID itself, so its address is the SID's address.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    aces.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, sidText(&ace->SidStart)});
  }
  return aces;
}

// A descriptor made from SDDL, freed at the end of the scope.
class Sd {
public:
  // A bad SDDL string is recorded as a test failure but does not stop the test; the pointer then
  // stays null, which LocalFree accepts.
  explicit Sd(const std::wstring& sddl) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_sd, nullptr))
        << narrow(sddl) << " error " << GetLastError();
  }
  // A copy would free the same descriptor twice.
  Sd(const Sd&) = delete;
  Sd& operator=(const Sd&) = delete;
  ~Sd() { LocalFree(m_sd); }
  PSECURITY_DESCRIPTOR get() const { return m_sd; }
  // The result points into the descriptor, so it must not be used after this object is gone.
  PACL dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    GetSecurityDescriptorDacl(m_sd, &present, &acl, &defaulted);
    return acl;
  }

private:
  PSECURITY_DESCRIPTOR m_sd = nullptr;
};

// The ACEs an SDDL DACL ("D:...") describes.
inline std::vector<Ace> acesOfSddl(const std::wstring& sddl) {
  // The entries are copied out while the descriptor still exists, so the returned list does not
  // depend on it.
  Sd sd(sddl);
  return acesOf(sd.dacl());
}

// What GetNamedSecurityInfoW reads of a path: its DACL's ACEs, its control bits and its owner.
struct Read {
  // The other fields mean something only when this is ERROR_SUCCESS; after a failure they keep
  // their defaults.
  DWORD status = 0;
  std::vector<Ace> aces;
  // A null DACL lets everyone in and an empty one lets nobody in, although aces is empty for both.
  bool daclNull = false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  std::wstring owner;
};

inline Read readSecurity(const std::wstring& path) {
  Read r;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The owner and DACL pointers lead into the one block returned in sd, so everything is copied
  // out before that block is freed, and neither is freed by itself.
  r.status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   &owner, nullptr, &dacl, nullptr, &sd);
  if (r.status != ERROR_SUCCESS) return r;
  r.aces = acesOf(dacl);
  r.daclNull = dacl == nullptr;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &r.control, &revision);
  if (owner != nullptr) r.owner = sidText(owner);
  LocalFree(sd);
  return r;
}

// A failed read marks the test as failed and returns an empty list, so the caller carries on.
inline std::vector<Ace> daclOf(const std::wstring& path) {
  Read r = readSecurity(path);
  EXPECT_EQ(ERROR_SUCCESS, r.status) << narrow(path);
  return r.aces;
}

// Without SDDL no security attributes are passed, so the folder takes its DACL from its parent's
// inheritable entries.
inline void makeFolder(const std::wstring& path, const wchar_t* sddl = nullptr) {
  if (sddl == nullptr) {
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << narrow(path) << " error " << GetLastError();
    return;
  }
  Sd sd(sddl);
  // The attributes only point to the descriptor, so sd has to live until the folder is made.
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), &sa)) << narrow(path) << " error " << GetLastError();
}

inline void makeFile(const std::wstring& path, const wchar_t* sddl = nullptr) {
  Sd* sd = sddl != nullptr ? new Sd(sddl) : nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd != nullptr ? sd->get() : nullptr, FALSE};
  // CREATE_NEW fails if the file is already there, so a leftover file with another DACL cannot
  // pass for the new one.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, sd != nullptr ? &sa : nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Freed before the assertion, which returns from the function when it fails.
  delete sd;
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << narrow(path) << " error " << GetLastError();
  CloseHandle(h);
}

// Writes a DACL given as SDDL by name, protected when the text says "D:P", else inheriting.
inline DWORD setDacl(const std::wstring& path, const std::wstring& sddl) {
  Sd sd(sddl);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd.get(), &control, &revision);
  // Only the bare ACL is handed over below, and it does not carry the descriptor's control bits.
  // The protection therefore has to travel as a flag: D:P blocks the parent's inheritable entries,
  // plain D: lets them in.
  const DWORD protection =
      (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  // The call takes a pointer to writable text, hence the copy.
  std::wstring name = path;
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr,
                               sd.dacl(), nullptr);
}

// A local user of the machine (a member of Users) and its logon token.
class HostingAccount {
public:
  // The name must not be taken on this machine yet, or adding the user fails. The caller also
  // needs the right to add users, so an account is made before impersonating another one.
  explicit HostingAccount(const wchar_t* name) : m_name(name) {
    USER_INFO_1 info{};
    info.usri1_name = const_cast<LPWSTR>(name);
    info.usri1_password = const_cast<LPWSTR>(L"Hosting#42x");
    info.usri1_priv = USER_PRIV_USER;
    info.usri1_flags = UF_SCRIPT;
    EXPECT_EQ(static_cast<DWORD>(NERR_Success), NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
    EXPECT_TRUE(
        LogonUserW(name, nullptr, L"Hosting#42x", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &m_token))
        << GetLastError();
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    wchar_t domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use;
    EXPECT_TRUE(LookupAccountNameW(nullptr, name, sid, &sidSize, domain, &domainSize, &use));
    // Kept as text because the SID buffer is local; tests splice it into SDDL strings to grant
    // this account rights.
    m_sid = sidText(sid);
  }
  // A copy would close the same token twice.
  HostingAccount(const HostingAccount&) = delete;
  HostingAccount& operator=(const HostingAccount&) = delete;
  ~HostingAccount() {
    // Ends any impersonation first, so a test that finishes or fails while acting as this account
    // does not leave the thread in that role for the next test.
    RevertToSelf();
    CloseHandle(m_token);
  }
  const std::wstring& sid() const { return m_sid; }
  // Affects the calling thread only and lasts until revert or the destructor.
  void impersonate() { ASSERT_TRUE(ImpersonateLoggedOnUser(m_token)) << GetLastError(); }
  static void revert() { ASSERT_TRUE(RevertToSelf()); }

private:
  std::wstring m_name;
  std::wstring m_sid;
  HANDLE m_token = nullptr;
};

} // namespace filesectest

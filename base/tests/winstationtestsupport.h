// Test helpers for window-station and desktop DACLs: ACLs built from small tables, reads and
// writes through a handle, and a scope that puts the DACL back.
#pragma once

#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

namespace dwtest {

struct Ace {
  int sid; // index into the SID table the ACL is built with
  BYTE type;
  BYTE flags;
  DWORD mask;
};

inline std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// The ACL bytes of the ACEs, in the given order.
inline std::vector<BYTE> aclOf(const std::vector<Ace>& aces, const PSID* sids) {
  DWORD size = sizeof(ACL);
  for (const Ace& a : aces) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids[a.sid]);
  std::vector<BYTE> acl(size);
  PACL p = reinterpret_cast<PACL>(acl.data());
  EXPECT_TRUE(InitializeAcl(p, size, ACL_REVISION));
  for (const Ace& a : aces) {
    BOOL added = a.type == ACCESS_DENIED_ACE_TYPE
                     ? AddAccessDeniedAceEx(p, ACL_REVISION, a.flags, a.mask, sids[a.sid])
                     : AddAccessAllowedAceEx(p, ACL_REVISION, a.flags, a.mask, sids[a.sid]);
    EXPECT_TRUE(added);
  }
  return acl;
}

// The DACL through the handle (empty for a NULL or missing DACL).
inline std::vector<BYTE> daclOf(HANDLE object) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::vector<BYTE> copy;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSecurityInfo(object, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION,
                                                               nullptr, nullptr, &dacl, nullptr, &sd));
  if (dacl != nullptr) copy.assign(reinterpret_cast<BYTE*>(dacl), reinterpret_cast<BYTE*>(dacl) + dacl->AclSize);
  if (sd != nullptr) LocalFree(sd);
  return copy;
}

// The ACEs of an ACL as comparable records (type, flags, mask, SID bytes), whatever its free space.
struct AceRecord {
  BYTE type;
  BYTE flags;
  DWORD mask;
  std::vector<BYTE> sid;
  bool operator==(const AceRecord& o) const {
    return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
  }
};

inline std::vector<AceRecord> acesOf(std::vector<BYTE> acl) {
  std::vector<AceRecord> out;
  if (acl.empty()) return out;
  PACL p = reinterpret_cast<PACL>(acl.data());
  for (DWORD i = 0; i < p->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(p, i, &raw)) {
      ADD_FAILURE() << "GetAce " << i;
      break;
    }
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    BYTE* sid = reinterpret_cast<BYTE*>(&ace->SidStart);
    out.push_back(
        {ace->Header.AceType, ace->Header.AceFlags, ace->Mask, std::vector<BYTE>(sid, sid + GetLengthSid(sid))});
  }
  return out;
}

// The same records in a fixed order, for comparisons where the platform's insertion order differs
// (Wine's AddAce appends whatever index it is given).
inline std::vector<AceRecord> sortedAces(std::vector<BYTE> acl) {
  std::vector<AceRecord> out = acesOf(std::move(acl));
  std::sort(out.begin(), out.end(), [](const AceRecord& a, const AceRecord& b) {
    return std::tie(a.type, a.flags, a.mask, a.sid) < std::tie(b.type, b.flags, b.mask, b.sid);
  });
  return out;
}

inline void PrintTo(const AceRecord& a, std::ostream* os) {
  *os << "{type " << int(a.type) << " flags " << int(a.flags) << " mask 0x" << std::hex << a.mask << std::dec
      << " sid of " << a.sid.size() << " bytes}";
}

// Null sets a NULL DACL.
inline DWORD setDacl(HANDLE object, BYTE* acl) {
  return SetSecurityInfo(object, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                         reinterpret_cast<PACL>(acl), nullptr);
}

// Puts the DACL back at the end of the scope; one that had none gets a NULL DACL, which allows the
// same. Window stations outlive the test process where the platform keeps them in a server.
class DaclRestorer {
public:
  explicit DaclRestorer(HANDLE object) : m_object(object), m_saved(daclOf(object)) {}
  ~DaclRestorer() { setDacl(m_object, m_saved.empty() ? nullptr : m_saved.data()); }
  DaclRestorer(const DaclRestorer&) = delete;
  DaclRestorer& operator=(const DaclRestorer&) = delete;

private:
  HANDLE m_object;
  std::vector<BYTE> m_saved;
};

} // namespace dwtest

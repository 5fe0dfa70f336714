// The network management functions for the local account database.
#include "accounts/accountdb.h"
#include "accounts/resolve.h"
#include "accounts/wellknown.h"
#include "core/kernel.h"
#include "core/text.h"
#include "winsim/netapi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace winsim;

namespace {

// Lays out one Net API buffer: the fixed structure first, then the strings and SIDs it points at.
class NetBuffer {
public:
  // The order of use is to reserve every string and blob, call allocate() once, then place the
  // same items. place() does no bounds check, so anything placed without a matching reservation
  // can run past the block.
  explicit NetBuffer(std::size_t fixedSize) : fixed_(fixedSize) {}
  // Reserves room now; pointers are handed out by place() after allocate().
  void reserveString(const std::wstring& s) { extra_ += (s.size() + 1) * sizeof(wchar_t); }
  // Rounds up to a multiple of 8: 21 bytes reserve (21 + 7) & ~7 = 24.
  void reserveBytes(std::size_t n) { extra_ += (n + 7) & ~std::size_t(7); }
  // Makes a single block, so the caller releases the structure and everything it points at with
  // one NetApiBufferFree. Returns null when the allocation fails, and place() must not be called
  // then.
  BYTE* allocate() {
    std::size_t total = ((fixed_ + 7) & ~std::size_t(7)) + extra_;
    if (NetApiBufferAllocate(static_cast<DWORD>(total), reinterpret_cast<LPVOID*>(&block_)) != NERR_Success) {
      return nullptr;
    }
    // Zeroing the whole block means structure fields that are not assigned later read as 0 or
    // null.
    std::memset(block_, 0, total);
    // The variable data starts at the first multiple of 8 after the fixed structure, the same
    // rounding that the total above uses.
    next_ = block_ + ((fixed_ + 7) & ~std::size_t(7));
    return block_;
  }
  // Copies the string with its terminator at the cursor and returns the address to store in the
  // structure. An empty string still takes one character, so its field points at a valid empty
  // string and is not null.
  LPWSTR place(const std::wstring& s) {
    auto* out = reinterpret_cast<LPWSTR>(next_);
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    next_ += (s.size() + 1) * sizeof(wchar_t);
    return out;
  }
  BYTE* place(const void* bytes, std::size_t n) {
    // Aligns the offset within the block to 8 before a blob, because the strings before it can end
    // anywhere: offset 45 moves to 48.
    next_ = block_ + ((next_ - block_ + 7) & ~std::ptrdiff_t(7));
    BYTE* out = next_;
    std::memcpy(out, bytes, n);
    next_ += n;
    return out;
  }

private:
  std::size_t fixed_;
  // Starts at 8 to cover the padding, at most 7 bytes, that place() may insert before a blob that
  // follows strings.
  std::size_t extra_ = 8;
  BYTE* block_ = nullptr;
  // The write cursor, which moves forward with each place() and is null until allocate() succeeds.
  BYTE* next_ = nullptr;
};

// Derives the level from the members stored for the BUILTIN aliases S-1-5-32-544 and S-1-5-32-546.
// Only SIDs listed directly in the alias count; membership through a group is not followed.
DWORD privilegeLevel(AccountDb& db, const SidBytes& sid) {
  auto isIn = [&](DWORD aliasRid) {
    auto members = db.members(makeSid(5, {32, aliasRid}));
    return std::find(members.begin(), members.end(), sid) != members.end();
  };
  // Administrators is tested first, so an account in both aliases is reported as an administrator.
  if (isIn(DOMAIN_ALIAS_RID_ADMINS)) return USER_PRIV_ADMIN;
  if (isIn(DOMAIN_ALIAS_RID_GUESTS)) return USER_PRIV_GUEST;
  return USER_PRIV_USER;
}

// Builds the structure for the requested level in one NetBuffer and hands ownership to the caller
// through bufptr. bufptr is written only on success, so an unknown level or a failed allocation
// leaves it as it was. In each case the reservations must cover every place() call that follows;
// adding a string field means adding both.
NET_API_STATUS userInfo(AccountDb& db, const LocalAccount& a, DWORD level, LPBYTE* bufptr) {
  const std::wstring empty;
  const std::wstring logonServer = L"\\\\*";
  SidBytes sid = db.sidOf(a);
  // UF_SCRIPT is added on reading, because NetUserAdd masks it out of the flags it passes on for
  // storage.
  DWORD flags = a.flags | UF_SCRIPT;
  switch (level) {
    case 0: {
      NetBuffer b(sizeof(USER_INFO_0));
      b.reserveString(a.name);
      auto* info = reinterpret_cast<USER_INFO_0*>(b.allocate());
      if (info == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      info->usri0_name = b.place(a.name);
      *bufptr = reinterpret_cast<LPBYTE>(info);
      return NERR_Success;
    }
    case 1: {
      NetBuffer b(sizeof(USER_INFO_1));
      b.reserveString(a.name), b.reserveString(a.comment), b.reserveString(empty), b.reserveString(empty);
      auto* info = reinterpret_cast<USER_INFO_1*>(b.allocate());
      if (info == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      info->usri1_name = b.place(a.name);
      // The password is never given back; the field is always null.
      info->usri1_password = nullptr;
      info->usri1_password_age = 0;
      info->usri1_priv = privilegeLevel(db, sid);
      info->usri1_home_dir = b.place(empty);
      info->usri1_comment = b.place(a.comment);
      info->usri1_flags = flags;
      info->usri1_script_path = b.place(empty);
      *bufptr = reinterpret_cast<LPBYTE>(info);
      return NERR_Success;
    }
    case 2:
    case 3: {
      // Only the fixed size depends on the level here. The string reservations are shared and
      // large enough for level 3, the bigger of the two.
      NetBuffer b(level == 2 ? sizeof(USER_INFO_2) : sizeof(USER_INFO_3));
      b.reserveString(a.name), b.reserveString(a.comment), b.reserveString(a.fullName);
      b.reserveString(logonServer);
      // Level 2 places five empty strings and level 3 places two more, so eight reservations cover
      // both.
      for (int i = 0; i < 8; ++i) b.reserveString(empty);
      b.reserveBytes(21);
      BYTE* block = b.allocate();
      if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      // USER_INFO_3 begins with the fields of USER_INFO_2, in the same layout.
      auto* info = reinterpret_cast<USER_INFO_2*>(block);
      info->usri2_name = b.place(a.name);
      info->usri2_password = nullptr;
      info->usri2_password_age = 0;
      info->usri2_priv = privilegeLevel(db, sid);
      info->usri2_home_dir = b.place(empty);
      info->usri2_comment = b.place(a.comment);
      info->usri2_flags = flags;
      info->usri2_script_path = b.place(empty);
      info->usri2_auth_flags = 0;
      info->usri2_full_name = b.place(a.fullName);
      info->usri2_usr_comment = b.place(empty);
      info->usri2_parms = b.place(empty);
      info->usri2_workstations = b.place(empty);
      info->usri2_last_logon = 0;
      info->usri2_last_logoff = 0;
      info->usri2_acct_expires = TIMEQ_FOREVER;
      info->usri2_max_storage = USER_MAXSTORAGE_UNLIMITED;
      info->usri2_units_per_week = UNITS_PER_WEEK;
      // One bit for each hour of the week: 21 bytes * 8 = 168 = 7 * 24. All bits set means logon
      // is allowed at any hour.
      BYTE hours[21];
      std::memset(hours, 0xFF, sizeof hours);
      info->usri2_logon_hours = b.place(hours, sizeof hours);
      info->usri2_bad_pw_count = 0;
      info->usri2_num_logons = 0;
      info->usri2_logon_server = b.place(logonServer);
      info->usri2_country_code = 0;
      info->usri2_code_page = 0;
      // The fields beyond USER_INFO_2 exist only when the block was sized for USER_INFO_3, so they
      // must not be touched at level 2.
      if (level == 3) {
        auto* info3 = reinterpret_cast<USER_INFO_3*>(block);
        info3->usri3_user_id = a.rid;
        info3->usri3_primary_group_id = DOMAIN_GROUP_RID_USERS;
        info3->usri3_profile = b.place(empty);
        info3->usri3_home_dir_drive = b.place(empty);
        info3->usri3_password_expired = 0;
      }
      *bufptr = block;
      return NERR_Success;
    }
    case 10: {
      NetBuffer b(sizeof(USER_INFO_10));
      b.reserveString(a.name), b.reserveString(a.comment), b.reserveString(empty), b.reserveString(a.fullName);
      auto* info = reinterpret_cast<USER_INFO_10*>(b.allocate());
      if (info == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      info->usri10_name = b.place(a.name);
      info->usri10_comment = b.place(a.comment);
      info->usri10_usr_comment = b.place(empty);
      info->usri10_full_name = b.place(a.fullName);
      *bufptr = reinterpret_cast<LPBYTE>(info);
      return NERR_Success;
    }
    case 20: {
      NetBuffer b(sizeof(USER_INFO_20));
      b.reserveString(a.name), b.reserveString(a.fullName), b.reserveString(a.comment);
      auto* info = reinterpret_cast<USER_INFO_20*>(b.allocate());
      if (info == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      info->usri20_name = b.place(a.name);
      info->usri20_full_name = b.place(a.fullName);
      info->usri20_comment = b.place(a.comment);
      info->usri20_flags = flags;
      info->usri20_user_id = a.rid;
      *bufptr = reinterpret_cast<LPBYTE>(info);
      return NERR_Success;
    }
    case 23: {
      NetBuffer b(sizeof(USER_INFO_23));
      // The SID is binary and is reserved with reserveBytes, to match the aligning form of place()
      // used for it below.
      b.reserveString(a.name), b.reserveString(a.fullName), b.reserveString(a.comment), b.reserveBytes(sid.size());
      auto* info = reinterpret_cast<USER_INFO_23*>(b.allocate());
      if (info == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      info->usri23_name = b.place(a.name);
      info->usri23_full_name = b.place(a.fullName);
      info->usri23_comment = b.place(a.comment);
      info->usri23_flags = flags;
      info->usri23_user_sid = b.place(sid.data(), sid.size());
      *bufptr = reinterpret_cast<LPBYTE>(info);
      return NERR_Success;
    }
    default:
      return ERROR_INVALID_LEVEL;
  }
}

// Turns a null string from the caller into an empty one, so the functions below can read optional
// fields without testing them.
std::wstring text(LPCWSTR s) {
  return s == nullptr ? std::wstring() : std::wstring(s, wideLength(s));
}

// The alias a local-group function names: a BUILTIN alias or a local group of the account domain.
std::optional<ResolvedAccount> findAlias(const std::wstring& name) {
  // Going through resolveName lets callers write the group either plain or qualified, such as
  // BUILTIN\Users. A name that resolves to a user or a well-known group counts as not found.
  auto found = resolveName(name);
  if (!found || found->use != SidTypeAlias) return std::nullopt;
  return found;
}

} // namespace

extern "C" {

NET_API_STATUS NET_API_FUNCTION NetApiBufferAllocate(DWORD ByteCount, LPVOID* Buffer) {
  if (Buffer == nullptr) return ERROR_INVALID_PARAMETER;
  *Buffer = std::malloc(ByteCount == 0 ? 1 : ByteCount);
  return *Buffer == nullptr ? ERROR_NOT_ENOUGH_MEMORY : NERR_Success;
}

NET_API_STATUS NET_API_FUNCTION NetApiBufferFree(LPVOID Buffer) {
  // The counterpart of the malloc in NetApiBufferAllocate. A null buffer is accepted, since free
  // ignores it.
  std::free(Buffer);
  return NERR_Success;
}

NET_API_STATUS NET_API_FUNCTION NetUserModalsGet(LPCWSTR servername, DWORD level, LPBYTE* bufptr) {
  if (bufptr == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    if (!isLocalSystemName(servername)) return ERROR_BAD_NETPATH;
    // Level 2, the name and SID of the account domain, is the only level answered. The domain
    // carries the computer's name.
    if (level != 2) return ERROR_INVALID_LEVEL;
    AccountDb& db = AccountDb::instance();
    NetBuffer b(sizeof(USER_MODALS_INFO_2));
    b.reserveString(db.computerName());
    b.reserveBytes(db.domainSid().size());
    auto* info = reinterpret_cast<USER_MODALS_INFO_2*>(b.allocate());
    if (info == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    info->usrmod2_domain_name = b.place(db.computerName());
    info->usrmod2_domain_id = b.place(db.domainSid().data(), db.domainSid().size());
    *bufptr = reinterpret_cast<LPBYTE>(info);
    return NERR_Success;
  } catch (const AccountError& e) {
    return e.code;
  }
}

NET_API_STATUS NET_API_FUNCTION NetUserGetInfo(LPCWSTR servername, LPCWSTR username, DWORD level, LPBYTE* bufptr) {
  if (bufptr == nullptr || username == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    if (!isLocalSystemName(servername)) return ERROR_BAD_NETPATH;
    AccountDb& db = AccountDb::instance();
    // The text goes directly to the database and not through resolveName, so well-known names are
    // not considered and a domain prefix is not split off.
    auto account = db.findByName(text(username));
    // Groups and aliases share the database with users, so a name that is found may still not be a
    // user.
    if (!account || account->use != SidTypeUser) return NERR_UserNotFound;
    return userInfo(db, *account, level, bufptr);
  } catch (const AccountError& e) {
    return e.code;
  }
}

NET_API_STATUS NET_API_FUNCTION NetUserAdd(LPCWSTR servername, DWORD level, LPBYTE buf, LPDWORD parm_err) {
  if (buf == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    if (!isLocalSystemName(servername)) return ERROR_BAD_NETPATH;
    if (level != 1) return ERROR_INVALID_LEVEL;
    const auto* info = reinterpret_cast<const USER_INFO_1*>(buf);
    // New accounts can only be created with the ordinary privilege level. Administrators are made
    // afterwards by adding the account to the alias, which is where privilegeLevel looks.
    if (info->usri1_priv != USER_PRIV_USER) {
      if (parm_err != nullptr) *parm_err = 4; // USER_PRIV_PARMNUM
      return ERROR_INVALID_PARAMETER;
    }
    // Keeps a missing password apart from an empty one: a null pointer leaves the optional unset,
    // while an empty string is passed on as a password.
    std::optional<std::wstring> password;
    if (info->usri1_password != nullptr) password = text(info->usri1_password);
    // Only these four flags are taken from the caller; other bits are dropped without an error.
    DWORD flags =
        info->usri1_flags & (UF_ACCOUNTDISABLE | UF_PASSWD_NOTREQD | UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD);
    AccountDb::instance().addUser(text(info->usri1_name), password, std::wstring(), text(info->usri1_comment), flags);
    return NERR_Success;
  } catch (const AccountError& e) {
    // The database reports a bad name with a Win32 code, while callers of this function get the
    // NERR code for it. Other codes pass through unchanged.
    if (e.code == ERROR_INVALID_ACCOUNT_NAME) return NERR_BadUsername;
    return e.code;
  }
}

NET_API_STATUS NET_API_FUNCTION NetUserDel(LPCWSTR servername, LPCWSTR username) {
  if (username == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    if (!isLocalSystemName(servername)) return ERROR_BAD_NETPATH;
    AccountDb& db = AccountDb::instance();
    auto account = db.findByName(text(username));
    if (!account || account->use != SidTypeUser) return NERR_UserNotFound;
    // Deletes by the name read from the database, not by the caller's spelling of it.
    db.removeAccount(account->name);
    return NERR_Success;
  } catch (const AccountError& e) {
    return e.code;
  }
}

NET_API_STATUS NET_API_FUNCTION NetLocalGroupAdd(LPCWSTR servername, DWORD level, LPBYTE buf, LPDWORD parm_err) {
  if (buf == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    if (!isLocalSystemName(servername)) return ERROR_BAD_NETPATH;
    if (level != 0 && level != 1) return ERROR_INVALID_LEVEL;
    // Reading the name through the level 1 structure also works for level 0, because the name is
    // the first field of both.
    std::wstring name = text(reinterpret_cast<const LOCALGROUP_INFO_1*>(buf)->lgrpi1_name);
    // A level 0 buffer ends after the name, so the comment may be read only at level 1.
    std::wstring comment = level == 1 ? text(reinterpret_cast<const LOCALGROUP_INFO_1*>(buf)->lgrpi1_comment) : L"";
    AccountDb& db = AccountDb::instance();
    // resolveName also sees the BUILTIN aliases, so a new group cannot take the name of one of
    // those. The database lookup that follows catches accounts that are not aliases, such as
    // users.
    if (auto existing = resolveName(name); existing && existing->use == SidTypeAlias) return ERROR_ALIAS_EXISTS;
    if (auto existing = db.findByName(name)) return existing->use == SidTypeUser ? NERR_UserExists : NERR_GroupExists;
    db.addGroup(name, comment);
    return NERR_Success;
  } catch (const AccountError& e) {
    if (e.code == ERROR_INVALID_ACCOUNT_NAME) return ERROR_INVALID_ACCOUNT_NAME;
    return e.code;
  }
}

// Handles the entries in order and stops at the first one that fails. The members before it have
// already been added by then, and repeating the whole list would meet ERROR_MEMBER_IN_ALIAS for
// them. With zero entries the buffer may be null, and the call only checks that the group exists.
NET_API_STATUS NET_API_FUNCTION NetLocalGroupAddMembers(LPCWSTR servername, LPCWSTR groupname, DWORD level, LPBYTE buf,
                                                        DWORD totalentries) {
  if (groupname == nullptr || (buf == nullptr && totalentries > 0)) return ERROR_INVALID_PARAMETER;
  try {
    if (!isLocalSystemName(servername)) return ERROR_BAD_NETPATH;
    if (level != 0 && level != 3) return ERROR_INVALID_LEVEL;
    auto alias = findAlias(text(groupname));
    if (!alias) return NERR_GroupNotFound;
    AccountDb& db = AccountDb::instance();
    for (DWORD i = 0; i < totalentries; ++i) {
      std::optional<ResolvedAccount> member;
      if (level == 0) {
        PSID sid = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_0*>(buf)[i].lgrmi0_sid;
        // The SID comes from the caller's memory and is checked before sidCopy relies on its count
        // byte.
        if (!sidIsValid(sid)) return ERROR_INVALID_MEMBER;
        member = resolveSid(sidCopy(sid));
      } else {
        member = resolveName(text(reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_3*>(buf)[i].lgrmi3_domainandname));
      }
      // A well-formed SID is not enough: it must also resolve to a known account, so unknown SIDs
      // are refused at level 0 just as unknown names are at level 3.
      if (!member) return ERROR_NO_SUCH_MEMBER;
      // An alias holds users, groups and well-known groups, never another alias.
      if (member->use == SidTypeAlias || member->use == SidTypeDomain || member->use == SidTypeLabel) {
        return ERROR_INVALID_MEMBER;
      }
      db.addMember(alias->sid, member->sid);
    }
    return NERR_Success;
  } catch (const AccountError& e) {
    return e.code;
  }
}
}

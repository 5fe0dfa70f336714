// Access tokens inside winsim: the tokens of accounts, the process token and the thread tokens.
#include "tokens/token.h"

#include "accounts/accountdb.h"
#include "accounts/resolve.h"
#include "accounts/wellknown.h"
#include "core/text.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace winsim {

namespace {

// The position is the LUID less firstPrivilege, so the order is fixed: index 21,
// SeChangeNotifyPrivilege, is LUID 23. A name inserted in the middle would shift all later LUIDs
// away from the numbers written out in enabledByDefault and tokenDataForAccount.
const wchar_t* const privilegeNames[] = {
    L"SeCreateTokenPrivilege",
    L"SeAssignPrimaryTokenPrivilege",
    L"SeLockMemoryPrivilege",
    L"SeIncreaseQuotaPrivilege",
    L"SeMachineAccountPrivilege",
    L"SeTcbPrivilege",
    L"SeSecurityPrivilege",
    L"SeTakeOwnershipPrivilege",
    L"SeLoadDriverPrivilege",
    L"SeSystemProfilePrivilege",
    L"SeSystemtimePrivilege",
    L"SeProfileSingleProcessPrivilege",
    L"SeIncreaseBasePriorityPrivilege",
    L"SeCreatePagefilePrivilege",
    L"SeCreatePermanentPrivilege",
    L"SeBackupPrivilege",
    L"SeRestorePrivilege",
    L"SeShutdownPrivilege",
    L"SeDebugPrivilege",
    L"SeAuditPrivilege",
    L"SeSystemEnvironmentPrivilege",
    L"SeChangeNotifyPrivilege",
    L"SeRemoteShutdownPrivilege",
    L"SeUndockPrivilege",
    L"SeSyncAgentPrivilege",
    L"SeEnableDelegationPrivilege",
    L"SeManageVolumePrivilege",
    L"SeImpersonatePrivilege",
    L"SeCreateGlobalPrivilege",
    L"SeTrustedCredManAccessPrivilege",
    L"SeRelabelPrivilege",
    L"SeIncreaseWorkingSetPrivilege",
    L"SeTimeZonePrivilege",
    L"SeCreateSymbolicLinkPrivilege",
};
constexpr DWORD firstPrivilege = 2;
constexpr DWORD privilegeCount = sizeof(privilegeNames) / sizeof(privilegeNames[0]);

// The privileges that every token has enabled from the start.
bool enabledByDefault(DWORD luid, bool system) {
  if (luid == 23 || luid == 29 || luid == 30) return true; // change notify, impersonate, create global
  if (!system) return false;
  // In table terms: lock memory, TCB, system profile, profile single process, base priority,
  // pagefile, permanent objects, debug, audit, working set, time zone and symbolic links.
  static const DWORD systemEnabled[] = {4, 7, 11, 13, 14, 15, 16, 20, 21, 33, 34, 35};
  return std::find(std::begin(systemEnabled), std::end(systemEnabled), luid) != std::end(systemEnabled);
}

// The set makes the result ascend by LUID without duplicates. A privilege that is not on by
// default is still listed, with attributes 0: held, but disabled until someone enables it.
std::vector<LUID_AND_ATTRIBUTES> privilegeList(std::set<DWORD> luids, bool system) {
  std::vector<LUID_AND_ATTRIBUTES> out;
  for (DWORD luid : luids) {
    LUID_AND_ATTRIBUTES p{};
    p.Luid.LowPart = luid;
    p.Attributes = enabledByDefault(luid, system) ? (SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED) : 0;
    out.push_back(p);
  }
  return out;
}

const DWORD standardGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
const DWORD labelGroup = SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED;

// An ACL granting GENERIC_ALL (or the given mask) to each SID, as the default DACL of a token.
std::vector<BYTE> makeDacl(const std::vector<std::pair<SidBytes, DWORD>>& entries) {
  // Starts with room for the 8-byte ACL header, which is filled in last, when size and count are
  // known. Each ACE takes 8 bytes plus its SID: for SYSTEM (12 bytes) and Administrators (16) the
  // ACL is 8 + 20 + 24 = 52 bytes.
  std::vector<BYTE> acl(8);
  WORD count = 0;
  for (const auto& e : entries) {
    std::size_t aceSize = 8 + e.first.size();
    std::size_t at = acl.size();
    acl.resize(at + aceSize);
    acl[at] = 0;     // ACCESS_ALLOWED_ACE_TYPE
    acl[at + 1] = 0; // no flags
    WORD size = static_cast<WORD>(aceSize);
    std::memcpy(&acl[at + 2], &size, 2);
    std::memcpy(&acl[at + 4], &e.second, 4);
    std::memcpy(&acl[at + 8], e.first.data(), e.first.size());
    ++count;
  }
  acl[0] = 2; // ACL_REVISION
  WORD total = static_cast<WORD>(acl.size());
  std::memcpy(&acl[2], &total, 2);
  std::memcpy(&acl[4], &count, 2);
  return acl;
}

SidBytes logonTypeSid(DWORD logonType) {
  switch (logonType) {
    case LOGON32_LOGON_NETWORK:
    case LOGON32_LOGON_NETWORK_CLEARTEXT:
      return makeSid(5, {SECURITY_NETWORK_RID});
    case LOGON32_LOGON_BATCH:
      return makeSid(5, {SECURITY_BATCH_RID});
    case LOGON32_LOGON_SERVICE:
      return makeSid(5, {SECURITY_SERVICE_RID});
    // Every logon type not named above counts as interactive.
    default:
      return makeSid(5, {SECURITY_INTERACTIVE_RID});
  }
}

// Keys are upper-cased here and again at lookup in privilegeLuid, which makes the names
// case-insensitive. Both sides must use the same folding.
std::map<std::wstring, DWORD> luidsByName() {
  std::map<std::wstring, DWORD> m;
  for (DWORD i = 0; i < privilegeCount; ++i) m[upperName(privilegeNames[i])] = firstPrivilege + i;
  return m;
}

} // namespace

// Leaves luid untouched when the name is unknown, so callers must look at the result first.
bool privilegeLuid(const std::wstring& name, LUID& luid) {
  static const std::map<std::wstring, DWORD> byName = luidsByName();
  auto it = byName.find(upperName(name));
  if (it == byName.end()) return false;
  luid.LowPart = it->second;
  luid.HighPart = 0;
  return true;
}

// The reverse of privilegeLuid. LUIDs outside 2 to 35, or with a high part, give null; otherwise
// the pointer is into the static table and is not the caller's to free.
const wchar_t* privilegeName(const LUID& luid) {
  if (luid.HighPart != 0 || luid.LowPart < firstPrivilege || luid.LowPart >= firstPrivilege + privilegeCount) {
    return nullptr;
  }
  return privilegeNames[luid.LowPart - firstPrivilege];
}

// A SID must pass twice in a restricted token: as the user or an enabled group that is not
// deny-only, and then again in restrictedSids. A token with Users enabled but only Everyone in
// restrictedSids is therefore not a member of Users.
bool TokenData::isMember(const SidBytes& sid) const {
  auto inList = [&](const std::vector<TokenGroup>& list, bool userCounts) {
    if (userCounts && user == sid) return true;
    for (const auto& g : list) {
      if (g.sid == sid && (g.attributes & SE_GROUP_ENABLED) && !(g.attributes & SE_GROUP_USE_FOR_DENY_ONLY)) {
        return true;
      }
    }
    return false;
  };
  bool userMatches = user == sid;
  if (!userMatches && !inList(groups, false)) return false;
  if (restrictedSids.empty()) return true;
  // Here presence alone counts; the attributes of restricting SIDs are not consulted.
  for (const auto& r : restrictedSids) {
    if (r.sid == sid) return true;
  }
  return false;
}

// The first entry with this LUID decides. With mustBeEnabled false, a privilege that is held but
// disabled counts too.
bool TokenData::holdsPrivilege(const LUID& luid, bool mustBeEnabled) const {
  for (const auto& p : privileges) {
    if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) {
      return !mustBeEnabled || (p.Attributes & SE_PRIVILEGE_ENABLED);
    }
  }
  return false;
}

LUID Token::newLuid() {
  // Above the LUIDs Windows reserves for the system's own logon sessions; unique per process and
  // unlikely to meet another process's.
  static std::atomic<ULONGLONG> next = [] {
    ULONGLONG seed = 0;
    // The shift keeps the process id clear of the low 16 bits, which the mask below wipes.
    if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<ULONGLONG>(getpid()) << 20;
    // Clears the top byte, so HighPart never starts out negative, and the low 16 bits, then sets
    // bit 16 so that the first value is at least 0x10000. A seed of 0x1122334455667788 starts at
    // 0x0022334455670000.
    return (seed & 0x00FFFFFFFFFF0000ull) | 0x10000ull;
  }();
  ULONGLONG value = next.fetch_add(1);
  LUID luid;
  luid.LowPart = static_cast<DWORD>(value);
  luid.HighPart = static_cast<LONG>(value >> 32);
  return luid;
}

// Hands out a copy, so the caller reads one consistent state without holding lock_ and sees no
// later change.
TokenData Token::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return data_;
}

// Takes lock_ itself, and the mutex is not recursive: never call this with lock_ held.
LUID Token::id() const {
  std::lock_guard<std::mutex> guard(lock_);
  return data_.tokenId;
}

// Swaps in the whole stored state, ids included, while boundFiles_ stays as it was, so the token
// goes on updating the files it is assigned in.
void Token::replaceFromStore(const TokenData& data) {
  std::lock_guard<std::mutex> guard(lock_);
  data_ = data;
}

void Token::bindToFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  boundFiles_.insert(path);
}

// Builds the data of a fresh primary token; newToken turns it into an object. SYSTEM and the two
// service accounts are recognised by SID and have fixed sessions and privileges, so only other
// SIDs must exist as users in the account database. Throws AccountError with ERROR_NONE_MAPPED for
// the rest, groups included.
TokenData tokenDataForAccount(const SidBytes& user, DWORD logonType) {
  const SidBytes system = makeSid(5, {SECURITY_LOCAL_SYSTEM_RID});
  const SidBytes localService = makeSid(5, {SECURITY_LOCAL_SERVICE_RID});
  const SidBytes networkService = makeSid(5, {SECURITY_NETWORK_SERVICE_RID});
  const SidBytes administrators = makeSid(5, {32, DOMAIN_ALIAS_RID_ADMINS});
  const SidBytes everyone = makeSid(1, {0});
  const SidBytes authenticated = makeSid(5, {SECURITY_AUTHENTICATED_USER_RID});
  const SidBytes organization = makeSid(5, {SECURITY_THIS_ORGANIZATION_RID});
  const SidBytes local = makeSid(2, {0});
  const SidBytes console = makeSid(2, {1});
  AccountDb& db = AccountDb::instance();

  TokenData t;
  t.user = user;
  t.type = TokenPrimary;
  // The level has meaning only for impersonation tokens; duplicateData resets it the same way for
  // primary ones.
  t.level = SecurityAnonymous;
  t.tokenId = Token::newLuid();
  t.modifiedId = Token::newLuid();

  if (user == system) {
    t.authenticationId.LowPart = 0x3e7;
    t.groups = {{administrators, SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER},
                {everyone, standardGroup},
                {authenticated, standardGroup},
                {makeSid(16, {SECURITY_MANDATORY_SYSTEM_RID}), labelGroup}};
    std::set<DWORD> luids;
    for (DWORD l = 2; l <= 35; ++l) {
      // Of the 34 LUIDs from 2 to 35 these six are left out (machine account, remote shutdown,
      // sync agent, delegation, trusted credential manager, relabel), so SYSTEM holds 28.
      if (l != 6 && l != 24 && l != 26 && l != 27 && l != 31 && l != 32) luids.insert(l);
    }
    t.privileges = privilegeList(luids, true);
    t.owner = administrators;
    t.primaryGroup = system;
    t.defaultDacl = makeDacl({{system, GENERIC_ALL}, {administrators, GENERIC_READ | GENERIC_EXECUTE | READ_CONTROL}});
    t.sessionId = 0;
    t.elevated = true;
    return t;
  }

  if (user == localService || user == networkService) {
    t.authenticationId.LowPart = user == localService ? 0x3e5 : 0x3e4;
    // The implicit groups belong in this set as well as the user: a local group that has Everyone
    // or Authenticated Users as a member must reach the token too.
    std::set<SidBytes> memberOf = {user,          everyone,     makeSid(5, {SECURITY_SERVICE_RID}),
                                   authenticated, organization, local};
    t.groups.push_back({everyone, standardGroup});
    for (const auto& alias : db.aliasesContaining(memberOf)) t.groups.push_back({alias, standardGroup});
    t.groups.push_back({makeSid(5, {SECURITY_SERVICE_RID}), standardGroup});
    t.groups.push_back({authenticated, standardGroup});
    t.groups.push_back({organization, standardGroup});
    t.groups.push_back({local, standardGroup});
    t.groups.push_back({makeSid(16, {SECURITY_MANDATORY_SYSTEM_RID}), labelGroup});
    std::set<DWORD> luids = {3, 5, 21, 23, 29, 30, 33};
    // Local Service alone may also set the system time and the time zone. As privilegeList gets
    // system = false, just 23, 29 and 30 start out enabled for either account.
    if (user == localService) luids.insert({12, 34});
    t.privileges = privilegeList(luids, false);
    t.owner = user;
    t.primaryGroup = user;
    t.defaultDacl = makeDacl({{user, GENERIC_ALL}, {system, GENERIC_ALL}});
    t.sessionId = 0;
    return t;
  }

  auto rid = db.ridOf(user);
  std::optional<LocalAccount> account;
  if (rid) account = db.findByRid(*rid);
  // A SID that names a group or alias exists in the database but cannot log on, hence the check of
  // use.
  if (!account || account->use != SidTypeUser) throw AccountError(ERROR_NONE_MAPPED, "no user with that SID");

  // Each call stands for a new logon session, so two tokens of the same user differ in
  // authenticationId and in the logon SID made from its low part below.
  t.authenticationId = Token::newLuid();
  SidBytes none = appendRid(db.domainSid(), DOMAIN_GROUP_RID_USERS);
  SidBytes logonKind = logonTypeSid(logonType);
  SidBytes logonSid = makeSid(5, {SECURITY_LOGON_IDS_RID, 0, t.authenticationId.LowPart});
  std::set<SidBytes> memberOf = {user, none, everyone, logonKind, authenticated, organization, local};
  std::vector<SidBytes> aliases = db.aliasesContaining(memberOf);
  // Membership of Administrators, direct or through one of the implicit groups, settles the
  // integrity label, the privileges, the owner, the default DACL and the elevated flag further
  // down. Keep these in step: an administrator gets the full token at once, with no filtered twin.
  bool admin = std::find(aliases.begin(), aliases.end(), administrators) != aliases.end();

  t.groups.push_back({none, standardGroup});
  t.groups.push_back({everyone, standardGroup});
  for (const auto& alias : aliases) {
    t.groups.push_back({alias, alias == administrators ? standardGroup | SE_GROUP_OWNER : standardGroup});
  }
  t.groups.push_back({logonKind, standardGroup});
  // Narrower than logonTypeSid: a type that falls into its default branch gets the interactive SID
  // but not the console one.
  if (logonType == LOGON32_LOGON_INTERACTIVE) t.groups.push_back({console, standardGroup});
  t.groups.push_back({authenticated, standardGroup});
  t.groups.push_back({organization, standardGroup});
  t.groups.push_back({logonSid, standardGroup | SE_GROUP_LOGON_ID});
  t.groups.push_back({local, standardGroup});
  t.groups.push_back({makeSid(5, {SECURITY_PACKAGE_BASE_RID, SECURITY_PACKAGE_NTLM_RID}), standardGroup});
  t.groups.push_back(
      {makeSid(16, {admin ? DWORD(SECURITY_MANDATORY_HIGH_RID) : DWORD(SECURITY_MANDATORY_MEDIUM_RID)}), labelGroup});

  std::set<DWORD> luids = {23}; // Everyone: bypass traverse checking
  if (std::find(aliases.begin(), aliases.end(), makeSid(5, {32, DOMAIN_ALIAS_RID_USERS})) != aliases.end()) {
    luids.insert(33);
  }
  if (std::find(aliases.begin(), aliases.end(), makeSid(5, {32, DOMAIN_ALIAS_RID_BACKUP_OPS})) != aliases.end()) {
    luids.insert({17, 18, 19});
  }
  if (admin) {
    // A set, so someone who is both administrator and backup operator still gets 17, 18 and 19
    // once each.
    luids.insert({5, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 24, 25, 28, 29, 30, 33, 34, 35});
  }
  t.privileges = privilegeList(luids, false);
  t.owner = admin ? administrators : user;
  t.primaryGroup = none;
  if (admin) {
    t.defaultDacl = makeDacl({{administrators, GENERIC_ALL}, {system, GENERIC_ALL}});
  } else {
    // The logon SID lets other processes of the same logon session read and execute the objects
    // this token creates.
    t.defaultDacl = makeDacl({{user, GENERIC_ALL}, {system, GENERIC_ALL}, {logonSid, GENERIC_READ | GENERIC_EXECUTE}});
  }
  t.sessionId = 1;
  t.elevated = admin;
  return t;
}

namespace {

std::mutex& registryLock() {
  // Never destroyed, so the registry stays usable for code that still runs while statics are torn
  // down at exit.
  static std::mutex* m = new std::mutex;
  return *m;
}

// The token objects of this process by token id, so that a stored thread token read back is the
// same object that was set (and sees the same changes).
std::map<std::pair<DWORD, LONG>, std::weak_ptr<Token>>& tokenRegistry() {
  // Weak pointers, so the registry finds a living token but never keeps one alive.
  static auto* m = new std::map<std::pair<DWORD, LONG>, std::weak_ptr<Token>>;
  return *m;
}

// LUID has no comparison operators; the pair serves both as map key and for equality tests.
std::pair<DWORD, LONG> key(const LUID& l) {
  return {l.LowPart, l.HighPart};
}

} // namespace

// Registers the token under its id, the way threadToken finds it again, and first sweeps out
// entries whose tokens are gone, which keeps the map from growing with every logon. Takes
// registryLock and then, through id(), the token's own lock; code that holds a token's lock must
// not call this.
std::shared_ptr<Token> newToken(TokenData data) {
  auto token = std::make_shared<Token>(std::move(data));
  std::lock_guard<std::mutex> guard(registryLock());
  auto& reg = tokenRegistry();
  for (auto it = reg.begin(); it != reg.end();) it = it->second.expired() ? reg.erase(it) : std::next(it);
  reg[key(token->id())] = token;
  return token;
}

// The copy keeps user, groups, privileges and logon session, but its new tokenId makes it a token
// of its own: changes to it neither show in the source nor reach the files the source is bound to.
TokenData duplicateData(const TokenData& source, TOKEN_TYPE type, SECURITY_IMPERSONATION_LEVEL level) {
  TokenData copy = source;
  copy.type = type;
  copy.level = type == TokenImpersonation ? level : SecurityAnonymous;
  copy.tokenId = Token::newLuid();
  copy.modifiedId = Token::newLuid();
  return copy;
}

// ---- Thread tokens in the machine directory ----

namespace {

std::string threadTokenDir() {
  return machineRoot() + "/tokens/threads";
}

// The name holds the thread id alone. The owning process and start time are inside the file, and
// threadToken compares them before it believes the content.
std::string threadTokenPath(DWORD threadId) {
  return threadTokenDir() + "/" + std::to_string(threadId);
}

// When the thread started (clock ticks since boot), which tells a live thread from an earlier one
// that had the same id; 0 when the thread does not exist.
unsigned long long threadStartTime(DWORD processId, DWORD threadId) {
  std::string path = "/proc/" + std::to_string(processId) + "/task/" + std::to_string(threadId) + "/stat";
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The thread name stands in parentheses and may itself hold spaces or a closing parenthesis, so
  // the last one is sought. In "42 (a) b) S 1" the fields resume at "S".
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Field 3 (state) is the first after the name; the start time is field 22.
  for (int i = 3; i < 22; ++i) fields >> field;
  unsigned long long start = 0;
  fields >> start;
  return start;
}

std::string luidText(const LUID& l) {
  return std::to_string(l.LowPart) + " " + std::to_string(l.HighPart);
}

// One tagged line per value, SIDs as text and numbers in decimal. processId and startTime name the
// thread the token is assigned to, not the token. A new field needs a matching branch in
// deserialize, which skips tags it does not know.
std::string serialize(const TokenData& t, DWORD processId, unsigned long long startTime) {
  std::ostringstream out;
  auto sid = [](const SidBytes& s) { return utf16ToUtf8(sidToString(s)); };
  out << "winsim-token 1\n";
  out << "thread " << processId << " " << startTime << "\n";
  out << "id " << luidText(t.tokenId) << "\n";
  out << "auth " << luidText(t.authenticationId) << "\n";
  out << "modified " << luidText(t.modifiedId) << "\n";
  out << "kind " << t.type << " " << t.level << " " << t.sessionId << " " << (t.elevated ? 1 : 0) << "\n";
  out << "user " << sid(t.user) << "\n";
  out << "owner " << sid(t.owner) << "\n";
  out << "primary " << sid(t.primaryGroup) << "\n";
  for (const auto& g : t.groups) out << "group " << sid(g.sid) << " " << g.attributes << "\n";
  for (const auto& g : t.restrictedSids) out << "restricted " << sid(g.sid) << " " << g.attributes << "\n";
  for (const auto& p : t.privileges) out << "privilege " << luidText(p.Luid) << " " << p.Attributes << "\n";
  out << "dacl ";
  char hex[3];
  for (BYTE b : t.defaultDacl) {
    // Two digits per byte, the terminator taking the third place: bytes 2 and 0 become "0200". An
    // empty DACL leaves the line with its tag only.
    std::snprintf(hex, sizeof hex, "%02x", b);
    out << hex;
  }
  out << "\nend\n";
  return out.str();
}

bool parseSid(std::istream& in, SidBytes& out) {
  std::string text;
  in >> text;
  auto sid = sidFromString(utf8ToUtf16(text));
  if (!sid) return false;
  out = *sid;
  return true;
}

// Groups, privileges and DACL bytes are appended, so t must come in empty. After a false result
// the outputs may be partly filled and are not to be used.
bool deserialize(const std::string& text, TokenData& t, DWORD& processId, unsigned long long& startTime) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "winsim-token 1") return false;
  bool ended = false;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "thread") {
      f >> processId >> startTime;
    } else if (tag == "id") {
      f >> t.tokenId.LowPart >> t.tokenId.HighPart;
    } else if (tag == "auth") {
      f >> t.authenticationId.LowPart >> t.authenticationId.HighPart;
    } else if (tag == "modified") {
      f >> t.modifiedId.LowPart >> t.modifiedId.HighPart;
    } else if (tag == "kind") {
      int type = 0, level = 0, elevated = 0;
      f >> type >> level >> t.sessionId >> elevated;
      t.type = static_cast<TOKEN_TYPE>(type);
      t.level = static_cast<SECURITY_IMPERSONATION_LEVEL>(level);
      t.elevated = elevated != 0;
    } else if (tag == "user") {
      if (!parseSid(f, t.user)) return false;
    } else if (tag == "owner") {
      if (!parseSid(f, t.owner)) return false;
    } else if (tag == "primary") {
      if (!parseSid(f, t.primaryGroup)) return false;
    } else if (tag == "group" || tag == "restricted") {
      TokenGroup g;
      if (!parseSid(f, g.sid)) return false;
      f >> g.attributes;
      (tag == "group" ? t.groups : t.restrictedSids).push_back(g);
    } else if (tag == "privilege") {
      LUID_AND_ATTRIBUTES p{};
      f >> p.Luid.LowPart >> p.Luid.HighPart >> p.Attributes;
      t.privileges.push_back(p);
    } else if (tag == "dacl") {
      std::string hex;
      f >> hex;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        t.defaultDacl.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
    } else if (tag == "end") {
      ended = true;
    }
    // Catches lines whose numbers are missing or malformed. "dacl" is exempt because reading the
    // digits of an empty DACL fails the stream although the line is valid.
    if (!f && tag != "dacl" && tag != "end") return false;
  }
  // Without the closing "end" the file was cut short, and a token lacking some of its groups or
  // restrictions must not be accepted.
  return ended;
}

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old content or the new, never a mixture. The new inode is also what tells stillSeen
// that the token changed.
bool writeFileAtomically(const std::string& path, const std::string& content) {
  ::mkdir((machineRoot() + "/tokens").c_str(), 0777);
  ::mkdir(threadTokenDir().c_str(), 0777);
  // Process and thread id in the name keep concurrent writers of one target out of each other's
  // temporary file.
  std::string temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(gettid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // close() stands first so that it runs even after a failed write; its own failure also stops the
  // rename.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// A read error ends the loop just as the end of the file does; the "end" line that deserialize
// asks for reveals content that stops early.
bool readFile(const std::string& path, std::string& content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  content.clear();
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

} // namespace

// Carries a change of this token to every thread file that holds it, for other processes to pick
// up. Works on copies, so that lock_ is not held during file access. Each file is read before it
// is rewritten because its process id and start time belong to that one assignment.
void Token::storeBindings() {
  std::set<std::string> files;
  TokenData data;
  {
    std::lock_guard<std::mutex> guard(lock_);
    files = boundFiles_;
    data = data_;
  }
  for (const auto& path : files) {
    std::string content;
    TokenData stored;
    DWORD processId = 0;
    unsigned long long startTime = 0;
    // Only a file that still holds this token is this token's assignment.
    if (!readFile(path, content) || !deserialize(content, stored, processId, startTime) ||
        key(stored.tokenId) != key(data.tokenId)) {
      // The thread has reverted or taken another token since. Forgetting the path keeps this token
      // from overwriting that later assignment.
      std::lock_guard<std::mutex> guard(lock_);
      boundFiles_.erase(path);
      continue;
    }
    writeFileAtomically(path, serialize(data, processId, startTime));
  }
}

namespace {

// The calling thread's token as last read from its file, and what identified that file. A writer
// replaces the file by a rename (a new inode) and a revert removes it, so one stat tells whether
// what was read still stands; every access check asks for the effective token.
struct SeenThreadToken {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::shared_ptr<Token> token;
};

// Per thread, so it needs no lock; it holds a strong reference to the token until the thread reads
// another file or finds its own gone.
thread_local SeenThreadToken seenThreadToken;

// An inode number can be reused once the old file is gone, so size and both times must match as
// well.
bool stillSeen(const SeenThreadToken& seen, const struct stat& st) {
  return seen.valid && seen.device == st.st_dev && seen.inode == st.st_ino && seen.size == st.st_size &&
         seen.modified.tv_sec == st.st_mtim.tv_sec && seen.modified.tv_nsec == st.st_mtim.tv_nsec &&
         seen.changed.tv_sec == st.st_ctim.tv_sec && seen.changed.tv_nsec == st.st_ctim.tv_nsec;
}

} // namespace

// Null means that the thread has no token of its own. Only the calling thread uses the cache; for
// any other thread the file is read each time.
std::shared_ptr<Token> threadToken(DWORD processId, DWORD threadId) {
  std::string path = threadTokenPath(threadId);
  const bool own = processId == GetCurrentProcessId() && threadId == GetCurrentThreadId();
  struct stat st {};
  if (own) {
    if (::stat(path.c_str(), &st) != 0) {
      // The file is gone, so the thread has reverted: drop the cached token as well, or this
      // thread would keep it alive.
      seenThreadToken = SeenThreadToken();
      return nullptr;
    }
    if (stillSeen(seenThreadToken, st)) return seenThreadToken.token;
  }
  std::string content;
  if (!readFile(path, content)) return nullptr;
  TokenData data;
  DWORD storedProcess = 0;
  unsigned long long startTime = 0;
  if (!deserialize(content, data, storedProcess, startTime)) return nullptr;
  // Thread ids are reused. If the file says start time 5000 and the thread now under that id
  // started at 9000, the token belonged to a thread that has ended.
  if (storedProcess != processId || startTime != threadStartTime(processId, threadId)) {
    // Left behind by an earlier thread with the same id.
    ::unlink(path.c_str());
    return nullptr;
  }
  std::shared_ptr<Token> token;
  {
    std::lock_guard<std::mutex> guard(registryLock());
    auto it = tokenRegistry().find(key(data.tokenId));
    // An entry may outlive its token until the next sweep in newToken; lock() then gives null and
    // a new object is made below. The block ends first because newToken takes registryLock itself.
    if (it != tokenRegistry().end()) token = it->second.lock();
  }
  if (token) {
    // A differing modifiedId means that the stored state is not the one held here. Code that
    // changes a token must therefore give it a new modifiedId, or other processes go on using
    // their old data.
    if (key(token->snapshot().modifiedId) != key(data.modifiedId)) token->replaceFromStore(data);
  } else {
    token = newToken(data);
  }
  token->bindToFile(path);
  if (own) {
    // The stat taken before the read: a file replaced in between is simply read again next time.
    seenThreadToken.valid = true;
    seenThreadToken.device = st.st_dev;
    seenThreadToken.inode = st.st_ino;
    seenThreadToken.size = st.st_size;
    seenThreadToken.modified = st.st_mtim;
    seenThreadToken.changed = st.st_ctim;
    seenThreadToken.token = token;
  }
  return token;
}

bool setThreadToken(DWORD processId, DWORD threadId, const std::shared_ptr<Token>& token) {
  std::string path = threadTokenPath(threadId);
  if (!token) {
    // A missing file means that there was no token to remove, which is success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return true;
  }
  unsigned long long startTime = threadStartTime(processId, threadId);
  // Zero must not be stored: threadStartTime also gives 0 for a thread that does not exist, so
  // such a file would pass the check in threadToken.
  if (startTime == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!writeFileAtomically(path, serialize(token->snapshot(), processId, startTime))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Bound only once the file exists, so that later changes of the token are written to it. The
  // calling thread's cache needs no update: the next stat shows the new inode.
  token->bindToFile(path);
  return true;
}

// Made once, on first use, and shared by the whole process. WINSIM_ACCOUNT picks the account;
// unset or empty means the built-in administrator of the local domain. An account that cannot log
// on ends the process, since no access check could be answered without a token.
std::shared_ptr<Token> processToken() {
  static std::shared_ptr<Token> token = [] {
    const char* named = std::getenv("WINSIM_ACCOUNT");
    std::string text = named != nullptr && *named != '\0' ? named : "";
    try {
      SidBytes user;
      if (text.empty()) {
        user = appendRid(AccountDb::instance().domainSid(), DOMAIN_USER_RID_ADMIN);
      } else {
        auto found = resolveAccountText(utf8ToUtf16(text));
        if (!found) throw AccountError(ERROR_NONE_MAPPED, "no such account");
        user = found->sid;
      }
      return newToken(tokenDataForAccount(user, LOGON32_LOGON_INTERACTIVE));
    } catch (const AccountError& e) {
      std::fprintf(stderr, "winsim: WINSIM_ACCOUNT=%s names no account that can run a process (%s)\n", text.c_str(),
                   e.what());
      std::abort();
    }
  }();
  return token;
}

// The thread's token wins over that of the process. The file is looked at on every call, so an
// assignment or a revert made by another process counts from the next check on.
std::shared_ptr<Token> effectiveToken() {
  std::shared_ptr<Token> thread = threadToken(GetCurrentProcessId(), GetCurrentThreadId());
  return thread ? thread : processToken();
}

} // namespace winsim

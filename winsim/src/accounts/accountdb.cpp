// The account database of the machine, in SQLite (WAL, busy timeout) so that several processes
// can read and change it at once.
#include "accounts/accountdb.h"

#include "accounts/wellknown.h"
#include "core/kernel.h"
#include "core/text.h"
#include "winsim/netapi.h"

#include <crypt.h>
#include <sqlite3.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace winsim {

void initAccountsMachine(const std::string& dir);

namespace {

// Every statement can run again on an existing file. name_key holds the upperName form of the
// name, and its UNIQUE constraint keeps users and groups from sharing a name even in different
// case. A NULL password_hash means no password. Members are stored as SID text with no foreign
// key, so a SID without an accounts row can be one.
const char* const schema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS machine(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS accounts(rid INTEGER PRIMARY KEY, name TEXT NOT NULL, name_key TEXT NOT NULL "
    "UNIQUE, use INTEGER NOT NULL, full_name TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '', "
    "flags INTEGER NOT NULL DEFAULT 0, password_hash TEXT);"
    "CREATE TABLE IF NOT EXISTS members(alias TEXT NOT NULL, member TEXT NOT NULL, PRIMARY KEY(alias, member));"
    "CREATE INDEX IF NOT EXISTS members_by_member ON members(member);";

// Lets through the three codes that mean progress and turns the rest into an AccountError. Call it
// right after the failing call, since sqlite3_errmsg describes the connection's latest error.
void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw AccountError(ERROR_INTERNAL_DB_ERROR, std::string("account database: ") + what + ": " + sqlite3_errmsg(db));
  }
}

// One prepared statement, finalized at scope end.
class Statement {
public:
  // Passes the SQL itself as the error context. If preparing fails, the destructor does not run,
  // but SQLite has then left stmt_ null and nothing leaks.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr), sql);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& bind(int index, const std::string& text) {
    // Parameter indexes start at 1, while the column readers below start at 0. SQLITE_TRANSIENT
    // makes SQLite copy the text, which the callers need because many of them bind temporaries
    // such as the result of sidText.
    check(db_, sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT), "bind");
    return *this;
  }
  Statement& bind(int index, const std::wstring& text) { return bind(index, utf16ToUtf8(text)); }
  Statement& bind(int index, long long value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
  }
  Statement& bindNull(int index) {
    check(db_, sqlite3_bind_null(stmt_, index), "bind");
    return *this;
  }
  // True while a row is there.
  bool step() {
    int rc = sqlite3_step(stmt_);
    // Any violated constraint is reported as an existing user, whatever the table. addGroup and
    // addMember catch this code and replace it with the one that fits them.
    if (rc == SQLITE_CONSTRAINT) throw AccountError(NERR_UserExists, "account exists");
    check(db_, rc, "step");
    return rc == SQLITE_ROW;
  }
  // A NULL column reads as 0, which nextRid relies on for an empty table.
  long long integer(int column) { return sqlite3_column_int64(stmt_, column); }
  // NULL comes back as an empty string, so use isNull where the difference matters. Ask isNull
  // first, because SQLite leaves a column's type undefined once its value has been converted.
  std::string text(int column) {
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
  }
  std::wstring wide(int column) { return utf8ToUtf16(text(column)); }
  bool isNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // Needed before binding again: SQLite refuses new values for a statement that has been stepped
  // and not reset.
  void reset() { sqlite3_reset(stmt_); }

private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

sqlite3* openDatabase(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
  // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so threads that share it
  // must be serialized by the caller, as AccountDb does with its mutex.
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    // SQLite usually hands out a connection even when opening fails, and it has to be closed. The
    // message is copied out first because it belongs to that connection; closing null does
    // nothing.
    sqlite3_close(db);
    throw AccountError(ERROR_INTERNAL_DB_ERROR, "cannot open the account database " + path + ": " + message);
  }
  // Waits up to 10 seconds for another process's lock before a statement fails as busy.
  sqlite3_busy_timeout(db, 10000);
  return db;
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "?";
    sqlite3_free(error);
    throw AccountError(ERROR_INTERNAL_DB_ERROR, std::string("account database: ") + message);
  }
}

void randomBytes(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  // getrandom may deliver fewer bytes than asked for, so the loop continues behind what has
  // already arrived.
  while (size > 0) {
    ssize_t n = getrandom(p, size, 0);
    if (n <= 0) throw AccountError(ERROR_INTERNAL_ERROR, "no random bytes");
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Returns a crypt string that holds the method and salt along with the hash, so checkPassword
// needs nothing else to repeat the computation. A fresh salt on each call gives equal passwords
// different strings.
std::string hashPassword(const std::wstring& password) {
  unsigned char entropy[16];
  randomBytes(entropy, sizeof entropy);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // The prefix selects SHA-512 crypt, and the 0 asks for the library's default cost.
  if (crypt_gensalt_rn("$6$", 0, reinterpret_cast<const char*>(entropy), sizeof entropy, setting, sizeof setting) ==
      nullptr) {
    throw AccountError(ERROR_INTERNAL_ERROR, "cannot make a password salt");
  }
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* hashed = crypt_r(utf16ToUtf8(password).c_str(), setting, &data);
  // Depending on the library, crypt_r reports failure as null or as a string starting with an
  // asterisk. Storing the latter would leave an account with an unusable hash.
  if (hashed == nullptr || hashed[0] == '*') throw AccountError(ERROR_INTERNAL_ERROR, "cannot hash a password");
  // Copied before the memset below, because hashed points into data.
  std::string result = hashed;
  std::memset(&data, 0, sizeof data);
  return result;
}

// The form in which members stores SIDs. SQL compares them as plain text, so inserts, lookups and
// deletes must all go through this function.
std::string sidText(const SidBytes& sid) {
  return utf16ToUtf8(sidToString(sid));
}

// The column numbers follow the order in accountColumns, so change both together. Call it only
// after step() has returned true. The hash stays here; callers learn only whether there is one.
LocalAccount readAccount(Statement& s) {
  LocalAccount a;
  a.rid = static_cast<DWORD>(s.integer(0));
  a.name = s.wide(1);
  a.use = static_cast<SID_NAME_USE>(s.integer(2));
  a.fullName = s.wide(3);
  a.comment = s.wide(4);
  a.flags = static_cast<DWORD>(s.integer(5));
  a.hasPassword = !s.isNull(6);
  return a;
}

const char* const accountColumns = "SELECT rid, name, use, full_name, comment, flags, password_hash FROM accounts ";

} // namespace

// One connection shared by all threads of the process. Every method that uses db holds lock for as
// long as its Statement lives.
struct AccountDb::Impl {
  std::mutex lock;
  sqlite3* db = nullptr;
};

AccountDb& AccountDb::instance() {
  // Never destroyed: other families' static destructors may still look accounts up.
  static AccountDb* db = new AccountDb(machineRoot() + "/accounts.db");
  return *db;
}

// Reads the computer name and domain SID once and keeps them, so later uses need neither the lock
// nor a query. The statements live inside the try block and are finalized before the handler
// closes the connection, which sqlite3_close requires.
AccountDb::AccountDb(const std::string& path) : impl_(new Impl) {
  try {
    impl_->db = openDatabase(path, false);
    Statement name(impl_->db, "SELECT value FROM machine WHERE key='computer_name'");
    if (!name.step()) throw AccountError(ERROR_INTERNAL_DB_ERROR, "the account database has no computer name");
    computerName_ = name.wide(0);
    Statement domain(impl_->db, "SELECT value FROM machine WHERE key='domain_sid'");
    if (!domain.step()) throw AccountError(ERROR_INTERNAL_DB_ERROR, "the account database has no domain SID");
    auto sid = sidFromString(domain.wide(0));
    if (!sid) throw AccountError(ERROR_INTERNAL_DB_ERROR, "the account database's domain SID is malformed");
    domainSid_ = *sid;
  } catch (...) {
    // A machine without a readable account database: every lookup that needs it fails, and the
    // next one tries again.
    sqlite3_close(impl_->db);
    delete impl_;
    throw;
  }
}

// Accepts only SIDs that are the domain SID plus one sub-authority. With a domain of
// S-1-5-21-a-b-c, the SID S-1-5-21-a-b-c-1000 gives 1000, while S-1-5-32-544 is too short and
// gives nothing. A result does not mean that the account exists.
std::optional<DWORD> AccountDb::ridOf(const SidBytes& sid) const {
  if (sid.size() != domainSid_.size() + 4 || sidSubCount(sid) != sidSubCount(domainSid_) + 1) return std::nullopt;
  if (sidPrefix(sid) != domainSid_) return std::nullopt;
  return sidLastRid(sid);
}

std::optional<LocalAccount> AccountDb::findByName(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  Statement s(impl_->db, (std::string(accountColumns) + "WHERE name_key=?").c_str());
  // Must be the same folding that the inserts use for name_key; that is what makes the lookup
  // ignore case.
  s.bind(1, upperName(name));
  if (!s.step()) return std::nullopt;
  return readAccount(s);
}

std::optional<LocalAccount> AccountDb::findByRid(DWORD rid) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  Statement s(impl_->db, (std::string(accountColumns) + "WHERE rid=?").c_str());
  s.bind(1, static_cast<long long>(rid));
  if (!s.step()) return std::nullopt;
  return readAccount(s);
}

std::vector<LocalAccount> AccountDb::list() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  Statement s(impl_->db, (std::string(accountColumns) + "ORDER BY rid").c_str());
  std::vector<LocalAccount> out;
  while (s.step()) out.push_back(readAccount(s));
  return out;
}

namespace {

// A name that a new account may take: not empty, at most 20 characters for a user and 256 for a
// group, none of the characters Windows refuses in account names, not only dots and spaces.
void checkNewName(const std::wstring& name, std::size_t longest = 20) {
  if (name.empty() || name.size() > longest || name.find_first_of(L"\"/\\[]:;|=,+*?<>@") != std::wstring::npos ||
      name.find_first_not_of(L". ") == std::wstring::npos) {
    throw AccountError(ERROR_INVALID_ACCOUNT_NAME, "invalid account name");
  }
  // Control characters, tab and newline among them, are refused as well.
  for (wchar_t c : name) {
    if (c < 0x20) throw AccountError(ERROR_INVALID_ACCOUNT_NAME, "invalid account name");
  }
}

// Users and groups draw from one sequence that starts at 1000, which keeps them apart from the
// built-in accounts. With 513 as the highest RID the result is 1000; with 1004 it is 1005. Call it
// inside a Transaction, or another process could pick the same number before the insert.
DWORD nextRid(sqlite3* db) {
  Statement s(db, "SELECT MAX(rid) FROM accounts");
  s.step();
  return std::max<DWORD>(1000, static_cast<DWORD>(s.integer(0)) + 1);
}

// A write transaction, rolled back unless committed.
class Transaction {
public:
  // IMMEDIATE takes the write lock at once, so what is read inside the transaction, such as the
  // highest RID, cannot be changed by another process before the commit.
  explicit Transaction(sqlite3* db) : db_(db) { exec(db, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    // The result is ignored because a destructor must not throw, least of all while another
    // exception is passing through.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    exec(db_, "COMMIT");
    // Set only after COMMIT has succeeded; if it throws, the destructor still rolls back.
    done_ = true;
  }

private:
  sqlite3* db_;
  bool done_ = false;
};

} // namespace

LocalAccount AccountDb::addUser(const std::wstring& name, const std::optional<std::wstring>& password,
                                const std::wstring& fullName, const std::wstring& comment, DWORD flags) {
  checkNewName(name);
  // Hashing is slow by design, so it happens before the lock and the transaction and does not hold
  // up others. An empty password is hashed like any other; only a missing one is stored as NULL.
  std::string hash = password ? hashPassword(*password) : std::string();
  std::lock_guard<std::mutex> guard(impl_->lock);
  Transaction tx(impl_->db);
  LocalAccount a;
  a.rid = nextRid(impl_->db);
  a.name = name;
  a.use = SidTypeUser;
  a.fullName = fullName;
  a.comment = comment;
  a.flags = flags | UF_NORMAL_ACCOUNT;
  a.hasPassword = password.has_value();
  {
    Statement s(impl_->db,
                "INSERT INTO accounts(rid, name, name_key, use, full_name, comment, flags, password_hash) "
                "VALUES(?,?,?,?,?,?,?,?)");
    s.bind(1, static_cast<long long>(a.rid)).bind(2, name).bind(3, upperName(name));
    s.bind(4, static_cast<long long>(SidTypeUser)).bind(5, fullName).bind(6, comment);
    s.bind(7, static_cast<long long>(a.flags));
    if (password) {
      s.bind(8, hash);
    } else {
      s.bindNull(8);
    }
    // A name that is already taken throws here, and the transaction rolls back on the way out.
    s.step();
  }
  // A new local user is a member of Users, as on Windows.
  {
    Statement s(impl_->db, "INSERT OR IGNORE INTO members(alias, member) VALUES(?, ?)");
    s.bind(1, sidText(makeSid(5, {32, DOMAIN_ALIAS_RID_USERS}))).bind(2, sidText(appendRid(domainSid_, a.rid)));
    s.step();
  }
  tx.commit();
  return a;
}

void AccountDb::removeAccount(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  Transaction tx(impl_->db);
  Statement find(impl_->db, "SELECT rid, use FROM accounts WHERE name_key=?");
  find.bind(1, upperName(name));
  if (!find.step()) throw AccountError(NERR_UserNotFound, "no such account");
  DWORD rid = static_cast<DWORD>(find.integer(0));
  // Throwing inside the transaction undoes nothing but releases the write lock.
  if (rid < 1000) throw AccountError(ERROR_SPECIAL_ACCOUNT, "a built-in account cannot be removed");
  std::string sid = sidText(appendRid(domainSid_, rid));
  {
    Statement s(impl_->db, "DELETE FROM accounts WHERE rid=?");
    s.bind(1, static_cast<long long>(rid));
    s.step();
  }
  {
    // The SID may stand on either side: as a member, or as the alias when a group is removed.
    // nextRid can give out the same RID again once the highest account is gone, so rows left
    // behind would pass old memberships to the new account.
    Statement s(impl_->db, "DELETE FROM members WHERE member=? OR alias=?");
    s.bind(1, sid).bind(2, sid);
    s.step();
  }
  tx.commit();
}

LocalAccount AccountDb::addGroup(const std::wstring& name, const std::wstring& comment) {
  checkNewName(name, 256);
  std::lock_guard<std::mutex> guard(impl_->lock);
  Transaction tx(impl_->db);
  LocalAccount a;
  a.rid = nextRid(impl_->db);
  a.name = name;
  a.use = SidTypeAlias;
  a.comment = comment;
  // The columns left out take their defaults, so password_hash is NULL.
  Statement s(impl_->db, "INSERT INTO accounts(rid, name, name_key, use, comment) VALUES(?,?,?,?,?)");
  s.bind(1, static_cast<long long>(a.rid)).bind(2, name).bind(3, upperName(name));
  s.bind(4, static_cast<long long>(SidTypeAlias)).bind(5, comment);
  try {
    s.step();
  } catch (const AccountError& e) {
    if (e.code == NERR_UserExists) throw AccountError(NERR_GroupExists, "account exists");
    throw;
  }
  tx.commit();
  return a;
}

// A single INSERT is a transaction of its own, so none is opened here. Neither SID is checked
// against the accounts table; a pair that is already present violates the primary key and is
// reported as ERROR_MEMBER_IN_ALIAS.
void AccountDb::addMember(const SidBytes& alias, const SidBytes& member) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  Statement s(impl_->db, "INSERT INTO members(alias, member) VALUES(?, ?)");
  s.bind(1, sidText(alias)).bind(2, sidText(member));
  try {
    s.step();
  } catch (const AccountError& e) {
    if (e.code == NERR_UserExists) throw AccountError(ERROR_MEMBER_IN_ALIAS, "already a member");
    throw;
  }
}

std::vector<SidBytes> AccountDb::members(const SidBytes& alias) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  Statement s(impl_->db, "SELECT member FROM members WHERE alias=?");
  s.bind(1, sidText(alias));
  std::vector<SidBytes> out;
  while (s.step()) {
    // A row whose text does not parse as a SID is skipped instead of failing the whole list.
    if (auto sid = sidFromString(s.wide(0))) out.push_back(*sid);
  }
  return out;
}

// Finds direct memberships only: the aliases found are not looked up in turn. The set removes
// duplicates when several of the SIDs belong to the same alias.
std::vector<SidBytes> AccountDb::aliasesContaining(const std::set<SidBytes>& sids) {
  std::set<SidBytes> found;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    Statement s(impl_->db, "SELECT DISTINCT alias FROM members WHERE member=?");
    for (const auto& sid : sids) {
      s.bind(1, sidText(sid));
      while (s.step()) {
        if (auto alias = sidFromString(s.wide(0))) found.insert(*alias);
      }
      s.reset();
    }
  }
  std::vector<SidBytes> out(found.begin(), found.end());
  // Built-in aliases come first, then the others, each group by ascending RID. Built-in 545 and
  // 544 with a local 1001 come out as 544, 545, 1001.
  std::sort(out.begin(), out.end(), [&](const SidBytes& a, const SidBytes& b) {
    bool aBuiltin = sidPrefix(a) == builtinDomainSid();
    bool bBuiltin = sidPrefix(b) == builtinDomainSid();
    if (aBuiltin != bBuiltin) return aBuiltin;
    return sidLastRid(a) < sidLastRid(b);
  });
  return out;
}

// False for an unknown RID and for an account without a password, even if the password given is
// empty. Account flags are not looked at. The lock covers only the read, so the slow hashing does
// not block other threads.
bool AccountDb::checkPassword(DWORD rid, const std::wstring& password) {
  std::string stored;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    Statement s(impl_->db, "SELECT password_hash FROM accounts WHERE rid=?");
    s.bind(1, static_cast<long long>(rid));
    if (!s.step() || s.isNull(0)) return false;
    stored = s.text(0);
  }
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  // The stored string serves as the setting: crypt_r takes the method and salt from it, so the
  // same password yields the same string.
  const char* hashed = crypt_r(utf16ToUtf8(password).c_str(), stored.c_str(), &data);
  bool match = hashed != nullptr && stored.size() == std::strlen(hashed) &&
               std::memcmp(hashed, stored.data(), stored.size()) == 0;
  std::memset(&data, 0, sizeof data);
  return match;
}

void initAccountsMachine(const std::string& dir) {
  sqlite3* db = openDatabase(dir + "/accounts.db", true);
  try {
    // Runs before the transaction because SQLite cannot switch to WAL inside one.
    exec(db, schema);
    // Everything below is committed together, so a failure leaves no half-filled tables. Being
    // local to the try block, tx rolls back before the handler closes the connection.
    Transaction tx(db);
    // A machine name like the one Windows setup picks, and a random account-domain SID.
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The first 11 bytes choose the name's characters and the other 12 fill the three DWORDs of
    // the domain SID.
    unsigned char entropy[11 + 12];
    randomBytes(entropy, sizeof entropy);
    std::string name = "WIN-";
    // Maps a byte to one of the 36 characters: 200 % 36 = 20 picks U. With the prefix the name has
    // 15 characters, the longest a NetBIOS computer name can be.
    for (int i = 0; i < 11; ++i) name.push_back(alphabet[entropy[i] % 36]);
    DWORD parts[3];
    std::memcpy(parts, entropy + 11, sizeof parts);
    // Setting bit 28 keeps each part at 268435456 or more, so none is zero or very small: 5
    // becomes 0x10000005.
    SidBytes domain = makeSid(5, {21, parts[0] | 0x10000000u, parts[1] | 0x10000000u, parts[2] | 0x10000000u});
    {
      Statement s(db, "INSERT OR REPLACE INTO machine(key, value) VALUES('computer_name', ?), ('domain_sid', ?)");
      s.bind(1, name).bind(2, sidText(domain));
      s.step();
    }
    struct Builtin {
      DWORD rid;
      const wchar_t* name;
      SID_NAME_USE use;
      const wchar_t* comment;
      DWORD flags;
    };
    const Builtin builtins[] = {
        {DOMAIN_USER_RID_ADMIN, L"Administrator", SidTypeUser,
         L"Built-in account for administering the computer/domain", UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD},
        {DOMAIN_USER_RID_GUEST, L"Guest", SidTypeUser, L"Built-in account for guest access to the computer/domain",
         UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE | UF_PASSWD_NOTREQD | UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD},
        {DOMAIN_GROUP_RID_USERS, L"None", SidTypeGroup, L"Ordinary users", 0},
    };
    for (const auto& b : builtins) {
      Statement s(db, "INSERT OR REPLACE INTO accounts(rid, name, name_key, use, comment, flags) VALUES(?,?,?,?,?,?)");
      s.bind(1, static_cast<long long>(b.rid)).bind(2, std::wstring(b.name)).bind(3, upperName(b.name));
      s.bind(4, static_cast<long long>(b.use))
          .bind(5, std::wstring(b.comment))
          .bind(6, static_cast<long long>(b.flags));
      s.step();
    }
    // Pairs of alias and member. The aliases get no accounts row here and exist only through these
    // entries. Some members are well-known SIDs rather than accounts, so a caller that passes
    // S-1-5-11 to aliasesContaining finds S-1-5-32-545 without a row for each user.
    const std::pair<SidBytes, SidBytes> memberships[] = {
        {makeSid(5, {32, 544}), appendRid(domain, DOMAIN_USER_RID_ADMIN)},
        {makeSid(5, {32, 545}), makeSid(5, {4})},
        {makeSid(5, {32, 545}), makeSid(5, {11})},
        {makeSid(5, {32, 546}), appendRid(domain, DOMAIN_USER_RID_GUEST)},
        {makeSid(5, {32, 568}), makeSid(5, {17})},
    };
    for (const auto& m : memberships) {
      Statement s(db, "INSERT OR IGNORE INTO members(alias, member) VALUES(?, ?)");
      s.bind(1, sidText(m.first)).bind(2, sidText(m.second));
      s.step();
    }
    tx.commit();
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  // Closes this setup connection; AccountDb opens its own later.
  sqlite3_close(db);
}

} // namespace winsim

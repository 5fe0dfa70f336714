// The registry database of a machine: schema, prepared statements and the store in use.
#include "registry/store.h"

#include "core/kernel.h"
#include "registry/machine_registry.h"
#include "strings/casemap.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>

namespace winsim::reg {

// Keeps the registry keys and values of a machine in one SQLite file and hands out the open store
// for the directory in use. Names arrive as UTF-16 units, are folded to upper case for lookups,
// and are bound as blobs to statements the Store constructor prepared once. A failed step surfaces
// as StoreError, a failed open as runtime_error. Methods that run several statements are atomic
// only between begin and commit. currentStore and MachineRegistryScope share one mutex-guarded
// table of stores, in which a scope's directory overrides the normal one.
Units toUnits(const wchar_t* text) {
  Units out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

// Copies exactly count units, embedded nulls included, where the other overload stops at the first
// null. The pointer is not checked, so it must be readable for the whole count.
Units toUnits(const wchar_t* text, std::size_t count) {
  Units out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char16_t>(text[i]));
  return out;
}

std::wstring fromUnits(const Units& units) {
  std::wstring out;
  out.reserve(units.size());
  for (char16_t u : units) out.push_back(static_cast<wchar_t>(u));
  return out;
}

// Folding replaces unit by unit, so the length never changes. The folded form is for comparing and
// ordering; the spelling to show is stored separately.
Units foldName(const Units& name) {
  Units out(name);
  for (char16_t& u : out) u = simpleUpper(u);
  return out;
}

// Gives the time as a Windows FILETIME: 100 ns ticks since 1601. The constant is the distance from
// 1601 to 1970 in those ticks, so one second past the Unix epoch becomes 116444736000000000 +
// 10000000.
std::int64_t nowTicks() {
  using namespace std::chrono;
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return since1970 + 116444736000000000LL;
}

namespace {

// Names are kept as UTF-16LE bytes; the sort key as UTF-16BE so that memcmp orders by unit.
std::string littleEndian(const Units& u) {
  std::string out(u.size() * 2, '\0');
  for (std::size_t i = 0; i < u.size(); ++i) {
    out[2 * i] = static_cast<char>(u[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(u[i] >> 8);
  }
  return out;
}

// Putting the high byte first makes a byte comparison agree with the unit values: 0x00FF gives 00
// FF and 0x0100 gives 01 00, which sort correctly. As little-endian bytes, FF 00 would come after
// 00 01.
std::string bigEndian(const Units& u) {
  std::string out(u.size() * 2, '\0');
  for (std::size_t i = 0; i < u.size(); ++i) {
    out[2 * i] = static_cast<char>(u[i] >> 8);
    out[2 * i + 1] = static_cast<char>(u[i] & 0xFF);
  }
  return out;
}

// A trailing odd byte is dropped, and zero bytes give an empty name without touching the pointer,
// which SQLite returns as null for an empty blob.
Units fromLittleEndian(const void* data, int bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  Units out;
  out.reserve(static_cast<std::size_t>(bytes) / 2);
  for (int i = 0; i + 1 < bytes; i += 2) out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  return out;
}

Units columnUnits(sqlite3_stmt* s, int col) {
  return fromLittleEndian(sqlite3_column_blob(s, col), sqlite3_column_bytes(s, col));
}

std::string columnBytes(sqlite3_stmt* s, int col) {
  const void* p = sqlite3_column_blob(s, col);
  int n = sqlite3_column_bytes(s, col);
  return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<std::size_t>(n));
}

// SQLITE_TRANSIENT makes SQLite take its own copy. Callers pass temporaries that are gone before
// the statement is stepped, so a static binding would leave a dangling pointer.
void bindBlob(sqlite3_stmt* s, int index, const std::string& bytes) {
  // A zero-length blob must still be a blob, not NULL.
  sqlite3_bind_blob(s, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// Resets a statement on every way out of the block that uses it.
struct Use {
  sqlite3_stmt* s;
  explicit Use(sqlite3_stmt* stmt) : s(stmt) {}
  // The reset ends the statement's hold on the database; a SELECT left on a row would keep its
  // read transaction open. Clearing the bindings frees the copied blobs until the next use.
  ~Use() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  // Busy, constraint and I/O errors all leave as StoreError with the SQLite code; the destructor
  // still resets the statement while the exception passes.
  int step() {
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw StoreError{rc};
    return rc;
  }
};

// The unique pathkey and the unique pair (key, folded) are what stop two names that differ only in
// case from coexisting. AUTOINCREMENT never hands out a deleted id again, so an old id cannot come
// to mean a new key. There are no foreign keys: removing a key's values is up to deleteKey.
// namelen counts units, while length() of a blob counts bytes.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " namelen INTEGER NOT NULL,"
    " sortkey BLOB NOT NULL,"
    " pathkey BLOB NOT NULL UNIQUE,"
    " volatile INTEGER NOT NULL DEFAULT 0,"
    " class BLOB NOT NULL,"
    " written INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, sortkey);"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " namelen INTEGER NOT NULL,"
    " folded BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, folded));";

} // namespace

// Opens the database, creates its tables on first use and prepares the statements. NOMUTEX turns
// off SQLite's own locking of the connection, so two threads must not use one Store at the same
// time.
Store::Store(const std::string& dir) {
  const std::string path = dir + "/registry.db";
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open the registry database " + path + ": " + message);
  }
  // Several processes share the database: readers never wait for a writer, writers wait for each other.
  sqlite3_busy_timeout(db_, 20000);
  int version = 0;
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      version = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
  }
  // A new file reports user_version 0. Two processes may both see 0; the second then waits at
  // BEGIN IMMEDIATE, and IF NOT EXISTS and OR IGNORE make its repeat harmless.
  if (version == 0) {
    // The journal mode cannot be switched to WAL inside a transaction, so this precedes BEGIN. The
    // file remembers it, so later opens need not set it.
    exec("PRAGMA journal_mode=WAL");
    exec("BEGIN IMMEDIATE");
    exec(kSchema);
    const std::int64_t now = nowTicks();
    const char* roots[] = {"MACHINE", "USER", "CURRENT_USER"};
    // The roots get the fixed ids 1 to 3 in array order, and parent 0, which is no key's id. Their
    // names are already upper case, so they serve unfolded as sort keys, and the path key of the
    // first is "\MACHINE".
    for (int i = 0; i < 3; ++i) {
      std::string sql = "INSERT OR IGNORE INTO keys(id,parent,name,namelen,sortkey,pathkey,class,written) VALUES(" +
                        std::to_string(i + 1) + ",0,?,?,?,?,x'',?)";
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
      Units name;
      for (const char* c = roots[i]; *c != 0; ++c) name.push_back(static_cast<char16_t>(*c));
      Units pathkey = u"\\" + name;
      bindBlob(s, 1, littleEndian(name));
      sqlite3_bind_int(s, 2, static_cast<int>(name.size()));
      bindBlob(s, 3, bigEndian(name));
      bindBlob(s, 4, bigEndian(pathkey));
      sqlite3_bind_int64(s, 5, now);
      int stepped = sqlite3_step(s);
      sqlite3_finalize(s);
      if (stepped != SQLITE_DONE) {
        exec("ROLLBACK");
        throw std::runtime_error("cannot initialise the registry database " + path);
      }
    }
    // Set inside the same transaction as the tables and roots, so an interrupted setup leaves
    // version 0 and the next open does it again.
    exec("PRAGMA user_version=1");
    exec("COMMIT");
  }
  // Unlike the journal mode, this setting belongs to the connection and must be made on every
  // open.
  exec("PRAGMA synchronous=NORMAL");
  // readKeyRow reads these four columns by position. The queries behind findKey, keyById and
  // childAt must keep the same order; childAt adds the name as column 4.
  findKey_ = prepare("SELECT id, volatile, class, written FROM keys WHERE pathkey=?");
  keyById_ = prepare("SELECT id, volatile, class, written FROM keys WHERE id=?");
  insertKey_ =
      prepare("INSERT INTO keys(parent,name,namelen,sortkey,pathkey,volatile,class,written) VALUES(?,?,?,?,?,?,?,?)");
  touchKey_ = prepare("UPDATE keys SET written=? WHERE id=?");
  childCount_ = prepare("SELECT count(*) FROM keys WHERE parent=?");
  deleteKey_ = prepare("DELETE FROM keys WHERE id=?");
  deleteKeyValues_ = prepare("DELETE FROM vals WHERE key=?");
  childAt_ =
      prepare("SELECT id, volatile, class, written, name FROM keys WHERE parent=? ORDER BY sortkey LIMIT 1 OFFSET ?");
  children_ = prepare("SELECT id, name FROM keys WHERE parent=? ORDER BY sortkey");
  keyStats_ =
      prepare("SELECT count(*), coalesce(max(namelen),0), coalesce(max(length(class)),0) FROM keys WHERE parent=?");
  valueStats_ =
      prepare("SELECT count(*), coalesce(max(namelen),0), coalesce(max(length(data)),0) FROM vals WHERE key=?");
  getValue_ = prepare("SELECT name, type, data FROM vals WHERE key=? AND folded=?");
  // On a conflict only type and data change. After "Path" is written, writing "PATH" replaces the
  // data but keeps the name "Path", and the kept id leaves the value at its place in valueAt's
  // order.
  setValue_ = prepare(
      "INSERT INTO vals(key,name,namelen,folded,type,data) VALUES(?,?,?,?,?,?) "
      "ON CONFLICT(key,folded) DO UPDATE SET type=excluded.type, data=excluded.data");
  deleteValue_ = prepare("DELETE FROM vals WHERE key=? AND folded=?");
  valueAt_ = prepare("SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
  begin_ = prepare("BEGIN IMMEDIATE");
  commit_ = prepare("COMMIT");
  rollback_ = prepare("ROLLBACK");
}

// Statements go first, because sqlite3_close refuses to close a connection that still has
// unfinalized ones.
Store::~Store() {
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

// Each statement is recorded in statements_, which owns it until the destructor; the named members
// only point to it.
sqlite3_stmt* Store::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("registry statement failed to prepare: ") + sqlite3_errmsg(db_));
  }
  statements_.push_back(s);
  return s;
}

void Store::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("registry database: " + message);
  }
}

namespace {

KeyRow readKeyRow(sqlite3_stmt* s) {
  KeyRow row;
  row.id = sqlite3_column_int64(s, 0);
  row.isVolatile = sqlite3_column_int(s, 1) != 0;
  row.className = columnUnits(s, 2);
  row.written = sqlite3_column_int64(s, 3);
  return row;
}

} // namespace

std::optional<KeyRow> Store::findKey(const Units& foldedPath) {
  Use u(findKey_);
  bindBlob(findKey_, 1, bigEndian(foldedPath));
  if (u.step() != SQLITE_ROW) return std::nullopt;
  return readKeyRow(findKey_);
}

std::optional<KeyRow> Store::keyById(std::int64_t id) {
  Use u(keyById_);
  sqlite3_bind_int64(keyById_, 1, id);
  if (u.step() != SQLITE_ROW) return std::nullopt;
  return readKeyRow(keyById_);
}

// The caller supplies the whole folded path, and its last part must match name, since nothing here
// compares them. A path that already exists breaks the unique constraint and throws StoreError
// before the parent is touched.
std::int64_t Store::insertKey(std::int64_t parent, const Units& name, const Units& foldedPath, bool isVolatile,
                              const Units& className) {
  const std::int64_t now = nowTicks();
  {
    Use u(insertKey_);
    sqlite3_bind_int64(insertKey_, 1, parent);
    bindBlob(insertKey_, 2, littleEndian(name));
    sqlite3_bind_int(insertKey_, 3, static_cast<int>(name.size()));
    bindBlob(insertKey_, 4, bigEndian(foldName(name)));
    bindBlob(insertKey_, 5, bigEndian(foldedPath));
    sqlite3_bind_int(insertKey_, 6, isVolatile ? 1 : 0);
    bindBlob(insertKey_, 7, littleEndian(className));
    sqlite3_bind_int64(insertKey_, 8, now);
    u.step();
  }
  // The row id is kept per connection, so no other insert on this connection may come between the
  // step and this call.
  std::int64_t id = sqlite3_last_insert_rowid(db_);
  touchKey(parent);
  return id;
}

void Store::touchKey(std::int64_t id) {
  Use u(touchKey_);
  sqlite3_bind_int64(touchKey_, 1, nowTicks());
  sqlite3_bind_int64(touchKey_, 2, id);
  u.step();
}

std::int64_t Store::childCount(std::int64_t id) {
  Use u(childCount_);
  sqlite3_bind_int64(childCount_, 1, id);
  u.step();
  return sqlite3_column_int64(childCount_, 0);
}

// Values are removed before their key. Subkeys are not looked at: deleting a key that has children
// would leave their rows behind with a parent that is gone, so check childCount first.
void Store::deleteKey(std::int64_t id) {
  {
    Use u(deleteKeyValues_);
    sqlite3_bind_int64(deleteKeyValues_, 1, id);
    u.step();
  }
  Use u(deleteKey_);
  sqlite3_bind_int64(deleteKey_, 1, id);
  u.step();
}

// The index is zero-based in folded name order. Past the last child the result is empty and name
// is left unchanged. Adding or deleting a child shifts the indexes after it.
std::optional<KeyRow> Store::childAt(std::int64_t parent, DWORD index, Units& name) {
  Use u(childAt_);
  sqlite3_bind_int64(childAt_, 1, parent);
  sqlite3_bind_int64(childAt_, 2, index);
  if (u.step() != SQLITE_ROW) return std::nullopt;
  name = columnUnits(childAt_, 4);
  return readKeyRow(childAt_);
}

// Collects every row before returning, so the shared statement is free again and the caller may
// recurse into a child or delete it while walking the list.
std::vector<std::pair<std::int64_t, Units>> Store::children(std::int64_t parent) {
  std::vector<std::pair<std::int64_t, Units>> out;
  Use u(children_);
  sqlite3_bind_int64(children_, 1, parent);
  while (u.step() == SQLITE_ROW) out.emplace_back(sqlite3_column_int64(children_, 0), columnUnits(children_, 1));
  return out;
}

KeyStats Store::stats(std::int64_t id) {
  KeyStats st;
  {
    Use u(keyStats_);
    sqlite3_bind_int64(keyStats_, 1, id);
    u.step();
    st.subKeys = static_cast<DWORD>(sqlite3_column_int64(keyStats_, 0));
    st.maxSubKeyLen = static_cast<DWORD>(sqlite3_column_int64(keyStats_, 1));
    // The class is stored as two bytes per unit, so a 10-byte blob is a class of 5 units. The name
    // lengths are already in units, and maxValueLen stays in bytes.
    st.maxClassLen = static_cast<DWORD>(sqlite3_column_int64(keyStats_, 2) / 2);
  }
  Use u(valueStats_);
  sqlite3_bind_int64(valueStats_, 1, id);
  u.step();
  st.values = static_cast<DWORD>(sqlite3_column_int64(valueStats_, 0));
  st.maxValueNameLen = static_cast<DWORD>(sqlite3_column_int64(valueStats_, 1));
  st.maxValueLen = static_cast<DWORD>(sqlite3_column_int64(valueStats_, 2));
  return st;
}

std::optional<ValueRow> Store::getValue(std::int64_t key, const Units& foldedName) {
  Use u(getValue_);
  sqlite3_bind_int64(getValue_, 1, key);
  bindBlob(getValue_, 2, bigEndian(foldedName));
  if (u.step() != SQLITE_ROW) return std::nullopt;
  ValueRow row;
  row.name = columnUnits(getValue_, 0);
  row.type = static_cast<DWORD>(sqlite3_column_int64(getValue_, 1));
  row.data = columnBytes(getValue_, 2);
  return row;
}

void Store::setValue(std::int64_t key, const Units& name, const Units& foldedName, DWORD type,
                     const std::string& data) {
  {
    Use u(setValue_);
    sqlite3_bind_int64(setValue_, 1, key);
    bindBlob(setValue_, 2, littleEndian(name));
    sqlite3_bind_int(setValue_, 3, static_cast<int>(name.size()));
    bindBlob(setValue_, 4, bigEndian(foldedName));
    sqlite3_bind_int64(setValue_, 5, type);
    bindBlob(setValue_, 6, data);
    u.step();
  }
  touchKey(key);
}

bool Store::deleteValue(std::int64_t key, const Units& foldedName) {
  {
    Use u(deleteValue_);
    sqlite3_bind_int64(deleteValue_, 1, key);
    bindBlob(deleteValue_, 2, bigEndian(foldedName));
    u.step();
  }
  // sqlite3_changes tells about the latest write on the connection, so it must be read before
  // touchKey runs its own UPDATE. A missing value returns false and leaves the key's time alone.
  if (sqlite3_changes(db_) == 0) return false;
  touchKey(key);
  return true;
}

// Values come in the order they were first created, by row id, not by name.
std::optional<ValueRow> Store::valueAt(std::int64_t key, DWORD index) {
  Use u(valueAt_);
  sqlite3_bind_int64(valueAt_, 1, key);
  sqlite3_bind_int64(valueAt_, 2, index);
  if (u.step() != SQLITE_ROW) return std::nullopt;
  ValueRow row;
  row.name = columnUnits(valueAt_, 0);
  row.type = static_cast<DWORD>(sqlite3_column_int64(valueAt_, 1));
  row.data = columnBytes(valueAt_, 2);
  return row;
}

// IMMEDIATE takes the write lock here, so waiting for another writer happens at the start and not
// halfway through the work. Transactions do not nest: a second begin throws StoreError.
void Store::begin() {
  Use u(begin_);
  u.step();
}

void Store::commit() {
  Use u(commit_);
  u.step();
}

// Does nothing when no transaction is open, as after an error on which SQLite has already rolled
// back. It steps without Use::step, so a failure does not throw while the caller is handling
// another error.
void Store::rollback() {
  if (sqlite3_get_autocommit(db_)) return;
  sqlite3_step(rollback_);
  sqlite3_reset(rollback_);
}

namespace {

struct Stores {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<Store>> byDir;
  std::string override;
  pid_t owner = 0;
};

Stores& stores() {
  // Never destroyed: registry calls may come from static destructors at exit.
  static Stores* s = new Stores;
  return *s;
}

} // namespace

Store& currentStore() {
  Stores& s = stores();
  std::lock_guard<std::mutex> guard(s.lock);
  // owner starts at 0, so the first call also passes here, with an empty map, and just records the
  // process id.
  if (s.owner != getpid()) {
    // A forked child must not share its parent's connections: it leaves them open (closing
    // would disturb the parent's locks) and opens its own.
    for (auto& entry : s.byDir) entry.second.release();
    s.byDir.clear();
    s.owner = getpid();
  }
  const std::string& dir = s.override.empty() ? machineRoot() : s.override;
  auto it = s.byDir.find(dir);
  // The store is opened under the lock, so threads cannot open the same directory twice. If
  // opening throws, no entry is added and the next call tries again. The lock ends with this
  // function and does not cover use of the returned store.
  if (it == s.byDir.end()) it = s.byDir.emplace(dir, std::make_unique<Store>(dir)).first;
  return *it->second;
}

bool fillingMachine() {
  Stores& s = stores();
  std::lock_guard<std::mutex> guard(s.lock);
  return !s.override.empty();
}

} // namespace winsim::reg

namespace winsim {

// Only switches the directory; the database is opened by the first registry call that follows. The
// old override is kept so that scopes can nest.
MachineRegistryScope::MachineRegistryScope(const std::string& dir) {
  auto& s = reg::stores();
  std::lock_guard<std::mutex> guard(s.lock);
  previous_ = s.override;
  s.override = dir;
}

// An inner scope on the same directory as the outer one leaves the store open for it. Otherwise
// the erase destroys the Store, and references from currentStore to it become invalid. It must
// come before the override is restored, as the override is the map key.
MachineRegistryScope::~MachineRegistryScope() {
  auto& s = reg::stores();
  std::lock_guard<std::mutex> guard(s.lock);
  // The machine's database stays open only while it is being made.
  if (s.override != previous_) s.byDir.erase(s.override);
  s.override = previous_;
}

} // namespace winsim

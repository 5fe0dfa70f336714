// The event-log store over SQLite (WAL, busy timeout), and winsim's reader of it.
//
// Layout: one table of records. Names are UTF-8 text; the insertion strings are kept as the
// Windows record keeps them, UTF-16LE strings each ended by a null unit, so no text is lost
// (a lone surrogate survives too).
#include "eventlog/store.h"

#include "core/kernel.h"
#include "core/text.h"
#include "registry/machine_registry.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>
#include <stdexcept>

namespace winsim::eventlog {
namespace {

// Stores event records in an SQLite file in the machine directory and reads, filters and deletes
// them. Appending, reading and clearing go through one shared connection, and each holds its lock
// from obtaining the database to the last use of a statement. Writing packs the strings into a
// blob that reading unpacks again. Reading and clearing load all records and filter them in C++,
// so both select by the same name rule. Setting up a machine uses a short-lived connection of its
// own, as its directory is passed in.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS records ("
    " number INTEGER PRIMARY KEY AUTOINCREMENT,"
    " log TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " category INTEGER NOT NULL,"
    " event_id INTEGER NOT NULL,"
    " user_sid TEXT,"
    " num_strings INTEGER NOT NULL,"
    " strings BLOB,"
    " data BLOB,"
    " time_generated INTEGER NOT NULL,"
    " pid INTEGER NOT NULL)";

// How long SQLite keeps retrying while another connection holds the lock, before a call fails with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 30000;

std::string storePath(const std::string& dir) {
  return dir + "/eventlog.db";
}

// Opens (creating when missing) the store of dir; null when SQLite refuses.
sqlite3* openStore(const std::string& dir) {
  const std::string path = storePath(dir);
  struct stat st;
  // Has to be asked before the open, which may create the file.
  const bool existed = ::stat(path.c_str(), &st) == 0;
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so threads sharing one must
  // serialise their calls; Connection::lock does that.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails, and it must be closed; closing
    // null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // WAL is a property of the file: set once, when the file is made.
  if (!existed && sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  // Runs on every open; IF NOT EXISTS leaves an existing table alone and lets two processes set up
  // the same store.
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// The process's one connection, opened on first use and kept (each report would otherwise pay
// for an open and the schema check).
struct Connection {
  std::mutex lock;
  sqlite3* db = nullptr;
  // Prepared by the first appendRecord and reused from then on; it belongs to db and is guarded by
  // the same lock.
  sqlite3_stmt* insert = nullptr;
};

Connection& connection() {
  static Connection* c = new Connection; // never destroyed: reports may come from static destructors
  return *c;
}

// With the connection's lock held.
sqlite3* database(Connection& c) {
  // A failed open leaves db null, so the next call tries again. Once open, the connection stays
  // with the directory that was current at that moment.
  if (c.db == nullptr) c.db = openStore(machineRoot());
  return c.db;
}

DWORD codeOf(int rc) {
  // The low byte of an extended SQLite code is its primary code: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff is 11, SQLITE_CORRUPT.
  switch (rc & 0xff) {
    case SQLITE_FULL:
      return ERROR_LOG_FILE_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_EVENTLOG_FILE_CORRUPT;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_EVENTLOG_CANT_START;
  }
}

// Writes the low byte first whatever the host's byte order: "A" followed by an empty string gives
// 41 00 00 00 00 00. A string must hold no null unit, since unpackStrings would take it for the
// end.
std::string packStrings(const std::vector<std::wstring>& strings) {
  std::string out;
  for (const std::wstring& s : strings) {
    for (wchar_t unit : s) {
      out.push_back(static_cast<char>(static_cast<unsigned>(unit) & 0xff));
      out.push_back(static_cast<char>((static_cast<unsigned>(unit) >> 8) & 0xff));
    }
    out.push_back('\0');
    out.push_back('\0');
  }
  return out;
}

std::vector<std::wstring> unpackStrings(const unsigned char* bytes, int size, int count) {
  std::vector<std::wstring> out;
  std::wstring current;
  // Stops at the stored count or the end of the blob, whichever comes first. An odd last byte and
  // a string without its terminator are dropped.
  for (int i = 0; i + 1 < size && static_cast<int>(out.size()) < count; i += 2) {
    wchar_t unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(unit);
    }
  }
  return out;
}

std::wstring columnText(sqlite3_stmt* st, int column) {
  // The text is fetched before the byte count, so that the count is that of the UTF-8 form. SQL
  // NULL, as stored for a missing SID, becomes an empty string.
  const unsigned char* text = sqlite3_column_text(st, column);
  if (text == nullptr) return std::wstring();
  return utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st, column)));
}

wchar_t foldUnit(wchar_t c) {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Log and source names compare as the registry compares key names; ASCII folding covers every
// name the system and its tests use.
bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldUnit(a[i]) != foldUnit(b[i])) return false;
  }
  return true;
}

// An empty filter matches everything, so two empty filters select the whole store.
bool matches(const EventLogRecord& r, const std::wstring& log, const std::wstring& source) {
  return (log.empty() || sameName(r.log, log)) && (source.empty() || sameName(r.source, source));
}

// Returns the records in the order they were numbered, oldest first. It throws instead of
// returning a partial list.
std::vector<EventLogRecord> readAll(sqlite3* db) {
  std::vector<EventLogRecord> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT number, log, source, type, category, event_id, user_sid, num_strings, strings,"
                         " data, time_generated, pid FROM records ORDER BY number",
                         -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot read the event log: ") + sqlite3_errmsg(db));
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    EventLogRecord r;
    r.number = sqlite3_column_int64(st, 0);
    r.log = columnText(st, 1);
    r.source = columnText(st, 2);
    r.type = static_cast<WORD>(sqlite3_column_int(st, 3));
    r.category = static_cast<WORD>(sqlite3_column_int(st, 4));
    // Read as 64 bits because identifiers with the top bit set, such as 0xC0000001, are stored as
    // positive numbers too large for an int.
    r.eventId = static_cast<DWORD>(sqlite3_column_int64(st, 5));
    r.userSid = columnText(st, 6);
    const int count = sqlite3_column_int(st, 7);
    r.strings = unpackStrings(static_cast<const unsigned char*>(sqlite3_column_blob(st, 8)),
                              sqlite3_column_bytes(st, 8), count);
    // For an empty blob SQLite returns null with a size of 0, which makes an empty range.
    const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(st, 9));
    r.data.assign(data, data + sqlite3_column_bytes(st, 9));
    r.timeGenerated = sqlite3_column_int64(st, 10);
    r.processId = static_cast<DWORD>(sqlite3_column_int64(st, 11));
    out.push_back(std::move(r));
  }
  sqlite3_finalize(st);
  // The loop also ends on an error, and only SQLITE_DONE means that every row was read.
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("cannot read the event log: ") + sqlite3_errmsg(db));
  return out;
}

} // namespace

// Returns 0 or a Windows error code, which ReportEventW passes to SetLastError. The record's own
// number is ignored, because the table assigns one.
DWORD appendRecord(const EventLogRecord& r) {
  Connection& c = connection();
  std::lock_guard<std::mutex> guard(c.lock);
  sqlite3* db = database(c);
  if (db == nullptr) return ERROR_EVENTLOG_CANT_START;
  if (c.insert == nullptr) {
    int rc = sqlite3_prepare_v2(db,
                                "INSERT INTO records (log, source, type, category, event_id, user_sid, num_strings,"
                                " strings, data, time_generated, pid) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                                -1, &c.insert, nullptr);
    if (rc != SQLITE_OK) return codeOf(rc);
  }
  sqlite3_stmt* st = c.insert;
  const std::string log = utf16ToUtf8(r.log);
  const std::string source = utf16ToUtf8(r.source);
  const std::string sid = utf16ToUtf8(r.userSid);
  const std::string strings = packStrings(r.strings);
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so these local strings and r must
  // stay unchanged until the bindings are cleared below.
  sqlite3_bind_text(st, 1, log.data(), static_cast<int>(log.size()), SQLITE_STATIC);
  sqlite3_bind_text(st, 2, source.data(), static_cast<int>(source.size()), SQLITE_STATIC);
  sqlite3_bind_int(st, 3, r.type);
  sqlite3_bind_int(st, 4, r.category);
  // Bound as 64 bits so that a DWORD above 0x7FFFFFFF does not turn negative.
  sqlite3_bind_int64(st, 5, r.eventId);
  if (r.userSid.empty()) {
    sqlite3_bind_null(st, 6);
  } else {
    sqlite3_bind_text(st, 6, sid.data(), static_cast<int>(sid.size()), SQLITE_STATIC);
  }
  sqlite3_bind_int(st, 7, static_cast<int>(r.strings.size()));
  sqlite3_bind_blob(st, 8, strings.data(), static_cast<int>(strings.size()), SQLITE_STATIC);
  sqlite3_bind_blob(st, 9, r.data.data(), static_cast<int>(r.data.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st, 10, r.timeGenerated);
  sqlite3_bind_int64(st, 11, r.processId);
  const int rc = sqlite3_step(st);
  // The reset ends the statement's hold on the database and readies it for the next record.
  // Clearing the bindings drops pointers to locals that are about to go away. The result is taken
  // from the step before either call.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc == SQLITE_DONE ? 0 : codeOf(rc);
}

// Creates the file and table, then closes its connection; the shared one is not touched. Repeating
// it on an existing store keeps the records.
void createStore(const std::string& dir) {
  sqlite3* db = openStore(dir);
  if (db == nullptr) throw std::runtime_error("cannot create the event-log store in " + dir);
  sqlite3_close(db);
}

} // namespace winsim::eventlog

namespace winsim {

void initEventLogMachine(const std::string& dir) {
  eventlog::createStore(dir);
  // The registry's own step lays down the Application and System logs; the Security log, whose
  // sources no program may register, is this family's.
  MachineRegistryScope scope(dir);
  HKEY key = nullptr;
  // An existing key is simply opened, so this can be repeated. Sources found under this key
  // resolve to the log "Security", which RegisterEventSourceW refuses.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Security", 0, nullptr, 0,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the Security log key in " + dir);
  }
  RegCloseKey(key);
}

// Reads the whole store and moves the matching records out, so the cost grows with the store and
// not with the result.
std::vector<EventLogRecord> readEventLog(const std::wstring& log, const std::wstring& source) {
  eventlog::Connection& c = eventlog::connection();
  std::lock_guard<std::mutex> guard(c.lock);
  sqlite3* db = eventlog::database(c);
  if (db == nullptr) throw std::runtime_error("cannot open the event-log store of " + machineRoot());
  std::vector<EventLogRecord> all = eventlog::readAll(db);
  std::vector<EventLogRecord> out;
  for (EventLogRecord& r : all) {
    if (eventlog::matches(r, log, source)) out.push_back(std::move(r));
  }
  return out;
}

// Deletes the matching records in one transaction and returns how many went. AUTOINCREMENT keeps
// SQLite from giving their numbers to later records.
long long clearEventLog(const std::wstring& log, const std::wstring& source) {
  eventlog::Connection& c = eventlog::connection();
  std::lock_guard<std::mutex> guard(c.lock);
  sqlite3* db = eventlog::database(c);
  if (db == nullptr) throw std::runtime_error("cannot open the event-log store of " + machineRoot());
  // IMMEDIATE takes the write lock before the read, so no other process can add or remove records
  // between choosing them and deleting them.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot clear the event log: ") + sqlite3_errmsg(db));
  }
  long long removed = 0;
  try {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "DELETE FROM records WHERE number = ?", -1, &st, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("cannot clear the event log: ") + sqlite3_errmsg(db));
    }
    // readAll has finished its query and returned a full list before the first delete, so rows are
    // not removed under a running SELECT.
    for (const EventLogRecord& r : eventlog::readAll(db)) {
      if (!eventlog::matches(r, log, source)) continue;
      sqlite3_bind_int64(st, 1, r.number);
      const int rc = sqlite3_step(st);
      sqlite3_reset(st);
      if (rc != SQLITE_DONE) {
        sqlite3_finalize(st);
        throw std::runtime_error(std::string("cannot clear the event log: ") + sqlite3_errmsg(db));
      }
      ++removed;
    }
    sqlite3_finalize(st);
  } catch (...) {
    // Brings back the records already deleted, so a failed clear changes nothing, and leaves the
    // shared connection outside a transaction.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // A COMMIT that fails, for instance with SQLITE_BUSY, can leave the transaction open, and the
    // next BEGIN on this connection would then be refused.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw std::runtime_error(std::string("cannot clear the event log: ") + sqlite3_errmsg(db));
  }
  return removed;
}

} // namespace winsim

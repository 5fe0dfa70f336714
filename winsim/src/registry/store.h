// The registry's persistent store: one SQLite database per machine (internal to winsim).
#pragma once

#include <windows.h>

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace winsim::reg {

// The hives a predefined key stands for (row ids of their root keys).
enum RootId : std::int64_t { MachineRootId = 1, UsersRootId = 2, CurrentUserRootId = 3 };

// UTF-16 code units, whatever the width of wchar_t.
using Units = std::u16string;

Units toUnits(const wchar_t* text);
Units toUnits(const wchar_t* text, std::size_t count);
std::wstring fromUnits(const Units& units);
// Key and value names compare as Windows does: code unit by code unit after upper-casing.
Units foldName(const Units& name);

struct KeyRow {
  std::int64_t id = 0;
  bool isVolatile = false;
  Units className;
  std::int64_t written = 0; // FILETIME ticks
};

struct ValueRow {
  Units name;
  DWORD type = REG_NONE;
  std::string data; // the bytes Windows would hold (strings as UTF-16LE)
};

struct KeyStats {
  DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0;
  DWORD values = 0, maxValueNameLen = 0, maxValueLen = 0;
};

// One open database. Callers hold `lock` for the whole of one API call; the prepared statements
// are reused across calls, which keeps a value read to a few index lookups.
class Store {
public:
  explicit Store(const std::string& dir);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::mutex lock;

  // Every operation below throws StoreError when SQLite fails (mapped to ERROR_REGISTRY_IO_FAILED).
  std::optional<KeyRow> findKey(const Units& foldedPath);
  std::optional<KeyRow> keyById(std::int64_t id);
  std::int64_t insertKey(std::int64_t parent, const Units& name, const Units& foldedPath, bool isVolatile,
                         const Units& className);
  void touchKey(std::int64_t id);
  std::int64_t childCount(std::int64_t id);
  void deleteKey(std::int64_t id);
  std::optional<KeyRow> childAt(std::int64_t parent, DWORD index, Units& name);
  std::vector<std::pair<std::int64_t, Units>> children(std::int64_t parent);
  KeyStats stats(std::int64_t id);

  std::optional<ValueRow> getValue(std::int64_t key, const Units& foldedName);
  void setValue(std::int64_t key, const Units& name, const Units& foldedName, DWORD type, const std::string& data);
  bool deleteValue(std::int64_t key, const Units& foldedName);
  std::optional<ValueRow> valueAt(std::int64_t key, DWORD index);

  void begin();
  void commit();
  void rollback();

private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  sqlite3_stmt* prepare(const char* sql);
  void exec(const char* sql);
  sqlite3_stmt *findKey_, *keyById_, *insertKey_, *touchKey_, *childCount_, *deleteKey_, *deleteKeyValues_, *childAt_,
      *children_, *keyStats_, *valueStats_, *getValue_, *setValue_, *deleteValue_, *valueAt_, *begin_, *commit_,
      *rollback_;
};

struct StoreError {
  int sqliteCode;
};

// The store of the machine in use: the one named by WINSIM_ROOT, or the one a machine step
// is filling (MachineRegistryScope).
Store& currentStore();

// Whether a machine step is filling a machine's registry (MachineRegistryScope) in this process.
bool fillingMachine();

// The current time as FILETIME ticks (100 ns since 1601).
std::int64_t nowTicks();

} // namespace winsim::reg

// The MySQL client library's entry points: linked on Linux, loaded at run time on Windows.
#include "database/providers/mysqlclient.h"

#include "base/runtime/vexception.h"

#ifndef _WIN32
// Fills one table of client library calls, which the rest of the provider code reaches through
// api(). Where the library is linked, load() copies the function addresses and the compiler checks
// each signature; on Windows it opens a library at run time and looks each function up by its
// exported name. Either way a table is handed out only when complete, so callers need no null
// checks on its members. The assertion here ties the header's own option number to the linked
// client's.
static_assert(mysqlclient::optReconnect == MYSQL_OPT_RECONNECT);
#endif

namespace mysqlclient {
namespace {

#ifdef _WIN32

// F is deduced from the table member passed as target, so the address is cast to that member's
// declared type. The cast hides a wrong signature: name and member must be paired with care.
template <class F>
void entry(HMODULE module, const wchar_t* file, const char* name, F& target) {
  target = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  // Stopping here names the missing function at load time; a null entry would otherwise crash at
  // its first call.
  if (target == nullptr) {
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    throw vexception(std::wstring(L"The MySQL client library ") + file + L" has no entry point " + wide,
                     SourceLocation(L"", "mysqlclient::api", __LINE__));
  }
}

Api load() {
  const wchar_t* files[] = {L"libmariadb.dll", L"libmysql.dll"};
  HMODULE module = nullptr;
  const wchar_t* file = nullptr;
  // The first library that loads is used. If it then lacks an entry point, load() throws and the
  // second name is not tried.
  for (const wchar_t* candidate : files) {
    module = LoadLibraryW(candidate);
    if (module != nullptr) {
      file = candidate;
      break;
    }
  }
  if (module == nullptr)
    throw vexception(L"Unable to load the MySQL client library (neither libmariadb.dll nor libmysql.dll was found)",
                     SourceLocation(L"", "mysqlclient::api", __LINE__));
  // The library stays loaded for the life of the process.
  Api a{};
  entry(module, file, "mysql_init", a.init);
  entry(module, file, "mysql_real_connect", a.realConnect);
  entry(module, file, "mysql_close", a.close);
  entry(module, file, "mysql_options", a.options);
  entry(module, file, "mysql_real_query", a.realQuery);
  entry(module, file, "mysql_store_result", a.storeResult);
  entry(module, file, "mysql_free_result", a.freeResult);
  entry(module, file, "mysql_num_fields", a.numFields);
  entry(module, file, "mysql_num_rows", a.numRows);
  entry(module, file, "mysql_fetch_row", a.fetchRow);
  entry(module, file, "mysql_data_seek", a.dataSeek);
  entry(module, file, "mysql_fetch_field_direct", a.fetchFieldDirect);
  entry(module, file, "mysql_errno", a.errorNumber);
  entry(module, file, "mysql_error", a.errorText);
  entry(module, file, "mysql_real_escape_string", a.realEscapeString);
  entry(module, file, "mysql_insert_id", a.insertId);
  entry(module, file, "mysql_ping", a.ping);
  return a;
}

#else

// The linked function takes an enum for the option where the table declares an int, so this entry
// needs an adapter while the others are assigned directly.
int optionsCall(MYSQL* mysql, int option, const void* arg) {
  return mysql_options(mysql, static_cast<mysql_option>(option), arg);
}

Api load() {
  Api a{};
  a.init = mysql_init;
  a.realConnect = mysql_real_connect;
  a.close = mysql_close;
  a.options = optionsCall;
  a.realQuery = mysql_real_query;
  a.storeResult = mysql_store_result;
  a.freeResult = mysql_free_result;
  a.numFields = mysql_num_fields;
  a.numRows = mysql_num_rows;
  a.fetchRow = mysql_fetch_row;
  a.dataSeek = mysql_data_seek;
  a.fetchFieldDirect = mysql_fetch_field_direct;
  a.errorNumber = mysql_errno;
  a.errorText = mysql_error;
  a.realEscapeString = mysql_real_escape_string;
  a.insertId = mysql_insert_id;
  a.ping = mysql_ping;
  return a;
}

#endif

} // namespace

const Api& api() {
  // A failed load is not remembered: the next call tries again.
  static const Api table = load();
  // Initialisation of a local static runs once, even when several threads make the first call
  // together.
  return table;
}

} // namespace mysqlclient

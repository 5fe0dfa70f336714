// The MySQL client library's calls used by the MySQL provider, as one table of entry points.
#pragma once

#ifdef _WIN32
// No client package exists for the Windows build: the library is loaded at run time and only
// the parts of its interface that the provider touches are declared here.
#include <windows.h>
struct MYSQL;
struct MYSQL_RES;
struct MYSQL_FIELD {
  char* name; // the first member of the field description in every client version
};
typedef char** MYSQL_ROW;
typedef unsigned long long my_ulonglong;
#define DW_MYSQL_CALL __stdcall
#else
#include <mysql.h>
#define DW_MYSQL_CALL
#endif

namespace mysqlclient {

// The client's option that switches automatic reconnection (a one-byte flag).
constexpr int optReconnect = 20;

struct Api {
  MYSQL*(DW_MYSQL_CALL* init)(MYSQL* mysql);
  MYSQL*(DW_MYSQL_CALL* realConnect)(MYSQL* mysql, const char* host, const char* user, const char* passwd,
                                     const char* db, unsigned int port, const char* unixSocket,
                                     unsigned long clientFlag);
  void(DW_MYSQL_CALL* close)(MYSQL* mysql);
  int(DW_MYSQL_CALL* options)(MYSQL* mysql, int option, const void* arg);
  int(DW_MYSQL_CALL* realQuery)(MYSQL* mysql, const char* query, unsigned long length);
  MYSQL_RES*(DW_MYSQL_CALL* storeResult)(MYSQL* mysql);
  void(DW_MYSQL_CALL* freeResult)(MYSQL_RES* result);
  unsigned int(DW_MYSQL_CALL* numFields)(MYSQL_RES* result);
  my_ulonglong(DW_MYSQL_CALL* numRows)(MYSQL_RES* result);
  MYSQL_ROW(DW_MYSQL_CALL* fetchRow)(MYSQL_RES* result);
  void(DW_MYSQL_CALL* dataSeek)(MYSQL_RES* result, my_ulonglong offset);
  MYSQL_FIELD*(DW_MYSQL_CALL* fetchFieldDirect)(MYSQL_RES* result, unsigned int index);
  unsigned int(DW_MYSQL_CALL* errorNumber)(MYSQL* mysql);
  const char*(DW_MYSQL_CALL* errorText)(MYSQL* mysql);
  unsigned long(DW_MYSQL_CALL* realEscapeString)(MYSQL* mysql, char* to, const char* from, unsigned long length);
  my_ulonglong(DW_MYSQL_CALL* insertId)(MYSQL* mysql);
  int(DW_MYSQL_CALL* ping)(MYSQL* mysql);
};

// The process's table, loaded on first use; a client library that cannot be found or lacks an
// entry point raises a vexception that names what is missing.
const Api& api();

} // namespace mysqlclient

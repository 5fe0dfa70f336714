// MySQLResultSet: a result set over the MySQL client library's stored result.
#include "database/providers/mysqlresultset.h"

#include <windows.h>

#include "base/runtime/codepage.h"
#include "base/runtime/format.h"
#include "base/runtime/vexception.h"

// Serves rows that the client library has already stored in full, so moving about needs no further
// server traffic. The constructor maps column names to indexes, and next() sets the current row
// that the value readers depend on; first() and last() only place the cursor before a row, so
// next() must follow them. Where a name occurs twice, the later column wins: for "select a.id,
// b.id", id maps to 1. The stored result is freed with the object, when the last reference is
// released.
MySQLResultSet::MySQLResultSet(MYSQL_RES* result) : m_result(result) {
  const mysqlclient::Api& api = mysqlclient::api();
  m_fieldCount = api.numFields(m_result);
  try {
    for (unsigned int i = 0; i < m_fieldCount; ++i)
      m_columns[wstr(api.fetchFieldDirect(m_result, i)->name, CP_UTF8)] = static_cast<int>(i);
  } catch (...) {
    // No object owns the stored result yet.
    api.freeResult(m_result);
    throw;
  }
}

MySQLResultSet::~MySQLResultSet() {
  mysqlclient::api().freeResult(m_result);
}

// At the end the current row becomes null, so later reads throw instead of using an old row.
bool MySQLResultSet::next() {
  m_row = mysqlclient::api().fetchRow(m_result);
  return m_row != nullptr;
}

// The client library marks every stored result as read to its end, so its end-of-data flag says
// nothing about rows: the row count does.
bool MySQLResultSet::first() {
  m_row = nullptr;
  mysqlclient::api().dataSeek(m_result, 0);
  return recordCount() > 0;
}

bool MySQLResultSet::last() {
  m_row = nullptr;
  std::int64_t n = recordCount();
  // The offset counts from 0: with 5 rows the cursor goes to 4, and next() then delivers the
  // fifth. An empty result is skipped because 0 - 1 would wrap to a huge offset.
  if (n != 0) mysqlclient::api().dataSeek(m_result, static_cast<my_ulonglong>(n - 1));
  return n > 0;
}

std::uint32_t MySQLResultSet::fieldCount() {
  return m_fieldCount;
}

int MySQLResultSet::fieldIndex(const std::wstring& name) {
  auto found = m_columns.find(name);
  return found == m_columns.end() ? -1 : found->second;
}

std::wstring MySQLResultSet::fieldName(int index) {
  if (index < 0 || static_cast<unsigned int>(index) >= m_fieldCount)
    throw vexception(format(L"No column %d in the result", index), SourceLocation(L"", "MySQLResultSet::fieldName", 0));
  return wstr(mysqlclient::api().fetchFieldDirect(m_result, static_cast<unsigned int>(index))->name, CP_UTF8);
}

// Returns null for an SQL NULL. The text belongs to the client library, so callers copy it before
// moving on.
const char* MySQLResultSet::value(int index) {
  if (m_row == nullptr)
    throw vexception(L"The result set is not positioned on a row", SourceLocation(L"", "MySQLResultSet::value", 0));
  if (index < 0 || static_cast<unsigned int>(index) >= m_fieldCount)
    throw vexception(format(L"No column %d in the result", index), SourceLocation(L"", "MySQLResultSet::value", 0));
  return m_row[index];
}

bool MySQLResultSet::isNull(int index, bool emptyIsNull) {
  const char* v = value(index);
  return v == nullptr || (emptyIsNull && *v == '\0');
}

bool MySQLResultSet::isEmpty(int index, bool resultForNull) {
  const char* v = value(index);
  return v == nullptr ? resultForNull : *v == '\0';
}

// On false the caller's text is left unchanged, which lets getString() fall back to its default.
// The value is read up to its first zero byte.
bool MySQLResultSet::tryGetString(int index, std::wstring& text, bool emptyIsNull) {
  if (isNull(index, emptyIsNull)) return false;
  text = wstr(std::string(value(index)), CP_UTF8);
  return true;
}

std::int64_t MySQLResultSet::recordCount() {
  return static_cast<std::int64_t>(mysqlclient::api().numRows(m_result));
}

void MySQLResultSet::addRef() {
  ++m_references;
}

void MySQLResultSet::release() {
  // Also deletes a set that nobody had referenced, where the count goes from 0 to -1. The
  // destructor is private, so outside code must come through here.
  if (--m_references <= 0) delete this;
}

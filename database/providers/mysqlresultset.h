// MySQLResultSet: a result set over the MySQL client library's stored result.
#pragma once

#include <map>
#include <string>

#include "database/providers/mysqlclient.h"
#include "database/providers/resultset.h"

class MySQLResultSet : public IResultSet {
public:
  // Takes ownership of the stored result; the reference count starts at 0.
  explicit MySQLResultSet(MYSQL_RES* result);

  bool next() override;
  bool first() override;
  bool last() override;
  std::uint32_t fieldCount() override;
  int fieldIndex(const std::wstring& name) override;
  std::wstring fieldName(int index) override;
  bool isNull(int index, bool emptyIsNull) override;
  bool isEmpty(int index, bool resultForNull) override;
  bool tryGetString(int index, std::wstring& value, bool emptyIsNull) override;
  std::int64_t recordCount() override;
  void addRef() override;
  void release() override;

private:
  ~MySQLResultSet() override;
  const char* value(int index);

  std::map<std::wstring, int> m_columns;
  MYSQL_RES* m_result;
  MYSQL_ROW m_row = nullptr;
  unsigned int m_fieldCount;
  std::int32_t m_references = 0;
};

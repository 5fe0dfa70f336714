// VRecordSet: the handle that holds one reference to a result set and looks columns up by name.
#pragma once

#include <string>

#include "database/providers/resultset.h"

class VRecordSet {
public:
  VRecordSet() = default;
  // Takes a reference of its own to the result set (which may be null).
  explicit VRecordSet(IResultSet* resultSet);
  VRecordSet(const VRecordSet& other);
  VRecordSet(VRecordSet&& other) noexcept;
  ~VRecordSet();

  VRecordSet& operator=(IResultSet* resultSet);
  VRecordSet& operator=(const VRecordSet& other);
  VRecordSet& operator=(VRecordSet&& other) noexcept;

  IResultSet* operator->() const { return m_resultSet; }
  IResultSet* get() const { return m_resultSet; }
  explicit operator bool() const { return m_resultSet != nullptr; }

  // The value's text; "" for NULL or empty.
  std::wstring getString(int index) const;
  std::wstring getString(int index, const std::wstring& defaultValue, bool emptyIsNull) const;
  std::wstring fieldName(int index) const;

  // By column name; a name the result set does not have raises "Unexpected query for column ".
  bool lookup(const std::wstring& column, std::wstring& value, bool emptyIsNull) const;
  std::wstring get(const std::wstring& column, const std::wstring& defaultValue, bool emptyIsNull) const;
  std::wstring get(const std::wstring& column) const { return get(column, std::wstring(), true); }

private:
  IResultSet* held() const;
  IResultSet* m_resultSet = nullptr;
};

// IResultSet: a query's answer as a reference-counted cursor over its rows.
#pragma once

#include <cstdint>
#include <string>

// Made with reference count 0: whoever receives one takes the first reference (normally by
// holding it in a VRecordSet) and the last release deletes it.
class IResultSet {
public:
  virtual bool next() = 0;
  virtual bool first() = 0;
  virtual bool last() = 0;
  virtual std::uint32_t fieldCount() = 0;
  virtual int fieldIndex(const std::wstring& name) = 0;
  virtual bool hasField(const std::wstring& name) { return fieldIndex(name) != -1; }
  virtual std::wstring fieldName(int index) = 0;
  virtual bool isNull(int index, bool emptyIsNull) = 0;
  virtual bool isEmpty(int index, bool resultForNull) = 0;
  virtual std::wstring getString(int index, const std::wstring& defaultValue, bool emptyIsNull) {
    std::wstring value;
    return tryGetString(index, value, emptyIsNull) ? value : defaultValue;
  }
  virtual bool tryGetString(int index, std::wstring& value, bool emptyIsNull) = 0;
  virtual std::int64_t recordCount() = 0;
  virtual void addRef() = 0;
  virtual void release() = 0;

protected:
  virtual ~IResultSet() = default;
};

// VRecordSet: the handle that holds one reference to a result set.
#include "database/providers/recordset.h"

#include "base/runtime/vexception.h"

#include <utility>

// Keeps a result set alive by holding one reference for as long as the handle points to it. Copies
// add a reference, moves hand theirs over, and the destructor gives it back, which may delete the
// set. Copies share one cursor, so next() through one moves the others too. The readers by index
// or name check through held() that a set is present.
VRecordSet::VRecordSet(IResultSet* resultSet) : m_resultSet(resultSet) {
  if (m_resultSet != nullptr) m_resultSet->addRef();
}

VRecordSet::VRecordSet(const VRecordSet& other) : VRecordSet(other.m_resultSet) {}

// The source is left null, so its destructor releases nothing and the count doesn't change.
VRecordSet::VRecordSet(VRecordSet&& other) noexcept : m_resultSet(std::exchange(other.m_resultSet, nullptr)) {}

VRecordSet::~VRecordSet() {
  if (m_resultSet != nullptr) m_resultSet->release();
}

VRecordSet& VRecordSet::operator=(IResultSet* resultSet) {
  if (resultSet == m_resultSet) return *this;
  // The new one first: releasing the old one may delete it before we are done with it.
  if (resultSet != nullptr) resultSet->addRef();
  IResultSet* old = std::exchange(m_resultSet, resultSet);
  if (old != nullptr) old->release();
  return *this;
}

VRecordSet& VRecordSet::operator=(const VRecordSet& other) {
  // The cast-free call picks the pointer overload, which adds a reference and covers
  // self-assignment.
  return *this = other.m_resultSet;
}

VRecordSet& VRecordSet::operator=(VRecordSet&& other) noexcept {
  if (this != &other) {
    IResultSet* old = std::exchange(m_resultSet, std::exchange(other.m_resultSet, nullptr));
    if (old != nullptr) old->release();
  }
  return *this;
}

// Turns an empty handle into an exception; operator-> makes no such check.
IResultSet* VRecordSet::held() const {
  if (m_resultSet == nullptr) throw vexception(L"The record set holds no result", SourceLocation(L"", "VRecordSet", 0));
  return m_resultSet;
}

std::wstring VRecordSet::getString(int index) const {
  return held()->getString(index, std::wstring(), true);
}

std::wstring VRecordSet::getString(int index, const std::wstring& defaultValue, bool emptyIsNull) const {
  return held()->getString(index, defaultValue, emptyIsNull);
}

std::wstring VRecordSet::fieldName(int index) const {
  return held()->fieldName(index);
}

// False means the value is NULL, or empty with emptyIsNull set, and leaves value as it was. A
// missing column is an error in the query, so it throws instead.
bool VRecordSet::lookup(const std::wstring& column, std::wstring& value, bool emptyIsNull) const {
  int index = held()->fieldIndex(column);
  if (index == -1)
    throw vexception(L"Unexpected query for column " + column, SourceLocation(L"", "VRecordSet::lookup", 640));
  return m_resultSet->tryGetString(index, value, emptyIsNull);
}

std::wstring VRecordSet::get(const std::wstring& column, const std::wstring& defaultValue, bool emptyIsNull) const {
  int index = held()->fieldIndex(column);
  if (index == -1)
    throw vexception(L"Unexpected query for column " + column, SourceLocation(L"", "VRecordSet::get", 621));
  // held() has already ruled out null above, so the member is used directly.
  return m_resultSet->getString(index, defaultValue, emptyIsNull);
}

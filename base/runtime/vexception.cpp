// vexception and vosexception.
#include "base/runtime/vexception.h"

#include "base/runtime/codepage.h"
#include "base/runtime/raise.h"

// The process-wide Debug switch, kept by the logger.
bool isDebugEnabled();

vexception::vexception(std::wstring message) : m_message(std::move(message)) {}

vexception::vexception(std::wstring message, SourceLocation location) : m_message(std::move(message)) {
  m_locations.push_back(std::move(location));
}

vexception& vexception::addLocation(SourceLocation location) {
  m_locations.push_back(std::move(location));
  return *this;
}

std::wstring vexception::fullMessage() const {
  std::wstring text = m_message;
  for (const SourceLocation& location : m_locations) {
    text += L"\n   at ";
    text += location.context;
    text += L"(";
    text += wstr(location.function, CP_ACP);
    text += L" line ";
    text += std::to_wstring(location.line);
    text += L")";
  }
  return text;
}

std::wstring vexception::message() const { return isDebugEnabled() ? fullMessage() : m_message; }

vosexception::vosexception(DWORD code, const wchar_t* where, SourceLocation location)
    : vexception(osErrorMessage(code, where), std::move(location)), m_code(code) {}

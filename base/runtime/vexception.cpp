// vexception and vosexception.
#include "base/runtime/vexception.h"

#include <comdef.h>

#include "base/runtime/codepage.h"
#include "base/runtime/format.h"
#include "base/runtime/logger.h"
#include "base/runtime/raise.h"

// Builds failure objects from plain text, COM errors or Win32 codes, and renders them as text. The
// message is fixed at construction, while addLocation appends places as the failure passes
// outward. fullMessage joins both, and message picks the short or the full form by the Debug
// switch.
vexception::vexception(std::wstring message) : m_message(std::move(message)) {}

vexception::vexception(std::wstring message, SourceLocation location) : m_message(std::move(message)) {
  m_locations.push_back(std::move(location));
}

// E_FAIL with a description gives "text (COM Error 80004005, Description: ...) at context"; an
// empty description drops that part. The context is already in the message, so the location leaves
// it empty.
vexception::vexception(const _com_error& error, const std::wstring& context, const char* function, int line) {
  const wchar_t* text = error.ErrorMessage();
  m_message = text != nullptr ? text : L"";
  m_message += format(L" (COM Error %08X", static_cast<unsigned>(error.Error()));
  _bstr_t description = error.Description();
  if (description.length() != 0) {
    m_message += L", Description: ";
    m_message.append(static_cast<const wchar_t*>(description), description.length());
  }
  m_message += L") at ";
  m_message += context;
  m_locations.emplace_back(L"", function != nullptr ? function : "", line);
}

vexception& vexception::addLocation(SourceLocation location) {
  m_locations.push_back(std::move(location));
  // Returning the object lets calls be chained.
  return *this;
}

std::wstring vexception::fullMessage() const {
  std::wstring text = m_message;
  for (const SourceLocation& location : m_locations) {
    text += L"\n   at ";
    text += location.context;
    text += L"(";
    // Function names are narrow text, widened here through the ANSI code page.
    text += wstr(location.function, CP_ACP);
    text += L" line ";
    text += std::to_wstring(location.line);
    text += L")";
  }
  return text;
}

std::wstring vexception::message() const {
  return isDebugEnabled() ? fullMessage() : m_message;
}

vosexception::vosexception(DWORD code, const wchar_t* where, SourceLocation location)
    : vexception(osErrorMessage(code, where), std::move(location)), m_code(code) {}

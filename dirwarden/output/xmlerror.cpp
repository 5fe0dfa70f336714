// The failure-to-code mapping of the XML answers and the <XmlError/> document.
#include "dirwarden/output/xmlerror.h"

#include <objbase.h>

#include <exception>

#include "base/runtime/cancelunwind.h"
#include "base/runtime/codepage.h"
#include "base/runtime/logger.h"
#include "base/runtime/raise.h"
#include "base/runtime/runtimeerrors.h"
#include "base/runtime/vexception.h"
#include "base/xml/vxml.h"

namespace {

// Turns the exception being handled into an error code with its text, and writes both as
// attributes on an XML element. A caller in a catch block gets the pair from toXmlErrorCode, then
// passes it to writeErrorAttributes for an element of its own, or to resultXmlError, which builds
// a fresh document and calls writeErrorAttributes on its root. Standard exceptions carry narrow
// text, which is widened here from the ANSI code page.
std::wstring ansiText(const std::exception& e) {
  return multiByteToWide(e.what(), CP_ACP);
}

// The key goes out as "ErrorCode" for programs to compare, the error as the readable "Error".
struct CodeTexts {
  const wchar_t* key;
  const wchar_t* error;
};

// Indexed by code 1 to 8.
const CodeTexts codeTexts[] = {
    {L"path_is_invalid", L"Path is invalid."},         {L"path_is_not_allowed", L"Path is not allowed."},
    {L"access_is_denied", L"Access is denied."},       {L"path_not_found", L"Path not found."},
    {L"path_already_exists", L"Path already exists."}, {L"sharing_violation", L"Sharing violation."},
    {L"not_same_device", L"Not same device."},         {L"directory_not_empty", L"Directory not empty."},
};

} // namespace

// The bare throw raises the current exception again so that the handlers can sort it by type; with
// none in flight it ends the process through std::terminate. Handlers are tried from top to
// bottom, so the RunTime types must stand before std::exception, their base, which would otherwise
// turn them into Unknown.
XmlErrorCode toXmlErrorCode(std::wstring& message) {
  try {
    throw;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (const RunTime::NotAllowedException& e) {
    message = ansiText(e);
    return XmlErrorCode::PathIsNotAllowed;
  } catch (const RunTime::InvalidPathException& e) {
    message = ansiText(e);
    return XmlErrorCode::PathIsInvalid;
  } catch (const VAccessDeniedException& e) {
    message = e.message();
    return XmlErrorCode::AccessIsDenied;
  } catch (const RunTime::AccessDeniedException& e) {
    message = ansiText(e);
    return XmlErrorCode::AccessIsDenied;
  } catch (const VFileNotFoundException& e) {
    message = e.message();
    return XmlErrorCode::PathNotFound;
  } catch (const VPathNotFoundException& e) {
    message = e.message();
    return XmlErrorCode::PathNotFound;
  } catch (const RunTime::PathNotFoundException& e) {
    message = ansiText(e);
    return XmlErrorCode::PathNotFound;
  } catch (const VSharingViolationException& e) {
    message = e.message();
    return XmlErrorCode::SharingViolation;
  } catch (const RunTime::SharingViolationException& e) {
    message = ansiText(e);
    return XmlErrorCode::SharingViolation;
  } catch (const RunTime::AlreadyExistsException& e) {
    message = ansiText(e);
    return XmlErrorCode::PathAlreadyExists;
  } catch (const RunTime::NotSameDeviceException& e) {
    message = ansiText(e);
    return XmlErrorCode::NotSameDevice;
  } catch (const RunTime::DirectoryNotEmptyException& e) {
    message = ansiText(e);
    return XmlErrorCode::DirectoryNotEmpty;
  } catch (const std::exception& e) {
    message = ansiText(e);
    return XmlErrorCode::Unknown;
  } catch (const vexception& e) {
    message = e.message();
    return XmlErrorCode::Unknown;
  }
}

void writeErrorAttributes(IXMLDOMElement* element, XmlErrorCode code, const std::wstring& message) {
  const int value = static_cast<int>(code);
  if (value == 0) return;
  // Code 4 reads codeTexts[3], giving "Path not found." and "path_not_found". A value outside 1 to
  // 8, such as Unknown, must not index the table: it puts the message itself into "Error".
  const bool known = value >= 1 && value <= 8;
  vxmlSetAttribute(element, L"Error", known ? codeTexts[value - 1].error : message);
  vxmlSetAttribute(element, L"ErrorCode", known ? codeTexts[value - 1].key : L"unknown");
  // Straight to the event log, whatever the log switches say; a report that fails is dropped.
  LogManager::getInstance().reportEvent(3, message);
  vxmlSetAttribute(element, L"ErrorDetails", message);
}

std::wstring resultXmlError(XmlErrorCode code, const std::wstring& message) {
  HRESULT hr = CoInitialize(nullptr);
  // S_FALSE and RPC_E_CHANGED_MODE both mean that COM is already running on this thread, the
  // latter under another threading model, so the work can go on.
  if (hr != S_OK && hr != S_FALSE && hr != RPC_E_CHANGED_MODE) {
    raiseError(L"Unable to initialize COM", static_cast<DWORD>(hr));
  }
  IXMLDOMDocumentPtr document;
  hr = document.CreateInstance(L"Msxml2.DOMDocument", nullptr, CLSCTX_ALL);
  // E_NOINTERFACE is let through to the null test below, which raises a vexception instead of a
  // COM error.
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  if (document == nullptr) {
    throw vexception(L"Unable to create Msxml2.DOMDocument", SourceLocation(L"", "resultXmlError", __LINE__));
  }
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = document->loadXML(_bstr_t(L"<XmlError/>"), &loaded);
  if (FAILED(hr)) _com_issue_error(hr);
  // A parse failure comes back as S_FALSE, which FAILED does not catch, so the flag is tested too.
  if (loaded == VARIANT_FALSE) {
    throw vexception(L"Unable to loadXML <XmlError/>", SourceLocation(L"", "resultXmlError", __LINE__));
  }
  IXMLDOMElementPtr root;
  hr = document->get_documentElement(&root);
  if (FAILED(hr)) _com_issue_error(hr);
  // A document without a root also answers with a success code, so only the pointer tells.
  if (root == nullptr) _com_issue_error(E_POINTER);
  writeErrorAttributes(root, code, message);
  BSTR xml = nullptr;
  hr = document->get_xml(&xml);
  if (FAILED(hr)) _com_issue_error(hr);
  std::wstring text = xml != nullptr ? std::wstring(xml, SysStringLen(xml)) : std::wstring();
  SysFreeString(xml);
  return text;
}

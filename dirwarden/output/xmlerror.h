// The XML answers' failures: XmlErrorCode, the failure-to-code mapping toXmlErrorCode (and
// mapXmlErrors around a piece of work), writeErrorAttributes and the <XmlError/> document.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <comdef.h>

#include <string>

enum class XmlErrorCode : int {
  None = 0,
  PathIsInvalid = 1,
  PathIsNotAllowed = 2,
  AccessIsDenied = 3,
  PathNotFound = 4,
  PathAlreadyExists = 5,
  SharingViolation = 6,
  NotSameDevice = 7,
  DirectoryNotEmpty = 8,
  Unknown = 9, // and any other value
};

// Called inside a catch block: the code and message of the failure being handled. Failures
// outside the mapping (COM errors, anything that is neither a standard exception nor a
// vexception, a thread's cancellation) are rethrown.
XmlErrorCode toXmlErrorCode(std::wstring& message);

// Runs the work inside the mapping: None when it succeeds, else the failure's code and message.
template <typename Work>
XmlErrorCode mapXmlErrors(Work&& work, std::wstring& message) {
  try {
    work();
    return XmlErrorCode::None;
  } catch (...) {
    return toXmlErrorCode(message);
  }
}

// The error attributes "Error", "ErrorCode" and "ErrorDetails" of the element (none for None);
// the message is also reported to the event log. A failing DOM call raises its COM error.
void writeErrorAttributes(IXMLDOMElement* element, XmlErrorCode code, const std::wstring& message);

// The XML text of a new <XmlError/> document carrying the error attributes. Initialises COM for
// the calling thread (and leaves it initialised).
std::wstring resultXmlError(XmlErrorCode code, const std::wstring& message);

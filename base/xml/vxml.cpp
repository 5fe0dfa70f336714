// The XML DOM helpers over the MSXML interfaces.
#include "base/xml/vxml.h"

#include "base/runtime/crtctype.h"
#include "base/runtime/vexception.h"

namespace {

// Wraps MSXML calls so that a failed HRESULT becomes a _com_error and text travels as
// std::wstring. Loading, writing an attribute and selecting a node let that error out, while
// reading a node's value or testing a node turns it into the default or false. An attribute read
// finds the item in the node's map and passes it to the value reader.
void check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// The stored length is used instead of a search for the terminator, so embedded null characters
// survive. The caller still owns the BSTR.
std::wstring bstrText(BSTR text) {
  return text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

bool equalNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (crt::towlower(static_cast<wint_t>(a[i])) != crt::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

} // namespace

IXMLDOMDocumentPtr vxmlLoad(const std::wstring& path, bool validateOnParse, bool resolveExternals) {
  IXMLDOMDocumentPtr document;
  check(document.CreateInstance(L"Msxml2.DOMDocument", nullptr, CLSCTX_ALL));
  if (document == nullptr) _com_issue_error(E_POINTER);
  // Both options steer the parse, so they are set before load runs.
  check(document->put_validateOnParse(validateOnParse ? VARIANT_TRUE : VARIANT_FALSE));
  check(document->put_resolveExternals(resolveExternals ? VARIANT_TRUE : VARIANT_FALSE));
  _variant_t source(path.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  check(document->load(source, &loaded));
  // A document that does not parse makes load answer S_FALSE, which check lets pass, so the flag
  // has to be tested separately.
  if (loaded == VARIANT_FALSE) {
    IXMLDOMParseErrorPtr error;
    check(document->get_parseError(&error));
    if (error == nullptr) _com_issue_error(E_POINTER);
    BSTR reason = nullptr;
    check(error->get_reason(&reason));
    // get_reason hands the BSTR to the caller, so the text is copied out before the string is
    // freed.
    std::wstring message = bstrText(reason);
    SysFreeString(reason);
    throw vexception(message + L" at load " + path, SourceLocation(L"", "vxmlLoad", 42));
  }
  return document;
}

void vxmlSetAttribute(IXMLDOMElement* element, const std::wstring& name, const std::wstring& value) {
  if (element == nullptr) _com_issue_error(E_POINTER);
  check(element->setAttribute(_bstr_t(name.c_str()), _variant_t(value.c_str())));
}

IXMLDOMNodePtr vxmlSelectSingleNode(IXMLDOMNode* node, const std::wstring& xpath) {
  if (node == nullptr) _com_issue_error(E_POINTER);
  IXMLDOMNodePtr found;
  // No match is S_FALSE, not a failure, so check passes and found stays null.
  check(node->selectSingleNode(_bstr_t(xpath.c_str()), &found));
  return found;
}

std::wstring vxmlNodeValue(IXMLDOMNode* node, const std::wstring& defaultValue) {
  try {
    if (node == nullptr) _com_issue_error(E_POINTER);
    _variant_t value;
    check(node->get_nodeValue(&value));
    // An element's null value does not convert: the conversion raises and the default answers.
    _bstr_t text(value);
    const wchar_t* wide = static_cast<const wchar_t*>(text);
    return wide != nullptr ? std::wstring(wide, text.length()) : std::wstring();
  } catch (const _com_error&) {
    return defaultValue;
  }
}

std::wstring vxmlGetAttribute(IXMLDOMNode* node, const std::wstring& name, const std::wstring& defaultValue) {
  if (node == nullptr) _com_issue_error(E_POINTER);
  IXMLDOMNamedNodeMapPtr attributes;
  check(node->get_attributes(&attributes));
  if (attributes == nullptr) _com_issue_error(E_POINTER);
  IXMLDOMNodePtr item;
  // A missing attribute also answers S_FALSE and leaves item null; vxmlNodeValue then raises
  // E_POINTER inside its own try block and returns the default.
  check(attributes->getNamedItem(_bstr_t(name.c_str()), &item));
  return vxmlNodeValue(item, defaultValue);
}

bool vxmlIsNode(IXMLDOMNode* node, DOMNodeType type, const std::wstring& name) {
  if (node == nullptr) return false;
  try {
    DOMNodeType actual = NODE_INVALID;
    check(node->get_nodeType(&actual));
    // The type is compared first, so a node of another type costs no name lookup.
    if (actual != type) return false;
    if (name.empty()) return true;
    BSTR nodeName = nullptr;
    check(node->get_nodeName(&nodeName));
    std::wstring text = bstrText(nodeName);
    SysFreeString(nodeName);
    return equalNoCase(name, text);
  } catch (const _com_error&) {
    return false;
  }
}

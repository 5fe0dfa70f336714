// The XML DOM helpers: vxmlLoad, vxmlSetAttribute, vxmlSelectSingleNode, vxmlNodeValue,
// vxmlGetAttribute and vxmlIsNode. None of them initialises COM: their callers have.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <comdef.h>

#include <string>

// A new "Msxml2.DOMDocument" loaded from the file; a parse failure raises vexception with the
// parser's reason, " at load " and the path.
IXMLDOMDocumentPtr vxmlLoad(const std::wstring& path, bool validateOnParse, bool resolveExternals);

// Raises _com_error: E_POINTER for a null element, else the failed call's code.
void vxmlSetAttribute(IXMLDOMElement* element, const std::wstring& name, const std::wstring& value);

// Null when nothing matches.
IXMLDOMNodePtr vxmlSelectSingleNode(IXMLDOMNode* node, const std::wstring& xpath);

// The node's value as text; the default for a null node, a failed read or a value that is no text.
std::wstring vxmlNodeValue(IXMLDOMNode* node, const std::wstring& defaultValue);

// The value of the node's attribute, or the default when it has none. A null node, a null
// attribute map or a failed lookup raise _com_error.
std::wstring vxmlGetAttribute(IXMLDOMNode* node, const std::wstring& name, const std::wstring& defaultValue);

// The node is present, of that type and, unless the name is empty, of that name in any case.
bool vxmlIsNode(IXMLDOMNode* node, DOMNodeType type, const std::wstring& name);

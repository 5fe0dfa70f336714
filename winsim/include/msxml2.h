// The XML DOM of MSXML 3: node types, the DOM interfaces in their vtable order, their IIDs, the
// document classes and the smart interface pointers.
#pragma once

#include <windows.h>

#include "comip.h"

// Declares the MSXML DOM as COM interfaces whose method order fixes their vtable layout. Work
// starts at a document, which loads or parses XML and creates new nodes; every node type inherits
// navigation, text, editing and query methods from IXMLDOMNode. Methods return an HRESULT and hand
// results back through the last pointer parameter, if they have a result. The IIDs identify the
// same interfaces at run time, and the smart pointer typedefs at the end tie each of these IIDs to
// automatic reference counting.
typedef enum tagDOMNodeType {
  // The numbers are part of the interface: get_nodeType returns them and createNode takes them in
  // its Type variant. 1 to 12 are the W3C DOM node type codes, and 0 stands for no valid node.
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12
} DOMNodeType;

// The interfaces refer to each other in circles, for example a node returns its document and a
// document is itself a node, so the names must exist before the first definition. A declared name
// is enough for pointer parameters.
struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMElement;
struct IXMLDOMDocumentFragment;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMAttribute;
struct IXMLDOMEntityReference;
struct IXMLDOMParseError;

// C linkage keeps these names unmangled, so the definitions must have C linkage as well. They are
// declarations only; exactly one definition of each IID has to be linked.
extern "C" const IID IID_IXMLDOMNode;
extern "C" const IID IID_IXMLDOMNodeList;
extern "C" const IID IID_IXMLDOMNamedNodeMap;
extern "C" const IID IID_IXMLDOMDocument;
extern "C" const IID IID_IXMLDOMElement;
extern "C" const IID IID_IXMLDOMAttribute;
extern "C" const IID IID_IXMLDOMCharacterData;
extern "C" const IID IID_IXMLDOMText;
extern "C" const IID IID_IXMLDOMComment;
extern "C" const IID IID_IXMLDOMCDATASection;
extern "C" const IID IID_IXMLDOMProcessingInstruction;
extern "C" const IID IID_IXMLDOMDocumentFragment;
extern "C" const IID IID_IXMLDOMParseError;
// Class identifiers say which document class to create, while the IIDs above say which interface
// to ask of it. The suffixed names select a particular MSXML version.
extern "C" const CLSID CLSID_DOMDocument;
extern "C" const CLSID CLSID_DOMDocument26;
extern "C" const CLSID CLSID_DOMDocument30;

// Base of the node interfaces. The order of the methods is the binary contract: IDispatch takes
// slots 0 to 6, so get_nodeName is slot 7 and the 36 methods here end at slot 42. Inserting,
// removing or swapping one shifts the slots after it, here and in each derived interface.
struct IXMLDOMNode : public IDispatch {
  // Strings returned through a BSTR pointer belong to the caller, who frees them with
  // SysFreeString or hands them to a wrapper that does.
  STDMETHOD(get_nodeName)(BSTR* name) PURE;
  // Elements and documents have no value of their own: MSXML then returns S_FALSE with a VT_NULL
  // variant. SUCCEEDED accepts S_FALSE, so check the variant's type before reading a string from
  // it.
  STDMETHOD(get_nodeValue)(VARIANT* value) PURE;
  STDMETHOD(put_nodeValue)(VARIANT value) PURE;
  STDMETHOD(get_nodeType)(DOMNodeType* type) PURE;
  // Interface pointers returned through an out parameter carry a reference that the caller must
  // release. At the edge of the tree, such as the parent of a document, the result is null with
  // S_FALSE.
  STDMETHOD(get_parentNode)(IXMLDOMNode** parent) PURE;
  STDMETHOD(get_childNodes)(IXMLDOMNodeList** childList) PURE;
  STDMETHOD(get_firstChild)(IXMLDOMNode** firstChild) PURE;
  STDMETHOD(get_lastChild)(IXMLDOMNode** lastChild) PURE;
  STDMETHOD(get_previousSibling)(IXMLDOMNode** previousSibling) PURE;
  STDMETHOD(get_nextSibling)(IXMLDOMNode** nextSibling) PURE;
  STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributeMap) PURE;
  // refChild is a variant holding the interface pointer of an existing child; a null reference
  // puts the new child last, as appendChild does. A node that already has a parent is moved, not
  // copied.
  STDMETHOD(insertBefore)(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) PURE;
  STDMETHOD(replaceChild)(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) PURE;
  STDMETHOD(removeChild)(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) PURE;
  STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) PURE;
  STDMETHOD(hasChildNodes)(VARIANT_BOOL* hasChild) PURE;
  STDMETHOD(get_ownerDocument)(IXMLDOMDocument** XMLDOMDocument) PURE;
  // VARIANT_BOOL uses -1 for true, so pass VARIANT_TRUE and not 1. A deep clone takes the
  // descendants along; the copy has no parent until it is inserted.
  STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) PURE;
  STDMETHOD(get_nodeTypeString)(BSTR* nodeType) PURE;
  // Joins the text of the node and its descendants, whereas get_nodeValue gives just the node's
  // own value. Setting text on an element replaces its children.
  STDMETHOD(get_text)(BSTR* text) PURE;
  STDMETHOD(put_text)(BSTR text) PURE;
  STDMETHOD(get_specified)(VARIANT_BOOL* isSpecified) PURE;
  STDMETHOD(get_definition)(IXMLDOMNode** definitionNode) PURE;
  STDMETHOD(get_nodeTypedValue)(VARIANT* typedValue) PURE;
  STDMETHOD(put_nodeTypedValue)(VARIANT typedValue) PURE;
  STDMETHOD(get_dataType)(VARIANT* dataTypeName) PURE;
  STDMETHOD(put_dataType)(BSTR dataTypeName) PURE;
  STDMETHOD(get_xml)(BSTR* xmlString) PURE;
  STDMETHOD(transformNode)(IXMLDOMNode* stylesheet, BSTR* xmlString) PURE;
  // No match still succeeds, with an empty list. In MSXML 3 the query language defaults to XSL
  // Patterns unless the document's selection language is switched to XPath, which changes how
  // indexes count.
  STDMETHOD(selectNodes)(BSTR queryString, IXMLDOMNodeList** resultList) PURE;
  // Returns the first match. Without one it yields S_FALSE and a null pointer, so testing with
  // SUCCEEDED alone is not enough before using the node.
  STDMETHOD(selectSingleNode)(BSTR queryString, IXMLDOMNode** resultNode) PURE;
  STDMETHOD(get_parsed)(VARIANT_BOOL* isParsed) PURE;
  STDMETHOD(get_namespaceURI)(BSTR* namespaceURI) PURE;
  STDMETHOD(get_prefix)(BSTR* prefixString) PURE;
  STDMETHOD(get_baseName)(BSTR* nameString) PURE;
  STDMETHOD(transformNodeToObject)(IXMLDOMNode* stylesheet, VARIANT outputObject) PURE;
};

// Lists are zero-based: with a length of 3 the valid indexes are 0 to 2. The list from
// get_childNodes is live, so removing nodes while counting upward skips some.
struct IXMLDOMNodeList : public IDispatch {
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) PURE;
  STDMETHOD(get_length)(LONG* listLength) PURE;
  // Advances an iterator kept inside the list and gives null after the last node. reset puts it
  // back before the first, so two loops over one list object disturb each other.
  STDMETHOD(nextNode)(IXMLDOMNode** nextItem) PURE;
  STDMETHOD(reset)() PURE;
  STDMETHOD(get__newEnum)(IUnknown** ppUnk) PURE;
};

// Holds attributes by name instead of by position in the document. Getting a name that is not
// there yields S_FALSE and null, not a failure code.
struct IXMLDOMNamedNodeMap : public IDispatch {
  STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** namedItem) PURE;
  STDMETHOD(setNamedItem)(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) PURE;
  STDMETHOD(removeNamedItem)(BSTR name, IXMLDOMNode** namedItem) PURE;
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) PURE;
  STDMETHOD(get_length)(LONG* listLength) PURE;
  STDMETHOD(getQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) PURE;
  STDMETHOD(removeQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) PURE;
  STDMETHOD(nextNode)(IXMLDOMNode** nextItem) PURE;
  STDMETHOD(reset)() PURE;
  STDMETHOD(get__newEnum)(IUnknown** ppUnk) PURE;
};

// Being a node too, the document inherits slots 0 to 42 and its own methods begin at slot 43.
// Nodes made by the create methods belong to this document but stay outside its tree until they
// are inserted.
struct IXMLDOMDocument : public IXMLDOMNode {
  STDMETHOD(get_doctype)(IXMLDOMDocumentType** documentType) PURE;
  STDMETHOD(get_implementation)(IXMLDOMImplementation** impl) PURE;
  STDMETHOD(get_documentElement)(IXMLDOMElement** DOMElement) PURE;
  STDMETHOD(putref_documentElement)(IXMLDOMElement* DOMElement) PURE;
  STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) PURE;
  STDMETHOD(createDocumentFragment)(IXMLDOMDocumentFragment** docFrag) PURE;
  STDMETHOD(createTextNode)(BSTR data, IXMLDOMText** text) PURE;
  STDMETHOD(createComment)(BSTR data, IXMLDOMComment** comment) PURE;
  STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection** cdata) PURE;
  STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) PURE;
  STDMETHOD(createAttribute)(BSTR name, IXMLDOMAttribute** attribute) PURE;
  STDMETHOD(createEntityReference)(BSTR name, IXMLDOMEntityReference** entityRef) PURE;
  STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) PURE;
  // Unlike createElement, this takes a namespace URI. An element's namespace is fixed at creation,
  // so setting an xmlns attribute later does not move it into one.
  STDMETHOD(createNode)(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) PURE;
  STDMETHOD(nodeFromID)(BSTR idString, IXMLDOMNode** node) PURE;
  // Malformed XML is reported through isSuccessful and get_parseError, while the HRESULT may be
  // S_FALSE, which SUCCEEDED accepts. Test both results.
  STDMETHOD(load)(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) PURE;
  STDMETHOD(get_readyState)(LONG* value) PURE;
  STDMETHOD(get_parseError)(IXMLDOMParseError** errorObj) PURE;
  STDMETHOD(get_url)(BSTR* urlString) PURE;
  STDMETHOD(get_async)(VARIANT_BOOL* isAsync) PURE;
  // Loading is asynchronous by default in MSXML. Set VARIANT_FALSE before load if the tree is read
  // straight afterwards; otherwise load can return before the tree is complete.
  STDMETHOD(put_async)(VARIANT_BOOL isAsync) PURE;
  STDMETHOD(abort)() PURE;
  // Parses markup held in the string itself, where load takes a path, URL or stream. The outcome
  // is reported in the same way as for load.
  STDMETHOD(loadXML)(BSTR bstrXML, VARIANT_BOOL* isSuccessful) PURE;
  STDMETHOD(save)(VARIANT destination) PURE;
  STDMETHOD(get_validateOnParse)(VARIANT_BOOL* isValidating) PURE;
  STDMETHOD(put_validateOnParse)(VARIANT_BOOL isValidating) PURE;
  STDMETHOD(get_resolveExternals)(VARIANT_BOOL* isResolving) PURE;
  STDMETHOD(put_resolveExternals)(VARIANT_BOOL isResolving) PURE;
  STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL* isPreserving) PURE;
  STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL isPreserving) PURE;
  STDMETHOD(put_onreadystatechange)(VARIANT readystatechangeSink) PURE;
  STDMETHOD(put_ondataavailable)(VARIANT ondataavailableSink) PURE;
  STDMETHOD(put_ontransformnode)(VARIANT ontransformnodeSink) PURE;
};

struct IXMLDOMElement : public IXMLDOMNode {
  STDMETHOD(get_tagName)(BSTR* tagName) PURE;
  // A missing attribute gives S_FALSE and VT_NULL, which differs from an attribute that is present
  // with an empty string.
  STDMETHOD(getAttribute)(BSTR name, VARIANT* value) PURE;
  STDMETHOD(setAttribute)(BSTR name, VARIANT value) PURE;
  STDMETHOD(removeAttribute)(BSTR name) PURE;
  STDMETHOD(getAttributeNode)(BSTR name, IXMLDOMAttribute** attributeNode) PURE;
  STDMETHOD(setAttributeNode)(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) PURE;
  STDMETHOD(removeAttributeNode)(IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) PURE;
  STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) PURE;
  STDMETHOD(normalize)() PURE;
};

struct IXMLDOMAttribute : public IXMLDOMNode {
  STDMETHOD(get_name)(BSTR* attributeName) PURE;
  STDMETHOD(get_value)(VARIANT* attributeValue) PURE;
  STDMETHOD(put_value)(VARIANT attributeValue) PURE;
};

// Shared base of the text-like nodes. Offsets and counts are in UTF-16 units from 0: on "abcdef",
// substringData with offset 2 and count 3 gives "cde".
struct IXMLDOMCharacterData : public IXMLDOMNode {
  STDMETHOD(get_data)(BSTR* data) PURE;
  STDMETHOD(put_data)(BSTR data) PURE;
  STDMETHOD(get_length)(LONG* dataLength) PURE;
  STDMETHOD(substringData)(LONG offset, LONG count, BSTR* data) PURE;
  STDMETHOD(appendData)(BSTR data) PURE;
  STDMETHOD(insertData)(LONG offset, BSTR data) PURE;
  STDMETHOD(deleteData)(LONG offset, LONG count) PURE;
  STDMETHOD(replaceData)(LONG offset, LONG count, BSTR data) PURE;
};

// Adds one method at slot 51, after the 43 of the node and the 8 of the character data.
struct IXMLDOMText : public IXMLDOMCharacterData {
  STDMETHOD(splitText)(LONG offset, IXMLDOMText** rightHandTextNode) PURE;
};

// Adds no methods, but its separate type and IID let QueryInterface tell a comment from other
// character data.
struct IXMLDOMComment : public IXMLDOMCharacterData {};

// Derives from text and not directly from character data, so splitText works on it and it can be
// passed where text is expected.
struct IXMLDOMCDATASection : public IXMLDOMText {};

struct IXMLDOMProcessingInstruction : public IXMLDOMNode {
  STDMETHOD(get_target)(BSTR* name) PURE;
  STDMETHOD(get_data)(BSTR* value) PURE;
  STDMETHOD(put_data)(BSTR value) PURE;
};

struct IXMLDOMDocumentFragment : public IXMLDOMNode {};

// Not a node: it derives straight from IDispatch and cannot be inserted in a tree. An error code
// of 0 means that the last load had no parse error.
struct IXMLDOMParseError : public IDispatch {
  STDMETHOD(get_errorCode)(LONG* errorCode) PURE;
  STDMETHOD(get_url)(BSTR* urlString) PURE;
  STDMETHOD(get_reason)(BSTR* reasonString) PURE;
  STDMETHOD(get_srcText)(BSTR* sourceString) PURE;
  STDMETHOD(get_line)(LONG* lineNumber) PURE;
  STDMETHOD(get_linepos)(LONG* linePosition) PURE;
  STDMETHOD(get_filepos)(LONG* filePosition) PURE;
};

// Pairs each C++ interface type with its IID. A wrong pair would compile, yet ask an object for
// one interface and use the pointer as another, so keep these in step with the typedefs below.
WINSIM_UUIDOF(IXMLDOMNode, IID_IXMLDOMNode);
WINSIM_UUIDOF(IXMLDOMNodeList, IID_IXMLDOMNodeList);
WINSIM_UUIDOF(IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap);
WINSIM_UUIDOF(IXMLDOMDocument, IID_IXMLDOMDocument);
WINSIM_UUIDOF(IXMLDOMElement, IID_IXMLDOMElement);
WINSIM_UUIDOF(IXMLDOMAttribute, IID_IXMLDOMAttribute);
WINSIM_UUIDOF(IXMLDOMCharacterData, IID_IXMLDOMCharacterData);
WINSIM_UUIDOF(IXMLDOMText, IID_IXMLDOMText);
WINSIM_UUIDOF(IXMLDOMComment, IID_IXMLDOMComment);
WINSIM_UUIDOF(IXMLDOMCDATASection, IID_IXMLDOMCDATASection);
WINSIM_UUIDOF(IXMLDOMProcessingInstruction, IID_IXMLDOMProcessingInstruction);
WINSIM_UUIDOF(IXMLDOMDocumentFragment, IID_IXMLDOMDocumentFragment);
WINSIM_UUIDOF(IXMLDOMParseError, IID_IXMLDOMParseError);

// Each line defines a _com_ptr_t type named after the interface with Ptr added, such as
// IXMLDOMNodePtr. It releases its reference when destroyed, and assigning a different interface
// type to it goes through QueryInterface.
_COM_SMARTPTR_TYPEDEF(IXMLDOMNode, IID_IXMLDOMNode);
_COM_SMARTPTR_TYPEDEF(IXMLDOMNodeList, IID_IXMLDOMNodeList);
_COM_SMARTPTR_TYPEDEF(IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap);
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocument, IID_IXMLDOMDocument);
_COM_SMARTPTR_TYPEDEF(IXMLDOMElement, IID_IXMLDOMElement);
_COM_SMARTPTR_TYPEDEF(IXMLDOMAttribute, IID_IXMLDOMAttribute);
_COM_SMARTPTR_TYPEDEF(IXMLDOMCharacterData, IID_IXMLDOMCharacterData);
_COM_SMARTPTR_TYPEDEF(IXMLDOMText, IID_IXMLDOMText);
_COM_SMARTPTR_TYPEDEF(IXMLDOMComment, IID_IXMLDOMComment);
_COM_SMARTPTR_TYPEDEF(IXMLDOMCDATASection, IID_IXMLDOMCDATASection);
_COM_SMARTPTR_TYPEDEF(IXMLDOMProcessingInstruction, IID_IXMLDOMProcessingInstruction);
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocumentFragment, IID_IXMLDOMDocumentFragment);
_COM_SMARTPTR_TYPEDEF(IXMLDOMParseError, IID_IXMLDOMParseError);

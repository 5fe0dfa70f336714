// The XML DOM's objects over libxml2: node objects, the document, node lists, attribute maps
// and the parse error (internal to winsim's COM family).
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <libxml/tree.h>

#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

namespace winsim::msxml {

HRESULT createDocument(REFIID riid, void** ppv);

class DocumentObject;

// Answers QueryInterface with the NodeCore behind one of our own nodes.
extern const IID IID_WinsimNodeCore;

BSTR toBstr(const xmlChar* utf8);
BSTR toBstr(const std::wstring& text);
std::string toUtf8(const OLECHAR* text);
std::wstring toWide(const xmlChar* utf8);

// The xml text of a node as MSXML writes it.
std::wstring serializeNode(xmlNodePtr node);

// A node object's part that does not depend on its interface. Its node keeps a pointer back to it
// (_private) while the object lives, so each node has one object and COM identity holds.
class NodeCore {
public:
  NodeCore(xmlNodePtr node, DocumentObject* owner);
  virtual ~NodeCore();
  NodeCore(const NodeCore&) = delete;
  NodeCore& operator=(const NodeCore&) = delete;

  virtual IXMLDOMNode* asNode() = 0;
  // The interfaces a node kind adds to IXMLDOMNode.
  virtual bool queryExtra(REFIID riid, void** ppv) { return false; }

  ULONG addRef() { return ++refs_; }
  ULONG release();
  HRESULT queryInterface(REFIID riid, void** ppv);

  xmlNodePtr node() const { return node_; }
  DocumentObject* document() const { return owner_; }

  HRESULT getNodeName(BSTR* name);
  HRESULT getNodeValue(VARIANT* value);
  HRESULT putNodeValue(VARIANT value);
  HRESULT getNodeType(DOMNodeType* type);
  HRESULT getParentNode(IXMLDOMNode** parent);
  HRESULT getChildNodes(IXMLDOMNodeList** list);
  HRESULT getFirstChild(IXMLDOMNode** child);
  HRESULT getLastChild(IXMLDOMNode** child);
  HRESULT getPreviousSibling(IXMLDOMNode** sibling);
  HRESULT getNextSibling(IXMLDOMNode** sibling);
  HRESULT getAttributes(IXMLDOMNamedNodeMap** map);
  HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild);
  HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild);
  HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild);
  HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild);
  HRESULT hasChildNodes(VARIANT_BOOL* has);
  HRESULT getOwnerDocument(IXMLDOMDocument** document);
  HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone);
  HRESULT getNodeTypeString(BSTR* text);
  HRESULT getText(BSTR* text);
  HRESULT putText(BSTR text);
  HRESULT getXml(BSTR* xml);
  HRESULT selectNodes(BSTR query, IXMLDOMNodeList** list);
  HRESULT selectSingleNode(BSTR query, IXMLDOMNode** node);
  HRESULT getNamespaceURI(BSTR* uri);
  HRESULT getPrefix(BSTR* prefix);
  HRESULT getBaseName(BSTR* name);

protected:
  // The document replaces its node when it loads.
  void setNode(xmlNodePtr node) { node_ = node; }

private:
  std::atomic<ULONG> refs_{0};
  xmlNodePtr node_;
  DocumentObject* owner_; // null for the document itself
};

// The one object of a node (created on first use), with a reference for the caller.
IXMLDOMNode* wrapNode(xmlNodePtr node);
// The core of one of our nodes, or null for a foreign object.
NodeCore* coreOf(IUnknown* unknown);
bool isChildKind(xmlNodePtr node);

// IUnknown, IDispatch and IXMLDOMNode of a node object whose interface is Iface.
// The IDispatch half of a DOM interface: the objects are called through their vtables only, so
// they carry no type information and late binding is refused.
template <typename Iface>
class NoTypeInfo : public Iface {
public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

template <typename Iface>
class NodeImpl : public NoTypeInfo<Iface>, public NodeCore {
public:
  NodeImpl(xmlNodePtr node, DocumentObject* owner) : NodeCore(node, owner) {}

  IXMLDOMNode* asNode() override { return this; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return queryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return addRef(); }
  STDMETHODIMP_(ULONG) Release() override { return release(); }


  STDMETHODIMP get_nodeName(BSTR* name) override { return getNodeName(name); }
  STDMETHODIMP get_nodeValue(VARIANT* value) override { return getNodeValue(value); }
  STDMETHODIMP put_nodeValue(VARIANT value) override { return putNodeValue(value); }
  STDMETHODIMP get_nodeType(DOMNodeType* type) override { return getNodeType(type); }
  STDMETHODIMP get_parentNode(IXMLDOMNode** parent) override { return getParentNode(parent); }
  STDMETHODIMP get_childNodes(IXMLDOMNodeList** list) override { return getChildNodes(list); }
  STDMETHODIMP get_firstChild(IXMLDOMNode** child) override { return getFirstChild(child); }
  STDMETHODIMP get_lastChild(IXMLDOMNode** child) override { return getLastChild(child); }
  STDMETHODIMP get_previousSibling(IXMLDOMNode** sibling) override { return getPreviousSibling(sibling); }
  STDMETHODIMP get_nextSibling(IXMLDOMNode** sibling) override { return getNextSibling(sibling); }
  STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** map) override { return getAttributes(map); }
  STDMETHODIMP insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** out) override {
    return NodeCore::insertBefore(newChild, refChild, out);
  }
  STDMETHODIMP replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out) override {
    return NodeCore::replaceChild(newChild, oldChild, out);
  }
  STDMETHODIMP removeChild(IXMLDOMNode* child, IXMLDOMNode** out) override { return NodeCore::removeChild(child, out); }
  STDMETHODIMP appendChild(IXMLDOMNode* newChild, IXMLDOMNode** out) override {
    return NodeCore::appendChild(newChild, out);
  }
  STDMETHODIMP hasChildNodes(VARIANT_BOOL* has) override { return NodeCore::hasChildNodes(has); }
  STDMETHODIMP get_ownerDocument(IXMLDOMDocument** document) override { return getOwnerDocument(document); }
  STDMETHODIMP cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override { return NodeCore::cloneNode(deep, clone); }
  STDMETHODIMP get_nodeTypeString(BSTR* text) override { return getNodeTypeString(text); }
  STDMETHODIMP get_text(BSTR* text) override { return getText(text); }
  STDMETHODIMP put_text(BSTR text) override { return putText(text); }
  STDMETHODIMP get_specified(VARIANT_BOOL* specified) override {
    if (specified == nullptr) return E_INVALIDARG;
    *specified = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHODIMP get_definition(IXMLDOMNode** definition) override {
    if (definition == nullptr) return E_INVALIDARG;
    *definition = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP get_nodeTypedValue(VARIANT* value) override { return getNodeValue(value); }
  STDMETHODIMP put_nodeTypedValue(VARIANT value) override { return putNodeValue(value); }
  STDMETHODIMP get_dataType(VARIANT* type) override {
    if (type == nullptr) return E_INVALIDARG;
    VariantInit(type);
    type->vt = VT_NULL;
    return S_FALSE;
  }
  STDMETHODIMP put_dataType(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_xml(BSTR* xml) override { return getXml(xml); }
  STDMETHODIMP transformNode(IXMLDOMNode*, BSTR* out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP selectNodes(BSTR query, IXMLDOMNodeList** list) override { return NodeCore::selectNodes(query, list); }
  STDMETHODIMP selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    return NodeCore::selectSingleNode(query, node);
  }
  STDMETHODIMP get_parsed(VARIANT_BOOL* parsed) override {
    if (parsed == nullptr) return E_INVALIDARG;
    *parsed = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHODIMP get_namespaceURI(BSTR* uri) override { return getNamespaceURI(uri); }
  STDMETHODIMP get_prefix(BSTR* prefix) override { return getPrefix(prefix); }
  STDMETHODIMP get_baseName(BSTR* name) override { return getBaseName(name); }
  STDMETHODIMP transformNodeToObject(IXMLDOMNode*, VARIANT) override { return E_NOTIMPL; }
};

// IDispatch without type information, for the objects that are not nodes.
template <typename Iface>
class DispatchImpl : public NoTypeInfo<Iface> {
public:
  virtual ~DispatchImpl() = default;
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == uuid()) {
      *ppv = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

private:
  static const IID& uuid() { return __uuidof(Iface); }
  std::atomic<ULONG> refs_{1};
};

// A node list: the live children of a node, or a fixed selection.
IXMLDOMNodeList* newChildList(NodeCore* parent);
IXMLDOMNodeList* newFixedList(DocumentObject* owner, std::vector<xmlNodePtr> nodes);
IXMLDOMNamedNodeMap* newAttributeMap(NodeCore* element);

// What the last load or loadXML met.
struct ParseFailure {
  LONG errorCode = 0;
  std::wstring reason;
  std::wstring url;
  std::wstring srcText;
  LONG line = 0;
  LONG linepos = 0;
  LONG filepos = 0;
};
IXMLDOMParseError* newParseError(const ParseFailure& failure);

class DocumentObject : public NodeImpl<IXMLDOMDocument> {
public:
  DocumentObject();
  ~DocumentObject() override;

  bool queryExtra(REFIID riid, void** ppv) override;
  xmlDocPtr doc() const { return reinterpret_cast<xmlDocPtr>(node()); }

  // Nodes outside the tree: freed with the document unless linked again.
  void adopt(xmlNodePtr node) { orphans_.insert(node); }
  void linked(xmlNodePtr node) { orphans_.erase(node); }

  // Where the parser dropped whitespace: after a node, or after an element's start tag. The xml
  // text writes one line end there.
  bool spaceAfter(xmlNodePtr node) const { return spaceAfter_.count(node) != 0; }
  bool spaceInside(xmlNodePtr element) const { return spaceInside_.count(element) != 0; }

  STDMETHODIMP get_doctype(IXMLDOMDocumentType** type) override;
  STDMETHODIMP get_implementation(IXMLDOMImplementation** impl) override;
  STDMETHODIMP get_documentElement(IXMLDOMElement** element) override;
  STDMETHODIMP putref_documentElement(IXMLDOMElement* element) override;
  STDMETHODIMP createElement(BSTR tagName, IXMLDOMElement** element) override;
  STDMETHODIMP createDocumentFragment(IXMLDOMDocumentFragment** fragment) override;
  STDMETHODIMP createTextNode(BSTR data, IXMLDOMText** text) override;
  STDMETHODIMP createComment(BSTR data, IXMLDOMComment** comment) override;
  STDMETHODIMP createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override;
  STDMETHODIMP createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) override;
  STDMETHODIMP createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
  STDMETHODIMP createEntityReference(BSTR name, IXMLDOMEntityReference** ref) override;
  STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override;
  STDMETHODIMP createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
  STDMETHODIMP nodeFromID(BSTR id, IXMLDOMNode** node) override;
  STDMETHODIMP load(VARIANT source, VARIANT_BOOL* isSuccessful) override;
  STDMETHODIMP get_readyState(LONG* state) override;
  STDMETHODIMP get_parseError(IXMLDOMParseError** error) override;
  STDMETHODIMP get_url(BSTR* url) override;
  STDMETHODIMP get_async(VARIANT_BOOL* isAsync) override;
  STDMETHODIMP put_async(VARIANT_BOOL isAsync) override;
  STDMETHODIMP abort() override;
  STDMETHODIMP loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override;
  STDMETHODIMP save(VARIANT destination) override;
  STDMETHODIMP get_validateOnParse(VARIANT_BOOL* value) override;
  STDMETHODIMP put_validateOnParse(VARIANT_BOOL value) override;
  STDMETHODIMP get_resolveExternals(VARIANT_BOOL* value) override;
  STDMETHODIMP put_resolveExternals(VARIANT_BOOL value) override;
  STDMETHODIMP get_preserveWhiteSpace(VARIANT_BOOL* value) override;
  STDMETHODIMP put_preserveWhiteSpace(VARIANT_BOOL value) override;
  STDMETHODIMP put_onreadystatechange(VARIANT) override { return S_OK; }
  STDMETHODIMP put_ondataavailable(VARIANT) override { return S_OK; }
  STDMETHODIMP put_ontransformnode(VARIANT) override { return S_OK; }

private:
  // Parses the bytes into a new tree that replaces the current one; false on a parse failure.
  bool parse(const char* bytes, int size, const char* encoding, const std::wstring& url);
  void replaceTree(xmlDocPtr doc);
  // Whitespace-only text nodes leave a freshly parsed tree unless xml:space keeps them.
  void dropWhitespaceText(xmlNodePtr parent);

  std::unordered_set<xmlNodePtr> orphans_;
  std::unordered_set<const void*> spaceAfter_;
  std::unordered_set<const void*> spaceInside_;
  // Trees replaced by a later load while objects of their nodes may still live.
  std::vector<xmlDocPtr> retired_;
  ParseFailure failure_;
  std::wstring url_;
  VARIANT_BOOL async_ = VARIANT_TRUE;
  VARIANT_BOOL validateOnParse_ = VARIANT_TRUE;
  VARIANT_BOOL resolveExternals_ = VARIANT_TRUE;
  VARIANT_BOOL preserveWhiteSpace_ = VARIANT_FALSE;
};

} // namespace winsim::msxml

// The XML DOM's node objects: the IXMLDOMNode operations, elements, attributes and character data.
#include "com/msxml/dom.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "core/text.h"

namespace winsim::msxml {

// Presents libxml2 tree nodes as COM objects, with at most one live object per node, found through
// the node's _private field. wrapNode finds or creates the object, and the interface methods end
// up in NodeCore, which works on the libxml2 node directly. Each object other than the document's
// own holds a reference on its document. Nodes that leave the tree are handed to the document with
// adopt rather than freed, because an object may still point at them. This identifier lets coreOf
// get from a COM pointer back to its NodeCore.
const IID IID_WinsimNodeCore = {0x6A1F0C52, 0x3E0B, 0x4C7A, {0x9B, 0x61, 0x0D, 0x57, 0x2A, 0x84, 0xE3, 0x19}};

// The length is passed explicitly, so embedded null characters survive. The caller owns the result
// and frees it with SysFreeString.
BSTR toBstr(const std::wstring& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// A null string gives an empty BSTR, because toWide turns null into an empty string first.
BSTR toBstr(const xmlChar* utf8) {
  return toBstr(toWide(utf8));
}

std::wstring toWide(const xmlChar* utf8) {
  if (utf8 == nullptr) return std::wstring();
  return utf8ToUtf16(reinterpret_cast<const char*>(utf8));
}

// The argument must be a real BSTR or null: the length is read from the BSTR's prefix, which a
// plain wide literal does not have.
std::string toUtf8(const OLECHAR* text) {
  if (text == nullptr) return std::string();
  return utf16ToUtf8(std::wstring_view(text, SysStringLen(const_cast<BSTR>(text))));
}

namespace {

// A text of a node kept as UTF-8 by libxml2, freed after use.
std::wstring takeContent(xmlChar* content) {
  std::wstring text = toWide(content);
  if (content != nullptr) xmlFree(content);
  return text;
}

// Null is a valid answer here: it stores null and returns S_FALSE, the DOM's way of saying there
// is no such node. Otherwise the caller receives a counted reference from wrapNode.
HRESULT answerNode(xmlNodePtr node, IXMLDOMNode** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = node != nullptr ? wrapNode(node) : nullptr;
  return node != nullptr ? S_OK : S_FALSE;
}

HRESULT answerText(const std::wstring& text, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = toBstr(text);
  // An empty text still allocates a zero-length BSTR, so null here can only mean that the
  // allocation failed.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Children a DOM shows: the document type declaration stays out of the tree here.
bool shown(xmlNodePtr node) {
  // Null counts as shown, which is what ends the loops in skipForward and skipBackward at the edge
  // of a child list.
  return node == nullptr || (node->type != XML_DTD_NODE && node->type != XML_XINCLUDE_START &&
                             node->type != XML_XINCLUDE_END);
}
xmlNodePtr skipForward(xmlNodePtr node) {
  while (!shown(node)) node = node->next;
  return node;
}
xmlNodePtr skipBackward(xmlNodePtr node) {
  while (!shown(node)) node = node->prev;
  return node;
}

// Climbs the parent links from node, so the cost is its depth. insertBefore uses it to refuse a
// move that would put a node beneath itself.
bool isAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (xmlNodePtr n = node; n != nullptr; n = n->parent) {
    if (n == candidate) return true;
  }
  return false;
}

// The root need not be the first child: comments, processing instructions or a document type may
// come before it. Gives null when the document has no element.
xmlNodePtr documentElementOf(xmlDocPtr doc) {
  for (xmlNodePtr n = doc->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) return n;
  }
  return nullptr;
}

// Links by hand: libxml2's own insertions merge adjacent text nodes and free the inserted one,
// which would leave its object pointing at freed memory.
void linkBefore(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before) {
  // The node must already be detached, since its old neighbours are not updated here. With
  // children A and B and before = B, a new N gets prev A and next B, and both neighbours then
  // point at N.
  node->parent = parent;
  node->next = before;
  // A null before appends. An empty parent has no last child, so the node becomes both first and
  // last.
  if (before == nullptr) {
    node->prev = parent->last;
    if (parent->last != nullptr) parent->last->next = node;
    parent->last = node;
    if (parent->children == nullptr) parent->children = node;
  } else {
    node->prev = before->prev;
    if (before->prev != nullptr) before->prev->next = node;
    before->prev = node;
    // Inserting in front of the first child also has to move the parent's head pointer.
    if (parent->children == before) parent->children = node;
  }
}

// The node stays allocated with no parent, so a caller must either link it again or give it to the
// document with adopt.
void detach(xmlNodePtr node) {
  xmlUnlinkNode(node);
}

// An attribute's value lives in child text nodes, which may have objects of their own: they leave
// the tree for the document to free instead of being freed under those objects.
void setValue(xmlNodePtr node, const xmlChar* content, DocumentObject* owner) {
  if (node->type != XML_ATTRIBUTE_NODE) {
    // For text, comments, CDATA and processing instructions libxml2 copies the string as it is, so
    // markup characters need no escaping.
    xmlNodeSetContent(node, content);
    return;
  }
  while (node->children != nullptr) {
    xmlNodePtr child = node->children;
    detach(child);
    owner->adopt(child);
  }
  // An empty value leaves the attribute without children, which reads back as an empty string.
  if (content != nullptr && content[0] != 0) linkBefore(node, xmlNewDocText(node->doc, content), nullptr);
}

// Strings are taken directly, with a null BSTR counting as empty; other types go through COM's
// conversion, so a VT_I4 of 42 becomes "42". The text is untouched when the conversion fails, as
// it does for VT_NULL.
HRESULT variantToText(const VARIANT& value, std::string& text) {
  if (value.vt == VT_BSTR) {
    text = toUtf8(value.bstrVal);
    return S_OK;
  }
  VARIANT converted;
  VariantInit(&converted);
  HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  text = toUtf8(converted.bstrVal);
  // The conversion allocated its own BSTR, which is freed here; the caller's variant is left
  // alone.
  VariantClear(&converted);
  return S_OK;
}

// Tests for the four XML space characters. Null and empty text count as white, while a no-break
// space does not, since its UTF-8 bytes match none of them.
bool isWhite(const xmlChar* text) {
  for (; text != nullptr && *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

} // namespace

// Attributes, documents, fragments and document types are not child kinds, so insertBefore refuses
// them.
bool isChildKind(xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return true;
    default:
      return false;
  }
}

// The reference on the owner keeps the document alive as long as any of its node objects. The
// document object itself has a null owner, since a reference to itself could never drop to zero.
NodeCore::NodeCore(xmlNodePtr node, DocumentObject* owner) : node_(node), owner_(owner) {
  if (owner_ != nullptr) owner_->AddRef();
  // Registers the object with its node, so the next wrapNode call for this node returns this same
  // object.
  if (node_ != nullptr) node_->_private = this;
}

NodeCore::~NodeCore() {
  // Only the object's own registration is cleared; the node itself stays where it is, and a later
  // wrapNode can build a new object for it.
  if (node_ != nullptr && node_->_private == this) node_->_private = nullptr;
  // Comes last because it may drop the final reference to the document, after which node_ can no
  // longer be touched.
  if (owner_ != nullptr) owner_->Release();
}

ULONG NodeCore::release() {
  // The count is kept in a local because the member is gone once the object deletes itself.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT NodeCore::queryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // These three interfaces give the same pointer, which keeps COM's rule that IUnknown identifies
  // the object.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode) {
    *ppv = asNode();
  } else if (riid == IID_WinsimNodeCore) {
    *ppv = this;
  } else if (!queryExtra(riid, ppv)) {
    return E_NOINTERFACE;
  }
  // The one place a reference is added: the queryExtra overrides only store the pointer, so they
  // must not count as well.
  addRef();
  return S_OK;
}

// Gives a borrowed pointer that is valid only while the caller holds its own reference. Null, or
// an object that does not know the private identifier, gives null, which is how objects of other
// implementations are turned away.
NodeCore* coreOf(IUnknown* unknown) {
  if (unknown == nullptr) return nullptr;
  void* core = nullptr;
  if (FAILED(unknown->QueryInterface(IID_WinsimNodeCore, &core)) || core == nullptr) return nullptr;
  // The cast is right only because queryInterface stores a NodeCore pointer for this identifier,
  // not an interface pointer.
  NodeCore* result = static_cast<NodeCore*>(core);
  result->release(); // the caller's reference keeps it
  return result;
}

namespace {

// Shared editing methods for text, CDATA and comments. Offsets and lengths count UTF-16 units
// while libxml2 stores UTF-8, so the edits at an offset convert the content, change it and write
// it back whole.
template <typename Iface>
class CharacterDataObject : public NodeImpl<Iface> {
public:
  using NodeImpl<Iface>::NodeImpl;
  bool queryExtra(REFIID riid, void** ppv) override {
    if (riid == IID_IXMLDOMCharacterData || riid == __uuidof(Iface) ||
        (riid == IID_IXMLDOMText && this->node()->type == XML_CDATA_SECTION_NODE)) {
      *ppv = static_cast<Iface*>(this);
      return true;
    }
    return false;
  }
  STDMETHODIMP get_data(BSTR* data) override { return this->getText(data); }
  STDMETHODIMP put_data(BSTR data) override {
    // The temporary string lives until the call returns, and libxml2 keeps its own copy.
    xmlNodeSetContent(this->node(), reinterpret_cast<const xmlChar*>(toUtf8(data).c_str()));
    return S_OK;
  }
  STDMETHODIMP get_length(LONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    *length = static_cast<LONG>(toWide(this->node()->content).size());
    return S_OK;
  }
  STDMETHODIMP substringData(LONG offset, LONG count, BSTR* data) override {
    if (data == nullptr) return E_INVALIDARG;
    *data = nullptr;
    std::wstring text = toWide(this->node()->content);
    // An offset equal to the length is allowed and gives an empty string; a larger one would make
    // substr throw. A count running past the end is cut, so offset 3 and count 10 of "hello" give
    // "lo".
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) > text.size()) return E_INVALIDARG;
    return answerText(text.substr(static_cast<size_t>(offset), static_cast<size_t>(count)), data);
  }
  STDMETHODIMP appendData(BSTR data) override {
    std::string extra = toUtf8(data);
    // The length is in UTF-8 bytes, not in characters of the BSTR.
    xmlNodeAddContentLen(this->node(), reinterpret_cast<const xmlChar*>(extra.data()), static_cast<int>(extra.size()));
    return S_OK;
  }
  STDMETHODIMP insertData(LONG offset, BSTR data) override { return replaceData(offset, 0, data); }
  STDMETHODIMP deleteData(LONG offset, LONG count) override { return replaceData(offset, count, nullptr); }
  // Insertion and deletion both come through here: insertData passes a count of 0, and deleteData
  // passes null data. On "hello", offset 1, count 3 and data "ipp" give "hippo".
  STDMETHODIMP replaceData(LONG offset, LONG count, BSTR data) override {
    std::wstring text = toWide(this->node()->content);
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) > text.size()) return E_INVALIDARG;
    // Built from the BSTR's own length, so embedded nulls do not end the inserted text early.
    std::wstring inserted = data != nullptr ? std::wstring(data, SysStringLen(data)) : std::wstring();
    text.replace(static_cast<size_t>(offset), static_cast<size_t>(count), inserted);
    xmlNodeSetContent(this->node(), reinterpret_cast<const xmlChar*>(utf16ToUtf8(text).c_str()));
    return S_OK;
  }
};

// One class serves text and CDATA nodes, because IXMLDOMCDATASection extends IXMLDOMText, which
// extends IXMLDOMCharacterData. The single pointer is therefore valid for all three.
class TextObject : public CharacterDataObject<IXMLDOMCDATASection> {
public:
  using CharacterDataObject::CharacterDataObject;
  bool queryExtra(REFIID riid, void** ppv) override {
    // A plain text node refuses the CDATA interface, so a client can tell the two kinds apart by
    // asking for it.
    if (riid == IID_IXMLDOMCharacterData || riid == IID_IXMLDOMText ||
        (riid == IID_IXMLDOMCDATASection && node()->type == XML_CDATA_SECTION_NODE)) {
      *ppv = static_cast<IXMLDOMCDATASection*>(this);
      return true;
    }
    return false;
  }
  STDMETHODIMP splitText(LONG offset, IXMLDOMText** right) override {
    if (right != nullptr) *right = nullptr;
    return E_NOTIMPL;
  }
};

class CommentObject : public CharacterDataObject<IXMLDOMComment> {
public:
  using CharacterDataObject::CharacterDataObject;
};

class ProcessingInstructionObject : public NodeImpl<IXMLDOMProcessingInstruction> {
public:
  using NodeImpl::NodeImpl;
  bool queryExtra(REFIID riid, void** ppv) override {
    if (riid != IID_IXMLDOMProcessingInstruction) return false;
    *ppv = static_cast<IXMLDOMProcessingInstruction*>(this);
    return true;
  }
  // libxml2 keeps the target of a processing instruction in the node's name and the rest in its
  // content.
  STDMETHODIMP get_target(BSTR* name) override { return answerText(toWide(node()->name), name); }
  STDMETHODIMP get_data(BSTR* value) override { return getText(value); }
  STDMETHODIMP put_data(BSTR value) override {
    xmlNodeSetContent(node(), reinterpret_cast<const xmlChar*>(toUtf8(value).c_str()));
    return S_OK;
  }
};

// Stands for node types without a class of their own, such as entity references; it offers only
// the IXMLDOMNode operations.
class PlainNodeObject : public NodeImpl<IXMLDOMNode> {
public:
  using NodeImpl::NodeImpl;
};

class AttributeObject : public NodeImpl<IXMLDOMAttribute> {
public:
  using NodeImpl::NodeImpl;
  bool queryExtra(REFIID riid, void** ppv) override {
    if (riid != IID_IXMLDOMAttribute) return false;
    *ppv = static_cast<IXMLDOMAttribute*>(this);
    return true;
  }
  STDMETHODIMP get_name(BSTR* name) override { return getNodeName(name); }
  STDMETHODIMP get_value(VARIANT* value) override { return getNodeValue(value); }
  STDMETHODIMP put_value(VARIANT value) override { return putNodeValue(value); }
};

// Compares against the qualified name, so "x:id" finds the attribute id with prefix x, while "id"
// finds only one without a namespace. The result points into the tree and is not a copy.
xmlAttrPtr findAttribute(xmlNodePtr element, const std::string& name) {
  for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
    // Also finds a colon name that setAttribute created, since xmlNewProp stores it whole with no
    // namespace.
    if (name == reinterpret_cast<const char*>(a->name) && a->ns == nullptr) return a;
    if (a->ns != nullptr && a->ns->prefix != nullptr &&
        name == std::string(reinterpret_cast<const char*>(a->ns->prefix)) + ":" +
                    reinterpret_cast<const char*>(a->name)) {
      return a;
    }
  }
  return nullptr;
}

class ElementObject : public NodeImpl<IXMLDOMElement> {
public:
  using NodeImpl::NodeImpl;
  bool queryExtra(REFIID riid, void** ppv) override {
    if (riid != IID_IXMLDOMElement) return false;
    *ppv = static_cast<IXMLDOMElement*>(this);
    return true;
  }
  STDMETHODIMP get_tagName(BSTR* name) override { return getNodeName(name); }
  STDMETHODIMP getAttribute(BSTR name, VARIANT* value) override {
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    // Treats the variant as uninitialised output: anything it held is overwritten, not released.
    VariantInit(value);
    xmlAttrPtr a = findAttribute(node(), toUtf8(name));
    // A missing attribute gives VT_NULL with S_FALSE, whereas a present but empty one gives an
    // empty string with S_OK.
    if (a == nullptr) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    value->vt = VT_BSTR;
    value->bstrVal = toBstr(takeContent(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a))));
    return S_OK;
  }
  STDMETHODIMP setAttribute(BSTR name, VARIANT value) override {
    if (name == nullptr) return E_INVALIDARG;
    std::string key = toUtf8(name);
    // The name is checked before anything changes. Zero means valid, and the second argument of 0
    // allows no surrounding blanks.
    if (xmlValidateName(reinterpret_cast<const xmlChar*>(key.c_str()), 0) != 0) return E_FAIL;
    std::string text;
    HRESULT hr = variantToText(value, text);
    if (FAILED(hr)) return hr;
    xmlAttrPtr existing = findAttribute(node(), key);
    const xmlChar* content = reinterpret_cast<const xmlChar*>(text.c_str());
    if (existing != nullptr) {
      // In place, so the attribute keeps its position and its object.
      setValue(reinterpret_cast<xmlNodePtr>(existing), content, document());
    } else {
      xmlNewProp(node(), reinterpret_cast<const xmlChar*>(key.c_str()), content);
    }
    return S_OK;
  }
  STDMETHODIMP removeAttribute(BSTR name) override {
    if (name == nullptr) return E_INVALIDARG;
    xmlAttrPtr a = findAttribute(node(), toUtf8(name));
    if (a == nullptr) return S_FALSE;
    detach(reinterpret_cast<xmlNodePtr>(a));
    // An object may still refer to the attribute, so the document takes it over instead of it
    // being freed.
    document()->adopt(reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  }
  STDMETHODIMP getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) override {
    if (name == nullptr || attribute == nullptr) return E_INVALIDARG;
    *attribute = nullptr;
    xmlAttrPtr a = findAttribute(node(), toUtf8(name));
    if (a == nullptr) return S_FALSE;
    IXMLDOMNode* n = wrapNode(reinterpret_cast<xmlNodePtr>(a));
    HRESULT hr = n->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(attribute));
    // QueryInterface took its own reference for the caller, so the one from wrapNode is given back
    // whether or not it succeeded.
    n->Release();
    return hr;
  }
  STDMETHODIMP setAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP removeAttributeNode(IXMLDOMAttribute*, IXMLDOMAttribute** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override {
    if (tagName == nullptr || list == nullptr) return E_INVALIDARG;
    // The name becomes a descendant query, so "item" turns into ".//item" and "*" finds every
    // element below this one, without the element itself.
    std::wstring query = L".//" + std::wstring(tagName, SysStringLen(tagName));
    // A real BSTR is needed, since selectNodes passes it to toUtf8, which reads the length prefix.
    // It is only borrowed by the call and freed afterwards.
    BSTR q = toBstr(query);
    HRESULT hr = selectNodes(q, list);
    SysFreeString(q);
    return hr;
  }
  STDMETHODIMP normalize() override { return S_OK; }
};

} // namespace

// Gives the caller one counted reference. Reusing the registered object keeps identity stable, so
// two routes to the same node yield equal pointers, which replaceChild relies on. The node must
// not be null.
IXMLDOMNode* wrapNode(xmlNodePtr node) {
  if (node->type == XML_DOCUMENT_NODE) {
    // _private holds a NodeCore pointer, so the cast goes through NodeCore first; going straight
    // from void to DocumentObject could give a wrong address if the bases are laid out
    // differently.
    auto* doc = static_cast<DocumentObject*>(static_cast<NodeCore*>(node->_private));
    doc->AddRef();
    return doc;
  }
  if (node->_private != nullptr) {
    NodeCore* core = static_cast<NodeCore*>(node->_private);
    core->addRef();
    return core->asNode();
  }
  // The document's own object must already be registered, because the new object takes its owner
  // from there.
  auto* owner = static_cast<DocumentObject*>(static_cast<NodeCore*>(node->doc->_private));
  NodeCore* core;
  switch (node->type) {
    case XML_ELEMENT_NODE:
      core = new ElementObject(node, owner);
      break;
    case XML_ATTRIBUTE_NODE:
      core = new AttributeObject(node, owner);
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      core = new TextObject(node, owner);
      break;
    case XML_COMMENT_NODE:
      core = new CommentObject(node, owner);
      break;
    case XML_PI_NODE:
      core = new ProcessingInstructionObject(node, owner);
      break;
    default:
      core = new PlainNodeObject(node, owner);
      break;
  }
  core->addRef();
  return core->asNode();
}

// Unnamed kinds answer the DOM's fixed names; the others use libxml2's name, with the prefix put
// back for elements and attributes. An element item with prefix x gives "x:item".
HRESULT NodeCore::getNodeName(BSTR* name) {
  if (name == nullptr) return E_INVALIDARG;
  const wchar_t* fixed = nullptr;
  switch (node_->type) {
    case XML_TEXT_NODE:
      fixed = L"#text";
      break;
    case XML_CDATA_SECTION_NODE:
      fixed = L"#cdata-section";
      break;
    case XML_COMMENT_NODE:
      fixed = L"#comment";
      break;
    case XML_DOCUMENT_NODE:
      fixed = L"#document";
      break;
    case XML_DOCUMENT_FRAG_NODE:
      fixed = L"#document-fragment";
      break;
    default:
      break;
  }
  if (fixed != nullptr) return answerText(fixed, name);
  std::wstring qualified = toWide(node_->name);
  // The type is tested before ns is read, because a document node is really an xmlDoc, whose
  // fields differ after the common part.
  if ((node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns != nullptr &&
      node_->ns->prefix != nullptr) {
    qualified = toWide(node_->ns->prefix) + L":" + qualified;
  }
  return answerText(qualified, name);
}

// Elements, documents and other kinds without a value give VT_NULL and S_FALSE. Where there is a
// value, the caller owns the BSTR in the variant.
HRESULT NodeCore::getNodeValue(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  VariantInit(value);
  switch (node_->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      value->vt = VT_BSTR;
      value->bstrVal = toBstr(takeContent(xmlNodeGetContent(node_)));
      return S_OK;
    default:
      value->vt = VT_NULL;
      return S_FALSE;
  }
}

HRESULT NodeCore::putNodeValue(VARIANT value) {
  switch (node_->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    // The conversion runs first, so a value that cannot become text leaves the node as it was.
    case XML_PI_NODE: {
      std::string text;
      HRESULT hr = variantToText(value, text);
      if (FAILED(hr)) return hr;
      setValue(node_, reinterpret_cast<const xmlChar*>(text.c_str()), owner_);
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

// Node types without a case answer NODE_INVALID, still with S_OK.
HRESULT NodeCore::getNodeType(DOMNodeType* type) {
  if (type == nullptr) return E_INVALIDARG;
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      *type = NODE_ELEMENT;
      break;
    case XML_ATTRIBUTE_NODE:
      *type = NODE_ATTRIBUTE;
      break;
    case XML_TEXT_NODE:
      *type = NODE_TEXT;
      break;
    case XML_CDATA_SECTION_NODE:
      *type = NODE_CDATA_SECTION;
      break;
    case XML_ENTITY_REF_NODE:
      *type = NODE_ENTITY_REFERENCE;
      break;
    case XML_PI_NODE:
      *type = NODE_PROCESSING_INSTRUCTION;
      break;
    case XML_COMMENT_NODE:
      *type = NODE_COMMENT;
      break;
    case XML_DOCUMENT_NODE:
      *type = NODE_DOCUMENT;
      break;
    case XML_DOCUMENT_FRAG_NODE:
      *type = NODE_DOCUMENT_FRAGMENT;
      break;
    default:
      *type = NODE_INVALID;
      break;
  }
  return S_OK;
}

HRESULT NodeCore::getParentNode(IXMLDOMNode** parent) {
  // An attribute has no parent in the DOM: it belongs to its element's map.
  return answerNode(node_->type == XML_ATTRIBUTE_NODE ? nullptr : node_->parent, parent);
}

HRESULT NodeCore::getChildNodes(IXMLDOMNodeList** list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = newChildList(this);
  return S_OK;
}

HRESULT NodeCore::getFirstChild(IXMLDOMNode** child) {
  // Skips a document type in front, so a document's first child is the first node the DOM shows.
  return answerNode(skipForward(node_->children), child);
}
HRESULT NodeCore::getLastChild(IXMLDOMNode** child) {
  return answerNode(skipBackward(node_->last), child);
}
HRESULT NodeCore::getPreviousSibling(IXMLDOMNode** sibling) {
  // libxml2 chains attributes through the same prev and next links, so without this test an
  // attribute would report its neighbours as siblings.
  return answerNode(node_->type == XML_ATTRIBUTE_NODE ? nullptr : skipBackward(node_->prev), sibling);
}
HRESULT NodeCore::getNextSibling(IXMLDOMNode** sibling) {
  return answerNode(node_->type == XML_ATTRIBUTE_NODE ? nullptr : skipForward(node_->next), sibling);
}

HRESULT NodeCore::getAttributes(IXMLDOMNamedNodeMap** map) {
  if (map == nullptr) return E_INVALIDARG;
  *map = nullptr;
  // Only elements have an attribute map; other kinds get null and S_FALSE.
  if (node_->type != XML_ELEMENT_NODE) return S_FALSE;
  *map = newAttributeMap(this);
  return S_OK;
}

// Moves a node under this one, in front of refChild or at the end. All checks come before the
// first change, so a refused call leaves the tree as it was. An empty, null or null-pointer
// refChild means append.
HRESULT NodeCore::insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) {
  if (outNewChild != nullptr) *outNewChild = nullptr;
  NodeCore* added = coreOf(newChild);
  if (added == nullptr) return E_INVALIDARG;
  xmlNodePtr before = nullptr;
  if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
    NodeCore* ref = coreOf(refChild.vt == VT_UNKNOWN ? refChild.punkVal : refChild.pdispVal);
    if (ref != nullptr) {
      before = ref->node();
      // The parent test alone is not enough, since an attribute's parent is also its element
      // although it is not in the child list.
      if (before->parent != node_ || before->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    } else if ((refChild.vt == VT_UNKNOWN ? static_cast<IUnknown*>(refChild.punkVal) : refChild.pdispVal) != nullptr) {
      return E_INVALIDARG;
    }
  } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
    return E_INVALIDARG;
  }
  xmlNodePtr node = added->node();
  // Nodes of another document, or of a tree this document's load replaced, are not taken.
  if (node->doc != node_->doc && !(node_->type == XML_DOCUMENT_NODE && node->doc == reinterpret_cast<xmlDocPtr>(node_)))
    return E_INVALIDARG;
  if (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE && node_->type != XML_DOCUMENT_FRAG_NODE)
    return E_FAIL;
  // Without the ancestor test, appending an element to its own descendant would cut both off from
  // the document in a loop.
  if (!isChildKind(node) || isAncestorOrSelf(node, node_)) return E_FAIL;
  // A document may hold one element besides comments and processing instructions. The root itself
  // passes, so it can be moved among them.
  if (node_->type == XML_DOCUMENT_NODE) {
    if (node->type == XML_ELEMENT_NODE) {
      xmlNodePtr root = documentElementOf(reinterpret_cast<xmlDocPtr>(node_));
      if (root != nullptr && root != node) return E_FAIL;
    } else if (node->type != XML_PI_NODE && node->type != XML_COMMENT_NODE) {
      return E_FAIL;
    }
  }
  // Inserting a node before itself would use a position that detach is about to remove. With A, B,
  // C and B placed before B, the position becomes C and the order stays the same.
  if (before == node) before = node->next;
  // Only the document object has a null owner, so in that case this object is itself the document.
  DocumentObject* owner = document() != nullptr ? document() : static_cast<DocumentObject*>(this);
  detach(node);
  linkBefore(node_, node, before);
  // Tells the document that the node is part of a tree again, the counterpart of adopt.
  owner->linked(node);
  if (outNewChild != nullptr) {
    *outNewChild = newChild;
    newChild->AddRef();
  }
  return S_OK;
}

HRESULT NodeCore::appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) {
  VARIANT none;
  VariantInit(&none);
  // An empty variant is insertBefore's sign for the end of the child list.
  return insertBefore(newChild, none, outNewChild);
}

HRESULT NodeCore::removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) {
  if (oldChild != nullptr) *oldChild = nullptr;
  NodeCore* removed = coreOf(child);
  if (removed == nullptr) return E_INVALIDARG;
  xmlNodePtr node = removed->node();
  // Only direct children can be removed; attributes also have this parent, but go through
  // removeAttribute.
  if (node->parent != node_ || node->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
  DocumentObject* owner = document() != nullptr ? document() : static_cast<DocumentObject*>(this);
  detach(node);
  // With no parent left, nothing in the tree would free the node, so the document takes charge of
  // it even if the caller keeps no reference.
  owner->adopt(node);
  if (oldChild != nullptr) {
    *oldChild = child;
    child->AddRef();
  }
  return S_OK;
}

HRESULT NodeCore::replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) {
  if (outOldChild != nullptr) *outOldChild = nullptr;
  NodeCore* old = coreOf(oldChild);
  if (old == nullptr || old->node()->parent != node_) return E_INVALIDARG;
  // Handled apart, because inserting the node before itself and then removing it would lose it.
  if (newChild == oldChild) {
    if (outOldChild != nullptr) {
      *outOldChild = oldChild;
      oldChild->AddRef();
    }
    return S_OK;
  }
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_UNKNOWN;
  // The variant only borrows the pointer, so it must not be cleared.
  ref.punkVal = oldChild;
  // The new child goes in first because the old one marks the place, and a refused insertion then
  // leaves the old child where it was.
  HRESULT hr = insertBefore(newChild, ref, nullptr);
  if (FAILED(hr)) return hr;
  return removeChild(oldChild, outOldChild);
}

HRESULT NodeCore::hasChildNodes(VARIANT_BOOL* has) {
  if (has == nullptr) return E_INVALIDARG;
  // Uses the same skipping as getFirstChild, so a document type alone does not count as a child.
  bool any = skipForward(node_->children) != nullptr;
  *has = any ? VARIANT_TRUE : VARIANT_FALSE;
  return any ? S_OK : S_FALSE;
}

HRESULT NodeCore::getOwnerDocument(IXMLDOMDocument** document) {
  if (document == nullptr) return E_INVALIDARG;
  *document = nullptr;
  // The document has no owner document, so it answers null and S_FALSE.
  if (owner_ == nullptr) return S_FALSE;
  *document = owner_;
  owner_->AddRef();
  return S_OK;
}

HRESULT NodeCore::cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) {
  if (clone == nullptr) return E_INVALIDARG;
  *clone = nullptr;
  if (owner_ == nullptr) return E_NOTIMPL;
  // For libxml2, 1 copies the whole subtree and 2 copies the node with its attributes and
  // namespaces but without children.
  xmlNodePtr copy = xmlDocCopyNode(node_, node_->doc, deep != VARIANT_FALSE ? 1 : 2);
  if (copy == nullptr) return E_OUTOFMEMORY;
  // The copy has no parent, so the document must take it over before it is handed out.
  owner_->adopt(copy);
  *clone = wrapNode(copy);
  return S_OK;
}

// Kinds without a case give an empty string with S_OK; a null argument is caught by answerText.
HRESULT NodeCore::getNodeTypeString(BSTR* text) {
  const wchar_t* name = L"";
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      name = L"element";
      break;
    case XML_ATTRIBUTE_NODE:
      name = L"attribute";
      break;
    case XML_TEXT_NODE:
      name = L"text";
      break;
    case XML_CDATA_SECTION_NODE:
      name = L"cdatasection";
      break;
    case XML_ENTITY_REF_NODE:
      name = L"entityreference";
      break;
    case XML_PI_NODE:
      name = L"processinginstruction";
      break;
    case XML_COMMENT_NODE:
      name = L"comment";
      break;
    case XML_DOCUMENT_NODE:
      name = L"document";
      break;
    case XML_DOCUMENT_FRAG_NODE:
      name = L"documentfragment";
      break;
    default:
      break;
  }
  return answerText(name, text);
}

HRESULT NodeCore::getText(BSTR* text) {
  // libxml2 joins the text of all descendants, so <a>x<b>y</b></a> gives "xy".
  return answerText(takeContent(xmlNodeGetContent(node_)), text);
}

// On an element or fragment, replaces all children with one text node; on attributes and leaf
// nodes, replaces the value. The text is stored literally, so "<b>" stays three characters and
// creates no element.
HRESULT NodeCore::putText(BSTR text) {
  std::string content = toUtf8(text);
  switch (node_->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
      // The old children may have objects: they leave the tree instead of being freed.
      while (node_->children != nullptr) {
        xmlNodePtr child = node_->children;
        detach(child);
        owner_->adopt(child);
      }
      // Empty text leaves no child at all, so hasChildNodes then answers false.
      if (!content.empty()) {
        xmlNodePtr added = xmlNewDocText(node_->doc, reinterpret_cast<const xmlChar*>(content.c_str()));
        linkBefore(node_, added, nullptr);
      }
      return S_OK;
    }
    case XML_DOCUMENT_NODE:
      // Refused before any use of owner_, which is null on the document object.
      return E_FAIL;
    default:
      setValue(node_, reinterpret_cast<const xmlChar*>(content.c_str()), owner_);
      return S_OK;
  }
}

HRESULT NodeCore::getXml(BSTR* xml) {
  return answerText(serializeNode(node_), xml);
}

namespace {

// Evaluates an XPath expression from a node; false when the expression is not valid.
bool evaluate(xmlNodePtr context, BSTR query, std::vector<xmlNodePtr>& found) {
  std::string expression = toUtf8(query);
  // A document node is the xmlDoc itself, so it is cast rather than followed through its doc
  // field.
  xmlDocPtr doc = context->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(context) : context->doc;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (ctx == nullptr) return false;
  xmlXPathObjectPtr result = xmlXPathNodeEval(context, reinterpret_cast<const xmlChar*>(expression.c_str()), ctx);
  // Only node sets are accepted: an expression such as count(a) is valid XPath but gives a number,
  // and so fails here.
  bool ok = result != nullptr && result->type == XPATH_NODESET;
  if (ok && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      // A namespace match is an xmlNs, not a real tree node, and must not reach wrapNode; only its
      // type field can be read this way.
      if (n->type != XML_NAMESPACE_DECL && shown(n)) found.push_back(n);
    }
  }
  // Frees the set but not the tree nodes in it, so the pointers copied into found stay usable.
  if (result != nullptr) xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  return ok;
}

// libxml2 reports an invalid expression on its generic error channel; the DOM answers it instead.
void quietXPathError(void*, const char*, ...) {}

} // namespace

// An invalid expression gives E_FAIL, while a valid one without matches gives an empty list and
// S_OK.
HRESULT NodeCore::selectNodes(BSTR query, IXMLDOMNodeList** list) {
  if (query == nullptr || list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  std::vector<xmlNodePtr> found;
  // The handler is state shared with other users of libxml2, so it is saved and put back before
  // any return that follows the evaluation.
  xmlGenericErrorFunc previous = xmlGenericError;
  void* previousContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, quietXPathError);
  bool ok = evaluate(node_, query, found);
  xmlSetGenericErrorFunc(previousContext, previous);
  if (!ok) return E_FAIL;
  DocumentObject* owner = owner_ != nullptr ? owner_ : static_cast<DocumentObject*>(this);
  *list = newFixedList(owner, std::move(found));
  return S_OK;
}

// Evaluates the whole expression and takes the first match. No match gives null and S_FALSE,
// unlike an invalid expression, which gives E_FAIL.
HRESULT NodeCore::selectSingleNode(BSTR query, IXMLDOMNode** node) {
  if (query == nullptr || node == nullptr) return E_INVALIDARG;
  *node = nullptr;
  std::vector<xmlNodePtr> found;
  xmlGenericErrorFunc previous = xmlGenericError;
  void* previousContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, quietXPathError);
  bool ok = evaluate(node_, query, found);
  xmlSetGenericErrorFunc(previousContext, previous);
  if (!ok) return E_FAIL;
  return answerNode(found.empty() ? nullptr : found.front(), node);
}

// Without a namespace the answer is an empty string and S_OK, not null.
HRESULT NodeCore::getNamespaceURI(BSTR* uri) {
  if (uri == nullptr) return E_INVALIDARG;
  bool named = (node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns != nullptr;
  return answerText(named ? toWide(node_->ns->href) : std::wstring(), uri);
}

HRESULT NodeCore::getPrefix(BSTR* prefix) {
  if (prefix == nullptr) return E_INVALIDARG;
  bool named = (node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) && node_->ns != nullptr;
  // A default namespace has a null prefix, which toWide turns into an empty string.
  return answerText(named ? toWide(node_->ns->prefix) : std::wstring(), prefix);
}

// The name without its prefix, "item" for x:item; a processing instruction gives its target. Other
// kinds give null and S_FALSE.
HRESULT NodeCore::getBaseName(BSTR* name) {
  if (name == nullptr) return E_INVALIDARG;
  if (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE && node_->type != XML_PI_NODE) {
    *name = nullptr;
    return S_FALSE;
  }
  return answerText(toWide(node_->name), name);
}

// Whitespace-only text between markup is not kept unless the document asks to preserve it; the
// node before it (or the parent, for leading whitespace) remembers it was there.
void DocumentObject::dropWhitespaceText(xmlNodePtr parent) {
  // Frees text nodes directly instead of adopting them, so it must run before any of them has an
  // object. In <a> <b/> <c/></a>, the first space is recorded in spaceInside_ for a, and the
  // second in spaceAfter_ for b.
  xmlNodePtr child = parent->children;
  while (child != nullptr) {
    // Saved first, because the child may be freed before the loop moves on.
    xmlNodePtr next = child->next;
    // A value of 1 means xml:space="preserve" applies at this node, and its whitespace then stays
    // in the tree.
    if (child->type == XML_TEXT_NODE && isWhite(child->content) && xmlNodeGetSpacePreserve(child) != 1) {
      if (child->prev != nullptr) {
        spaceAfter_.insert(child->prev);
      } else if (parent->type == XML_ELEMENT_NODE) {
        spaceInside_.insert(parent);
      }
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      dropWhitespaceText(child);
    }
    child = next;
  }
}

} // namespace winsim::msxml

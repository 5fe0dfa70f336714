// The XML DOM's node lists, attribute maps and parse error objects.
#include "com/msxml/dom.h"

namespace winsim::msxml {

namespace {

// Presents libxml2 children, attributes, selected nodes and the last parse failure as XML DOM COM
// objects, made by the factory functions at the end. WalkedCollection builds nextNode on the
// derived class's get_item, so a collection supplies only indexing and length for the walk to
// work. ChildList and AttributeMap read the tree at each call, while FixedList keeps the nodes it
// was given; each holds a reference on its node or document. Past the end, get_item answers
// S_FALSE with a null item.
bool listed(xmlNodePtr node) {
  // These nodes sit in libxml2's sibling chain but are hidden from callers. Indexing and counting
  // both go through this test, so that positions and length agree.
  return node->type != XML_DTD_NODE && node->type != XML_XINCLUDE_START && node->type != XML_XINCLUDE_END;
}

// The walk every node collection offers on top of its get_item: nextNode from a cursor that reset
// puts back to the start.
template <class Interface>
class WalkedCollection : public DispatchImpl<Interface> {
public:
  STDMETHODIMP nextNode(IXMLDOMNode** item) override {
    HRESULT hr = this->get_item(cursor_, item);
    // Only a delivered node moves the cursor. At the end repeated calls keep answering S_FALSE,
    // and a child appended later to a live list is still picked up.
    if (hr == S_OK) ++cursor_;
    return hr;
  }
  STDMETHODIMP reset() override {
    cursor_ = 0;
    return S_OK;
  }
  STDMETHODIMP get__newEnum(IUnknown** unknown) override {
    if (unknown != nullptr) *unknown = nullptr;
    // There is no enumerator, so callers must walk with nextNode or by index.
    return E_NOTIMPL;
  }

private:
  LONG cursor_ = 0;
};

// The children of a node as they are at each call: the list follows later changes of the tree.
class ChildList : public WalkedCollection<IXMLDOMNodeList> {
public:
  // The reference keeps the NodeCore, and so the pointer read through node(), available for as
  // long as the list exists.
  explicit ChildList(NodeCore* parent) : parent_(parent) { parent_->addRef(); }
  ~ChildList() override { parent_->release(); }

  STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override {
    if (item == nullptr) return E_INVALIDARG;
    *item = nullptr;
    if (index < 0) return S_FALSE;
    xmlNodePtr n = first();
    // Counts listed siblings from the start on each call: with children DTD, comment, root, index
    // 0 is the comment, 1 the root and 2 gives S_FALSE. Walking a long list therefore takes
    // quadratic time.
    for (LONG i = 0; n != nullptr && i < index; ++i) n = following(n);
    if (n == nullptr) return S_FALSE;
    *item = wrapNode(n);
    return S_OK;
  }
  STDMETHODIMP get_length(LONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    LONG count = 0;
    for (xmlNodePtr n = first(); n != nullptr; n = following(n)) ++count;
    *length = count;
    return S_OK;
  }

private:
  xmlNodePtr first() const {
    xmlNodePtr n = parent_->node()->children;
    while (n != nullptr && !listed(n)) n = n->next;
    return n;
  }
  static xmlNodePtr following(xmlNodePtr n) {
    n = n->next;
    while (n != nullptr && !listed(n)) n = n->next;
    return n;
  }

  NodeCore* parent_;
};

// A selection: the nodes found when it was made.
class FixedList : public WalkedCollection<IXMLDOMNodeList> {
public:
  // The vector holds raw libxml2 pointers without references of their own; the reference on the
  // owning document stands in for them.
  FixedList(DocumentObject* owner, std::vector<xmlNodePtr> nodes) : owner_(owner), nodes_(std::move(nodes)) {
    owner_->AddRef();
  }
  ~FixedList() override { owner_->Release(); }

  STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override {
    if (item == nullptr) return E_INVALIDARG;
    *item = nullptr;
    // The negative test must come first, as the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    *item = wrapNode(nodes_[static_cast<size_t>(index)]);
    return S_OK;
  }
  STDMETHODIMP get_length(LONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }

private:
  DocumentObject* owner_;
  std::vector<xmlNodePtr> nodes_;
};

// The attributes of one element, read live and not changeable through this object. The node must
// be an element, because libxml2 gives the properties field to that node type only.
class AttributeMap : public WalkedCollection<IXMLDOMNamedNodeMap> {
public:
  explicit AttributeMap(NodeCore* element) : element_(element) { element_->addRef(); }
  ~AttributeMap() override { element_->release(); }

  STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (name == nullptr || item == nullptr) return E_INVALIDARG;
    *item = nullptr;
    std::string key = toUtf8(name);
    for (xmlAttrPtr a = element_->node()->properties; a != nullptr; a = a->next) {
      // The match is exact, with case and prefix: an attribute xlink:href is found as "xlink:href"
      // but not as "href".
      if (qualifiedName(a) == key) {
        *item = wrapNode(reinterpret_cast<xmlNodePtr>(a));
        return S_OK;
      }
    }
    return S_FALSE;
  }
  STDMETHODIMP setNamedItem(IXMLDOMNode*, IXMLDOMNode** item) override {
    if (item != nullptr) *item = nullptr;
    // Changing the map is not supported. The output is still cleared, so a caller that ignores the
    // result does not use a stray pointer.
    return E_NOTIMPL;
  }
  STDMETHODIMP removeNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (item != nullptr) *item = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override {
    if (item == nullptr) return E_INVALIDARG;
    *item = nullptr;
    if (index < 0) return S_FALSE;
    // Namespace declarations do not appear, since libxml2 keeps them in nsDef and not among the
    // properties.
    xmlAttrPtr a = element_->node()->properties;
    for (LONG i = 0; a != nullptr && i < index; ++i) a = a->next;
    if (a == nullptr) return S_FALSE;
    *item = wrapNode(reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  }
  STDMETHODIMP get_length(LONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    LONG count = 0;
    for (xmlAttrPtr a = element_->node()->properties; a != nullptr; a = a->next) ++count;
    *length = count;
    return S_OK;
  }
  STDMETHODIMP getQualifiedItem(BSTR, BSTR, IXMLDOMNode** item) override {
    if (item != nullptr) *item = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP removeQualifiedItem(BSTR, BSTR, IXMLDOMNode** item) override {
    if (item != nullptr) *item = nullptr;
    return E_NOTIMPL;
  }

private:
  static std::string qualifiedName(xmlAttrPtr a) {
    std::string name = reinterpret_cast<const char*>(a->name);
    // Puts the prefix back, which libxml2 stores apart from the local name: prefix "xml" and name
    // "lang" give "xml:lang".
    if (a->ns != nullptr && a->ns->prefix != nullptr) name = reinterpret_cast<const char*>(a->ns->prefix) + (":" + name);
    return name;
  }

  NodeCore* element_;
};

class ParseErrorObject : public DispatchImpl<IXMLDOMParseError> {
public:
  // Works on its own copy of the failure, so a later load does not alter an object already handed
  // out.
  explicit ParseErrorObject(const ParseFailure& failure) : failure_(failure) {}

  // Every property answers S_FALSE when the last load met no error.
  STDMETHODIMP get_errorCode(LONG* code) override { return number(failure_.errorCode, code); }
  STDMETHODIMP get_url(BSTR* url) override { return text(failure_.url, url); }
  STDMETHODIMP get_reason(BSTR* reason) override { return text(failure_.reason, reason); }
  STDMETHODIMP get_srcText(BSTR* source) override { return text(failure_.srcText, source); }
  STDMETHODIMP get_line(LONG* line) override { return number(failure_.line, line); }
  STDMETHODIMP get_linepos(LONG* position) override { return number(failure_.linepos, position); }
  STDMETHODIMP get_filepos(LONG* position) override { return number(failure_.filepos, position); }

private:
  HRESULT number(LONG value, LONG* out) const {
    if (out == nullptr) return E_INVALIDARG;
    *out = value;
    // The number is written in both cases; errorCode 0 only changes the result to S_FALSE.
    return failure_.errorCode != 0 ? S_OK : S_FALSE;
  }
  HRESULT text(const std::wstring& value, BSTR* out) const {
    if (out == nullptr) return E_INVALIDARG;
    // Without an error the string is null rather than empty, whatever the stored failure holds.
    if (failure_.errorCode == 0) {
      *out = nullptr;
      return S_FALSE;
    }
    *out = toBstr(value);
    return S_OK;
  }

  ParseFailure failure_;
};

} // namespace

IXMLDOMNodeList* newChildList(NodeCore* parent) {
  return new ChildList(parent);
}

IXMLDOMNodeList* newFixedList(DocumentObject* owner, std::vector<xmlNodePtr> nodes) {
  // The vector is moved through to the list, so the selection is not copied again.
  return new FixedList(owner, std::move(nodes));
}

IXMLDOMNamedNodeMap* newAttributeMap(NodeCore* element) {
  return new AttributeMap(element);
}

IXMLDOMParseError* newParseError(const ParseFailure& failure) {
  return new ParseErrorObject(failure);
}

} // namespace winsim::msxml

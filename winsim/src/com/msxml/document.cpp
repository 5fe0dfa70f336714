// The XML DOM document: creation of nodes, load and loadXML over libxml2 (no network, no DTD
// loading, no external entities), its properties and its parse error.
#include "com/msxml/dom.h"

#include <libxml/parser.h>

#include <cstring>
#include <mutex>

#include "core/text.h"

namespace winsim::msxml {

namespace {

// Gives a document node without children, so doc() points at a tree before the first load and
// after a failed one, and get_documentElement then finds no root and answers S_FALSE.
xmlDocPtr newEmptyTree() {
  return xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

// wrapNode hands over one reference and QueryInterface takes a second for the caller. Releasing
// the first leaves the caller with exactly one on success, and with none when the interface is
// refused.
template <typename Iface>
HRESULT answerAs(xmlNodePtr node, REFIID riid, Iface** out) {
  IXMLDOMNode* wrapped = wrapNode(node);
  HRESULT hr = wrapped->QueryInterface(riid, reinterpret_cast<void**>(out));
  wrapped->Release();
  return hr;
}

// xmlValidateName returns 0 for a valid name, and its second argument of 0 refuses surrounding
// blanks. "item" and "p:item" pass, while "1a", "a b" and the empty string do not.
bool validName(const std::string& name) {
  return !name.empty() && xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}

// One row of the table that describe searches by libxmlCode. Several libxml2 codes may share one
// MSXML code.
struct Reason {
  int libxmlCode;
  LONG code;
  // Null when the sentence has to name a tag or an entity; describe then builds it from the
  // strings in the libxml2 error.
  const wchar_t* text;
};

// MSXML's codes and reasons for the parse failures libxml2 tells apart.
const Reason reasons[] = {
    {XML_ERR_DOCUMENT_EMPTY, static_cast<LONG>(0xC00CE558), L"XML document must have a top level element."},
    {XML_ERR_DOCUMENT_END, static_cast<LONG>(0xC00CE556), L"Only one top level element is allowed in an XML document."},
    {XML_ERR_EXTRA_CONTENT, static_cast<LONG>(0xC00CE556), L"Only one top level element is allowed in an XML document."},
    {XML_ERR_TAG_NAME_MISMATCH, static_cast<LONG>(0xC00CE56D), nullptr},
    {XML_ERR_TAG_NOT_FINISHED, static_cast<LONG>(0xC00CE55F), nullptr},
    {XML_ERR_ATTRIBUTE_WITHOUT_VALUE, static_cast<LONG>(0xC00CE501), L"Missing equals sign between attribute and attribute value."},
    {XML_ERR_ATTRIBUTE_NOT_STARTED, static_cast<LONG>(0xC00CE502), L"A string literal was expected, but no opening quote character was found."},
    {XML_ERR_NAME_REQUIRED, static_cast<LONG>(0xC00CE504), L"A name was started with an invalid character."},
    {XML_ERR_LT_IN_ATTRIBUTE, static_cast<LONG>(0xC00CE506), L"The character '<' cannot be used in an attribute value."},
    {XML_ERR_INVALID_CHAR, static_cast<LONG>(0xC00CE508), L"An invalid character was found in text content."},
    {XML_ERR_GT_REQUIRED, static_cast<LONG>(0xC00CE50A), L"The character '>' was expected."},
    {XML_ERR_ENTITYREF_SEMICOL_MISSING, static_cast<LONG>(0xC00CE50D), L"A semi colon character was expected."},
    {XML_ERR_UNDECLARED_ENTITY, static_cast<LONG>(0xC00CE002), nullptr},
};

std::wstring libxmlText(const char* text) {
  return text != nullptr ? utf8ToUtf16(text) : std::wstring();
}

// The line of the input that holds the error, as text (UTF-8 input only).
std::wstring sourceLine(const char* bytes, int size, int line) {
  // Lines count from 1, so a smaller number means that no position is known.
  if (line <= 0) return std::wstring();
  int current = 1;
  int start = 0;
  for (int i = 0; i < size && current < line; ++i) {
    if (bytes[i] == '\n') {
      ++current;
      start = i + 1;
    }
  }
  // A carriage return ends the line too, so input with CR LF line ends leaves no stray CR in the
  // text.
  int end = start;
  while (end < size && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  return utf8ToUtf16(std::string_view(bytes + start, static_cast<size_t>(end - start)));
}

// Turns a libxml2 error into the failure that get_parseError reports. The strings are converted
// into the result's own, so the error may be reset afterwards. The bytes must be the ones that
// were parsed, or the source line would not match the error's line number.
ParseFailure describe(const xmlError* error, const char* bytes, int size, bool utf8) {
  ParseFailure failure;
  // The general code, which stays for errors that the table does not list.
  failure.errorCode = static_cast<LONG>(0xC00CE500);
  // A failure without any recorded error is reported as an empty document.
  int code = error != nullptr ? error->code : XML_ERR_DOCUMENT_EMPTY;
  std::wstring reason;
  bool known = false;
  for (const Reason& entry : reasons) {
    if (entry.libxmlCode != code) continue;
    known = true;
    failure.errorCode = entry.code;
    if (entry.text != nullptr) {
      reason = entry.text;
    } else if (code == XML_ERR_TAG_NAME_MISMATCH && error != nullptr) {
      // For this error str1 is the open element and str2 the end tag that was met: "<a></b>" gives
      // "End tag 'b' does not match the start tag 'a'."
      reason = L"End tag '" + libxmlText(error->str2) + L"' does not match the start tag '" + libxmlText(error->str1) +
               L"'.";
    } else if (code == XML_ERR_TAG_NOT_FINISHED && error != nullptr) {
      reason = L"The following tags were not closed: " + libxmlText(error->str1) + L".";
    } else if (code == XML_ERR_UNDECLARED_ENTITY && error != nullptr) {
      reason = L"Reference to undefined entity '" + libxmlText(error->str1) + L"'.";
    }
    break;
  }
  if (!known) {
    // libxml2's own sentence, as one line ending in a full stop.
    reason = libxmlText(error != nullptr ? error->message : nullptr);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L' ')) reason.pop_back();
    // Also keeps the back() below from being called on an empty string.
    if (reason.empty()) reason = L"The document is not well-formed";
    if (reason.back() != L'.') reason += L'.';
  }
  // The line end is added here for table texts and libxml2 sentences alike; the reasons that load
  // passes to its own failure helper already carry it.
  failure.reason = reason + L"\r\n";
  if (error != nullptr) {
    failure.line = error->line;
    // libxml2's parser puts the column in int2.
    failure.linepos = error->int2;
    // The line is cut from the raw bytes, which works only when they are known to be UTF-8. That
    // is so for loadXML; after load, srcText stays empty.
    if (utf8) failure.srcText = sourceLine(bytes, size, error->line);
  }
  return failure;
}

// The text of an XML declaration at the start of UTF-8 input, without "<?xml" and "?>".
bool declarationOf(const char* bytes, int size, std::string& data) {
  std::string_view text(bytes, static_cast<size_t>(size));
  // Skips a UTF-8 byte order mark. UTF-16 input does not match the ASCII test below, so it yields
  // no declaration.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The length test guards the read of text[5] below.
  if (text.substr(0, 5) != "<?xml" || text.size() < 6) return false;
  char after = text[5];
  // Blank space must follow, or "<?xml-stylesheet" would be taken for a declaration.
  if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return false;
  size_t end = text.find("?>");
  if (end == std::string_view::npos) return false;
  // For <?xml version="1.0"?> the end is at 19, so 14 characters from index 5 are taken, and
  // trimming the leading blank leaves version="1.0".
  std::string_view inner = text.substr(5, end - 5);
  while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t' || inner.front() == '\r' || inner.front() == '\n'))
    inner.remove_prefix(1);
  while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t' || inner.back() == '\r' || inner.back() == '\n'))
    inner.remove_suffix(1);
  data.assign(inner);
  return true;
}

// Keeps the parse's first error: libxml2 reports what followed from it after it.
void keepFirstError(void* userData, xmlErrorPtr error) {
  // libxml2 passes the parser context as user data by default; parse stores the address of its
  // local xmlError in the context's _private.
  auto* context = static_cast<xmlParserCtxtPtr>(userData);
  auto* first = static_cast<xmlError*>(context->_private);
  // A code of XML_ERR_OK marks the slot as still empty, and warnings do not fill it. xmlCopyError
  // duplicates the strings, so parse has to release them with xmlResetError.
  if (first->code == XML_ERR_OK && error != nullptr && error->level >= XML_ERR_ERROR) xmlCopyError(error, first);
}

} // namespace

// Sets up libxml2 once, even when several threads create their first document together. The object
// starts with a count of 0, so the AddRef and Release around QueryInterface hold it during the
// query and leave the caller's reference as the only one.
HRESULT createDocument(REFIID riid, void** ppv) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });
  auto* document = new DocumentObject();
  document->AddRef();
  HRESULT hr = document->QueryInterface(riid, ppv);
  document->Release();
  return hr;
}

// The owner is null because the document is its own owner. The cast works because xmlDoc and
// xmlNode begin with the same fields, among them _private and type.
DocumentObject::DocumentObject() : NodeImpl(reinterpret_cast<xmlNodePtr>(newEmptyTree()), nullptr) {}

// Orphans go first: libxml2 looks at a node's document while freeing the node, so the trees must
// still exist then. A node that has a parent is left to whatever frees that parent.
DocumentObject::~DocumentObject() {
  for (xmlNodePtr orphan : orphans_) {
    if (orphan->parent != nullptr) continue;
    if (orphan->type == XML_ATTRIBUTE_NODE) {
      xmlFreeProp(reinterpret_cast<xmlAttrPtr>(orphan));
    } else {
      xmlFreeNode(orphan);
    }
  }
  for (xmlDocPtr old : retired_) xmlFreeDoc(old);
  xmlFreeDoc(doc());
  // The base class destructor runs after this one and would otherwise be left with a pointer to
  // the freed tree.
  setNode(nullptr);
}

// The cast picks the interface's own address, which matters in an object with several bases. No
// reference is taken here.
bool DocumentObject::queryExtra(REFIID riid, void** ppv) {
  if (riid != IID_IXMLDOMDocument) return false;
  *ppv = static_cast<IXMLDOMDocument*>(this);
  return true;
}

// Makes the given tree the document's node and takes ownership of it. Each call retires one more
// tree, so a document that is loaded repeatedly holds all its earlier trees until it is destroyed.
void DocumentObject::replaceTree(xmlDocPtr tree) {
  xmlDocPtr old = doc();
  // Objects of the old tree's nodes may still be held: the tree goes only with the document.
  retired_.push_back(old);
  // NodeCore is not the first base, so the pointer is converted before it is stored as void*;
  // whoever reads _private must read it as a NodeCore*.
  tree->_private = static_cast<NodeCore*>(this);
  setNode(reinterpret_cast<xmlNodePtr>(tree));
}

// Shared by load and loadXML. Either way the old tree is replaced: by the parsed one on success,
// by an empty one on failure, so nothing of the earlier content shows after a failed load. A null
// encoding lets libxml2 detect it from the bytes. Of the document's stored options, only
// preserveWhiteSpace_ is read here.
bool DocumentObject::parse(const char* bytes, int size, const char* encoding, const std::wstring& url) {
  // Clears what an earlier load left, so a successful parse ends with error code 0.
  failure_ = ParseFailure();
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) {
    failure_.errorCode = static_cast<LONG>(E_OUTOFMEMORY);
    failure_.reason = L"Not enough memory.\r\n";
    replaceTree(newEmptyTree());
    return false;
  }
  // Never the network, never an external DTD or entity; names outside a dictionary so that
  // nodes can move between the trees of one document.
  const int options = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlError first;
  // Zeroing sets the code to XML_ERR_OK, which keepFirstError takes as nothing kept yet.
  std::memset(&first, 0, sizeof first);
  context->_private = &first;
  if (context->sax != nullptr) context->sax->serror = keepFirstError;
  std::string urlText = utf16ToUtf8(url);
  xmlDocPtr parsed = xmlCtxtReadMemory(context, bytes, size, urlText.empty() ? nullptr : urlText.c_str(), encoding, options);
  // Both signs are tested, so a tree built from input that is not well-formed is never taken over.
  if (parsed == nullptr || context->wellFormed == 0) {
    bool utf8 = encoding != nullptr;
    // Runs before the error is reset and the context freed, because the strings it reads belong to
    // them. The context's last error serves when the handler kept none.
    failure_ = describe(first.code != XML_ERR_OK ? &first : xmlCtxtGetLastError(context), bytes, size, utf8);
    xmlResetError(&first);
    failure_.url = url;
    if (parsed != nullptr) xmlFreeDoc(parsed);
    xmlFreeParserCtxt(context);
    replaceTree(newEmptyTree());
    return false;
  }
  xmlFreeParserCtxt(context);
  xmlResetError(&first);
  // Done before the declaration node is added and before the tree is published, so no object wraps
  // a node that is removed here.
  if (preserveWhiteSpace_ == VARIANT_FALSE) dropWhitespaceText(reinterpret_cast<xmlNodePtr>(parsed));
  // MSXML keeps the declaration as the document's first node.
  std::string declaration;
  if (declarationOf(bytes, size, declaration)) {
    xmlNodePtr pi = xmlNewDocPI(parsed, reinterpret_cast<const xmlChar*>("xml"),
                                reinterpret_cast<const xmlChar*>(declaration.c_str()));
    // The declaration goes in front of everything else, comments before the root included.
    if (parsed->children != nullptr) {
      xmlAddPrevSibling(parsed->children, pi);
    } else {
      xmlAddChild(reinterpret_cast<xmlNodePtr>(parsed), pi);
    }
  }
  replaceTree(parsed);
  return true;
}

STDMETHODIMP DocumentObject::get_doctype(IXMLDOMDocumentType** type) {
  if (type == nullptr) return E_INVALIDARG;
  *type = nullptr;
  return S_FALSE;
}

STDMETHODIMP DocumentObject::get_implementation(IXMLDOMImplementation** impl) {
  if (impl != nullptr) *impl = nullptr;
  return E_NOTIMPL;
}

// S_FALSE counts as success in COM, so a caller that tests only with SUCCEEDED must also check the
// pointer for null.
STDMETHODIMP DocumentObject::get_documentElement(IXMLDOMElement** element) {
  if (element == nullptr) return E_INVALIDARG;
  *element = nullptr;
  // Skips comments and processing instructions, so the declaration node in front is not mistaken
  // for the root.
  xmlNodePtr root = xmlDocGetRootElement(doc());
  if (root == nullptr) return S_FALSE;
  return answerAs(root, IID_IXMLDOMElement, element);
}

// Replaces the root in its place among the comments and instructions around it, or appends the
// element when there is none. The temporary wrapper of the old root is released whatever
// replaceChild answers.
STDMETHODIMP DocumentObject::putref_documentElement(IXMLDOMElement* element) {
  if (element == nullptr) return E_INVALIDARG;
  xmlNodePtr root = xmlDocGetRootElement(doc());
  if (root == nullptr) return appendChild(element, nullptr);
  IXMLDOMNode* old = wrapNode(root);
  HRESULT hr = replaceChild(element, old, nullptr);
  old->Release();
  return hr;
}

// The node belongs to the current tree's document but is not linked into it. The name is stored as
// given, so "p:item" becomes a plain name without a namespace.
STDMETHODIMP DocumentObject::createElement(BSTR tagName, IXMLDOMElement** element) {
  if (element == nullptr) return E_INVALIDARG;
  *element = nullptr;
  std::string name = toUtf8(tagName);
  if (!validName(name)) return E_FAIL;
  xmlNodePtr node = xmlNewDocNode(doc(), nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
  if (node == nullptr) return E_OUTOFMEMORY;
  // Registered before it is wrapped, so the document still frees the node if the wrapping fails or
  // the caller never inserts it. The other create methods keep the same order.
  adopt(node);
  return answerAs(node, IID_IXMLDOMElement, element);
}

STDMETHODIMP DocumentObject::createDocumentFragment(IXMLDOMDocumentFragment** fragment) {
  if (fragment != nullptr) *fragment = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::createTextNode(BSTR data, IXMLDOMText** text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = nullptr;
  xmlNodePtr node = xmlNewDocText(doc(), reinterpret_cast<const xmlChar*>(toUtf8(data).c_str()));
  if (node == nullptr) return E_OUTOFMEMORY;
  adopt(node);
  return answerAs(node, IID_IXMLDOMText, text);
}

STDMETHODIMP DocumentObject::createComment(BSTR data, IXMLDOMComment** comment) {
  if (comment == nullptr) return E_INVALIDARG;
  *comment = nullptr;
  xmlNodePtr node = xmlNewDocComment(doc(), reinterpret_cast<const xmlChar*>(toUtf8(data).c_str()));
  if (node == nullptr) return E_OUTOFMEMORY;
  adopt(node);
  return answerAs(node, IID_IXMLDOMComment, comment);
}

// The text is passed with its byte length, not its character count.
STDMETHODIMP DocumentObject::createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) {
  if (cdata == nullptr) return E_INVALIDARG;
  *cdata = nullptr;
  std::string text = toUtf8(data);
  xmlNodePtr node = xmlNewCDataBlock(doc(), reinterpret_cast<const xmlChar*>(text.c_str()), static_cast<int>(text.size()));
  if (node == nullptr) return E_OUTOFMEMORY;
  adopt(node);
  return answerAs(node, IID_IXMLDOMCDATASection, cdata);
}

// Only the target has to be a valid name; the data is taken without a check.
STDMETHODIMP DocumentObject::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) {
  if (pi == nullptr) return E_INVALIDARG;
  *pi = nullptr;
  std::string name = toUtf8(target);
  if (!validName(name)) return E_FAIL;
  xmlNodePtr node = xmlNewDocPI(doc(), reinterpret_cast<const xmlChar*>(name.c_str()),
                                reinterpret_cast<const xmlChar*>(toUtf8(data).c_str()));
  if (node == nullptr) return E_OUTOFMEMORY;
  adopt(node);
  return answerAs(node, IID_IXMLDOMProcessingInstruction, pi);
}

STDMETHODIMP DocumentObject::createAttribute(BSTR name, IXMLDOMAttribute** attribute) {
  if (attribute == nullptr) return E_INVALIDARG;
  *attribute = nullptr;
  std::string text = toUtf8(name);
  if (!validName(text)) return E_FAIL;
  // A null value creates the attribute without a text child. The casts below rely on xmlAttr
  // starting with the same fields as xmlNode.
  xmlAttrPtr node = xmlNewDocProp(doc(), reinterpret_cast<const xmlChar*>(text.c_str()), nullptr);
  if (node == nullptr) return E_OUTOFMEMORY;
  adopt(reinterpret_cast<xmlNodePtr>(node));
  return answerAs(reinterpret_cast<xmlNodePtr>(node), IID_IXMLDOMAttribute, attribute);
}

STDMETHODIMP DocumentObject::createEntityReference(BSTR, IXMLDOMEntityReference** ref) {
  if (ref != nullptr) *ref = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) {
  if (tagName == nullptr || list == nullptr) return E_INVALIDARG;
  BSTR query = toBstr(L"//" + std::wstring(tagName, SysStringLen(tagName)));
  HRESULT hr = selectNodes(query, list);
  SysFreeString(query);
  return hr;
}

STDMETHODIMP DocumentObject::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  if (node == nullptr) return E_INVALIDARG;
  *node = nullptr;
  VARIANT kind;
  VariantInit(&kind);
  // Scripts may pass the type as another number type or as a string; both 1 and "1" become
  // NODE_ELEMENT. The converted value is a plain integer, so nothing has to be cleared.
  if (FAILED(VariantChangeType(&kind, &type, 0, VT_I4))) return E_INVALIDARG;
  // An empty namespace string counts as none.
  if (namespaceURI != nullptr && SysStringLen(namespaceURI) != 0) return E_NOTIMPL;
  IXMLDOMElement* element = nullptr;
  switch (kind.lVal) {
    case NODE_ELEMENT: {
      // The reference that createElement returns passes straight to the caller, so there is no
      // Release.
      HRESULT hr = createElement(name, &element);
      if (FAILED(hr)) return hr;
      *node = element;
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

STDMETHODIMP DocumentObject::nodeFromID(BSTR, IXMLDOMNode** node) {
  if (node == nullptr) return E_INVALIDARG;
  *node = nullptr;
  return S_FALSE;
}

// A source that is not a string gives E_INVALIDARG and leaves the tree, the URL and the last
// failure untouched. Later problems give S_FALSE, an empty tree and a failure to read through
// get_parseError.
STDMETHODIMP DocumentObject::load(VARIANT source, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful != nullptr) *isSuccessful = VARIANT_FALSE;
  const VARIANT* named = &source;
  // Script engines may pass a variable by reference; one level is unwrapped.
  if (source.vt == (VT_BYREF | VT_VARIANT) && source.pvarVal != nullptr) named = source.pvarVal;
  BSTR path = nullptr;
  if (named->vt == VT_BSTR) {
    path = named->bstrVal;
  } else if (named->vt == (VT_BYREF | VT_BSTR) && named->pbstrVal != nullptr) {
    path = *named->pbstrVal;
  } else {
    return E_INVALIDARG;
  }
  std::wstring location = path != nullptr ? std::wstring(path, SysStringLen(path)) : std::wstring();
  // Set before the file is opened, so get_url names the requested location even after a failed
  // load.
  url_ = location;
  std::wstring file = location;
  if (file.compare(0, 8, L"file:///") == 0) {
    file = file.substr(8);
    for (wchar_t& c : file) {
      if (c == L'/') c = L'\\';
    }
  }
  // Leaves the document as a failed parse would, for failures that come before there is anything
  // to parse. The caller's success flag is already false.
  auto fail = [&](LONG code, const wchar_t* reason) {
    failure_ = ParseFailure();
    failure_.errorCode = code;
    failure_.reason = reason;
    failure_.url = location;
    replaceTree(newEmptyTree());
    return S_FALSE;
  };
  // Only files of this machine: no network access.
  if (file.find(L"://") != std::wstring::npos || file.empty()) {
    return fail(static_cast<LONG>(0x800C0006), L"The system cannot locate the object specified.\r\n");
  }
  // Sharing for write lets the load succeed while another program has the file open for writing.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return fail(static_cast<LONG>(E_ACCESSDENIED), L"Access is denied.\r\n");
    return fail(static_cast<LONG>(0x800C0006), L"The system cannot locate the object specified.\r\n");
  }
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  // A successful read of 0 bytes is the end of the file; readOk tells it from a failed read, which
  // ends the loop too.
  bool readOk = true;
  while ((readOk = ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) bytes.append(buffer, got);
  // Taken before CloseHandle, which may overwrite the thread's last error.
  DWORD readError = readOk ? ERROR_SUCCESS : GetLastError();
  CloseHandle(handle);
  if (!readOk) {
    if (readError == ERROR_ACCESS_DENIED) return fail(static_cast<LONG>(E_ACCESSDENIED), L"Access is denied.\r\n");
    // Packs the Win32 code into an HRESULT: ERROR_LOCK_VIOLATION, 33, becomes 0x80070021.
    return fail(static_cast<LONG>(HRESULT_FROM_WIN32(readError)), L"The file could not be read.\r\n");
  }
  // The file's own encoding (byte order mark or declaration) is read by the parser.
  bool ok = parse(bytes.data(), static_cast<int>(bytes.size()), nullptr, location);
  if (isSuccessful != nullptr) *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

// The answer does not depend on the state, since load and loadXML finish before they return.
STDMETHODIMP DocumentObject::get_readyState(LONG* state) {
  if (state == nullptr) return E_INVALIDARG;
  *state = 4;
  return S_OK;
}

// Each call makes a new object from the last failure; before the first load and after a successful
// one, its error code is 0.
STDMETHODIMP DocumentObject::get_parseError(IXMLDOMParseError** error) {
  if (error == nullptr) return E_INVALIDARG;
  *error = newParseError(failure_);
  return S_OK;
}

// Empty before the first load and after loadXML, which clears it.
STDMETHODIMP DocumentObject::get_url(BSTR* url) {
  if (url == nullptr) return E_INVALIDARG;
  if (url_.empty()) {
    *url = nullptr;
    return S_FALSE;
  }
  *url = toBstr(url_);
  return S_OK;
}

STDMETHODIMP DocumentObject::get_async(VARIANT_BOOL* isAsync) {
  if (isAsync == nullptr) return E_INVALIDARG;
  *isAsync = async_;
  return S_OK;
}

// Loads always complete before load returns; the flag is kept for the caller to read.
STDMETHODIMP DocumentObject::put_async(VARIANT_BOOL isAsync) {
  async_ = isAsync;
  return S_OK;
}

// Nothing can be pending between calls, so there is nothing to stop.
STDMETHODIMP DocumentObject::abort() {
  return S_OK;
}

// The string is converted to UTF-8, and naming that encoding makes libxml2 disregard the one in
// the declaration; a string that declares UTF-16 would otherwise be misread. The non-null encoding
// also lets a failure report its source line.
STDMETHODIMP DocumentObject::loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful != nullptr) *isSuccessful = VARIANT_FALSE;
  url_.clear();
  std::string text = toUtf8(xml);
  bool ok = parse(text.data(), static_cast<int>(text.size()), "UTF-8", std::wstring());
  if (isSuccessful != nullptr) *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

STDMETHODIMP DocumentObject::save(VARIANT) {
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::get_validateOnParse(VARIANT_BOOL* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = validateOnParse_;
  return S_OK;
}

// Kept for the getter; parse uses fixed libxml2 options whatever the value.
STDMETHODIMP DocumentObject::put_validateOnParse(VARIANT_BOOL value) {
  validateOnParse_ = value;
  return S_OK;
}

STDMETHODIMP DocumentObject::get_resolveExternals(VARIANT_BOOL* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = resolveExternals_;
  return S_OK;
}

// Kept for the getter as well: setting it to true does not make parse load external entities.
STDMETHODIMP DocumentObject::put_resolveExternals(VARIANT_BOOL value) {
  resolveExternals_ = value;
  return S_OK;
}

STDMETHODIMP DocumentObject::get_preserveWhiteSpace(VARIANT_BOOL* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = preserveWhiteSpace_;
  return S_OK;
}

// Takes effect at the next load or loadXML. The current tree stays as it is, and whitespace
// already dropped from it does not come back.
STDMETHODIMP DocumentObject::put_preserveWhiteSpace(VARIANT_BOOL value) {
  preserveWhiteSpace_ = value;
  return S_OK;
}

} // namespace winsim::msxml

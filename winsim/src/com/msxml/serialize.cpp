// The xml text of a node as MSXML writes it: attributes in their order with double quotes, its
// escapes, <X/> for an element without children, and CR LF after each of the document's nodes.
#include "com/msxml/dom.h"

#include "core/text.h"

namespace winsim::msxml {

namespace {

// Characters of text content: a line feed is written as CR LF (a CR LF pair stays one line end).
// In an attribute, tab, line feed and carriage return are character references, so that a parser
// reading the text back does not normalise them to spaces.
void appendEscaped(std::wstring& out, const xmlChar* utf8, bool attribute) {
  // A null content, which libxml2 allows on a node, adds nothing to the output.
  if (utf8 == nullptr) return;
  std::wstring text = toWide(utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += attribute ? L"&quot;" : L"\"";
        break;
      case L'\t':
        out += attribute ? L"&#9;" : L"\t";
        break;
      case L'\n':
        out += attribute ? L"&#10;" : L"\r\n";
        break;
      case L'\r':
        // Text content keeps a CR LF pair by taking both characters at once. Without the extra
        // step of `i`, the line feed would be seen again on the next turn and written as a second
        // CR LF. A carriage return with no line feed after it stays as it is.
        if (attribute) {
          out += L"&#13;";
        } else if (i + 1 < text.size() && text[i + 1] == L'\n') {
          out += L"\r\n";
          ++i;
        } else {
          out += c;
        }
        break;
      default:
        out += c;
        break;
    }
  }
}

// A namespace with a null prefix is the default one, so the name goes out bare; its URI appears
// only in the xmlns declaration that `write` emits from `nsDef`.
void appendName(std::wstring& out, xmlNsPtr ns, const xmlChar* name) {
  if (ns != nullptr && ns->prefix != nullptr) {
    out += toWide(ns->prefix);
    out += L':';
  }
  out += toWide(name);
}

// libxml2 holds an attribute's value as a list of child nodes. References are written back as
// &name; here, because `appendEscaped` would turn their ampersand into &amp;. An attribute with no
// children gives an empty value between the quotes.
void appendAttributeValue(std::wstring& out, xmlAttrPtr attribute) {
  for (xmlNodePtr child = attribute->children; child != nullptr; child = child->next) {
    if (child->type == XML_ENTITY_REF_NODE) {
      out += L'&';
      out += toWide(child->name);
      out += L';';
    } else {
      appendEscaped(out, child->content, true);
    }
  }
}

// Null means the node has no document or the document has no object behind it; `write` then adds
// no line breaks inside elements. `_private` is a void pointer read as a `NodeCore*`, so the cast
// passes through that base before going down to `DocumentObject`.
DocumentObject* ownerOf(xmlNodePtr node) {
  xmlDocPtr doc = node->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
  if (doc == nullptr || doc->_private == nullptr) return nullptr;
  return static_cast<DocumentObject*>(static_cast<NodeCore*>(doc->_private));
}

// Appends the node and its whole subtree by recursion, so stack use grows with the depth of the
// tree. `owner` stays the same throughout and may be null.
void write(std::wstring& out, xmlNodePtr node, const DocumentObject* owner) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      out += L'<';
      appendName(out, node->ns, node->name);
      // libxml2 keeps namespace declarations in `nsDef`, apart from `properties`, so they come out
      // before the attributes wherever they stood in the source.
      for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
        out += L" xmlns";
        if (ns->prefix != nullptr) {
          out += L':';
          out += toWide(ns->prefix);
        }
        out += L"=\"";
        appendEscaped(out, ns->href, true);
        out += L'"';
      }
      for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        out += L' ';
        appendName(out, a->ns, a->name);
        out += L"=\"";
        appendAttributeValue(out, a);
        out += L'"';
      }
      // Only an element with no child nodes takes the short form. One that holds an empty text
      // node still gets a start tag and an end tag.
      if (node->children == nullptr) {
        out += L"/>";
        return;
      }
      out += L'>';
      // Line breaks between child nodes are not indentation computed here: the owner answers, for
      // each element and each child, whether a CR LF belongs at that place.
      if (owner != nullptr && owner->spaceInside(node)) out += L"\r\n";
      for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        write(out, child, owner);
        if (owner != nullptr && owner->spaceAfter(child)) out += L"\r\n";
      }
      out += L"</";
      appendName(out, node->ns, node->name);
      out += L'>';
      return;
    }
    case XML_ATTRIBUTE_NODE: {
      auto* a = reinterpret_cast<xmlAttrPtr>(node);
      appendName(out, a->ns, a->name);
      out += L"=\"";
      appendAttributeValue(out, a);
      out += L'"';
      return;
    }
    case XML_TEXT_NODE:
      appendEscaped(out, node->content, false);
      return;
    // CDATA and comment content is written raw, since a parser expands no references there;
    // escaping would change what is read back.
    case XML_CDATA_SECTION_NODE:
      out += L"<![CDATA[";
      out += toWide(node->content);
      out += L"]]>";
      return;
    case XML_COMMENT_NODE:
      out += L"<!--";
      out += toWide(node->content);
      out += L"-->";
      return;
    case XML_PI_NODE:
      out += L"<?";
      out += toWide(node->name);
      // An instruction without data is written as <?name?>, with no space before the closing mark.
      if (node->content != nullptr && node->content[0] != 0) {
        out += L' ';
        out += toWide(node->content);
      }
      out += L"?>";
      return;
    case XML_ENTITY_REF_NODE:
      out += L'&';
      out += toWide(node->name);
      out += L';';
      return;
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        // The document type node is passed over before the CR LF below, so it leaves no blank
        // line. Children of a fragment are written without line ends between them.
        if (child->type == XML_DTD_NODE) continue;
        write(out, child, owner);
        if (node->type == XML_DOCUMENT_NODE) out += L"\r\n";
      }
      return;
    default:
      return;
  }
}

} // namespace

std::wstring serializeNode(xmlNodePtr node) {
  std::wstring out;
  // The owner is looked up once for the starting node and handed down, rather than found again for
  // each descendant.
  write(out, node, ownerOf(node));
  return out;
}

} // namespace winsim::msxml

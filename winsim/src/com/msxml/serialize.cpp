// The xml text of a node as MSXML writes it: attributes in their order with double quotes, its
// escapes, <X/> for an element without children, and CR LF after each of the document's nodes.
#include "com/msxml/dom.h"

#include "core/text.h"

namespace winsim::msxml {

namespace {

// Characters of text content; a line feed is written as CR LF.
void appendEscaped(std::wstring& out, const xmlChar* utf8, bool attribute) {
  if (utf8 == nullptr) return;
  std::wstring text = toWide(utf8);
  for (wchar_t c : text) {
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
        if (attribute) {
          out += L"&quot;";
        } else {
          out += c;
        }
        break;
      case L'\n':
        out += L"\r\n";
        break;
      default:
        out += c;
        break;
    }
  }
}

void appendName(std::wstring& out, xmlNsPtr ns, const xmlChar* name) {
  if (ns != nullptr && ns->prefix != nullptr) {
    out += toWide(ns->prefix);
    out += L':';
  }
  out += toWide(name);
}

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

void write(std::wstring& out, xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      out += L'<';
      appendName(out, node->ns, node->name);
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
      if (node->children == nullptr) {
        out += L"/>";
        return;
      }
      out += L'>';
      for (xmlNodePtr child = node->children; child != nullptr; child = child->next) write(out, child);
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
        if (child->type == XML_DTD_NODE) continue;
        write(out, child);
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
  write(out, node);
  return out;
}

} // namespace winsim::msxml

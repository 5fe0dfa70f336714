// The identifiers of the XML DOM's interfaces and document classes.
#include <windows.h>
#include <msxml2.h>

namespace {
// Builds the identifiers at compile time. Most DOM interfaces share one tail and differ in the
// first field, so a helper fills in the rest; the document classes are written out in full.
constexpr GUID domIid(DWORD first) {
  return {first, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
}
constexpr GUID olderIid(DWORD first) {
  return {first, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
}
} // namespace

extern "C" {
const IID IID_IXMLDOMNode = domIid(0x2933BF80);
const IID IID_IXMLDOMDocument = domIid(0x2933BF81);
const IID IID_IXMLDOMNodeList = domIid(0x2933BF82);
const IID IID_IXMLDOMNamedNodeMap = domIid(0x2933BF83);
const IID IID_IXMLDOMCharacterData = domIid(0x2933BF84);
const IID IID_IXMLDOMAttribute = domIid(0x2933BF85);
const IID IID_IXMLDOMElement = domIid(0x2933BF86);
const IID IID_IXMLDOMText = domIid(0x2933BF87);
const IID IID_IXMLDOMComment = domIid(0x2933BF88);
const IID IID_IXMLDOMProcessingInstruction = domIid(0x2933BF89);
const IID IID_IXMLDOMCDATASection = domIid(0x2933BF8A);
// The fragment and the parse error use the second tail, so passing these first fields to domIid
// would yield identifiers no client asks for.
const IID IID_IXMLDOMDocumentFragment = olderIid(0x3EFAA413);
const IID IID_IXMLDOMParseError = olderIid(0x3EFAA426);
const CLSID CLSID_DOMDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
// Same value as CLSID_DOMDocument, so comparing identifiers cannot tell these two classes apart.
const CLSID CLSID_DOMDocument26 = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
const CLSID CLSID_DOMDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
}

// The XML DOM where Wine's msxml3 departs from documented MSXML: nested trees written without
// added indentation, a second top-level element and a node under its own descendant refused,
// validateOnParse on by default, one object per node, an invalid query answered with E_FAIL (Wine's
// msxml3 crashes on it) and MSXML's parse error codes.
#include "msxml_fixture.h"

using namespace msxmltest;
using MsxmlDocumented = Msxml;

TEST_F(MsxmlDocumented, NestedTreesAreWrittenWithoutAddedWhitespace) {
  // Whitespace the parser dropped comes back as one line end, nothing more.
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<a>\n  <b/>\n  <c>t</c>  <d/>\n</a>"));
  // The source had two line breaks with indentation and a gap of two spaces between c and d. Each
  // gap is written as one \r\n, so even the spaces on a single line turn into a line end.
  EXPECT_EQ(L"<a>\r\n<b/>\r\n<c>t</c>\r\n<d/>\r\n</a>\r\n", xmlOf(doc)) << shown(xmlOf(doc));

  // Nothing separates the tags here, so the only line end in the expected text is the one after
  // the root.
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r><a/><b/><c/></r>"));
  IXMLDOMElementPtr r = root();
  IXMLDOMNodePtr a = select(r, L"a");
  IXMLDOMNodePtr b = select(r, L"b");
  // a already has a parent, so appendChild moves it instead of copying it: it leaves r and turns
  // up only under b.
  ASSERT_EQ(S_OK, b->appendChild(a, nullptr));
  EXPECT_EQ(L"<r><b><a/></b><c/></r>\r\n", xmlOf(doc));
  ASSERT_EQ(S_OK, r->appendChild(b, nullptr));
  EXPECT_EQ(L"<r><c/><b><a/></b></r>\r\n", xmlOf(doc));
  // Appending a node to its own parent moves it to the end.
  IXMLDOMNodePtr c = select(r, L"c");
  ASSERT_EQ(S_OK, r->appendChild(c, nullptr));
  EXPECT_EQ(L"<r><b><a/></b><c/></r>\r\n", xmlOf(doc));

  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<Tree/>"));
  IXMLDOMElementPtr dir;
  BSTR name = SysAllocString(L"Dir");
  ASSERT_EQ(S_OK, doc->createElement(name, &dir));
  SysFreeString(name);
  setAttribute(dir, L"Name", L"x");
  // createElement gives an element without a parent, so dir shows in the document's text only
  // after this call, with the attribute set before it.
  ASSERT_EQ(S_OK, root()->appendChild(dir, nullptr));
  EXPECT_EQ(L"<Tree><Dir Name=\"x\"/></Tree>\r\n", xmlOf(doc));
}

TEST_F(MsxmlDocumented, InsertionsThatWouldBreakTheTreeAreRefused) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r><a><x/></a></r>"));
  IXMLDOMElementPtr r = root();
  IXMLDOMNodePtr a = select(r, L"a");
  IXMLDOMNodePtr x = select(r, L"a/x");
  // x lies inside a, so taking a as its child would close a cycle. The next line tries the
  // shortest cycle, a node under itself.
  EXPECT_EQ(E_FAIL, x->appendChild(a, nullptr));
  EXPECT_EQ(E_FAIL, a->appendChild(a, nullptr));
  IXMLDOMElementPtr second;
  BSTR name = SysAllocString(L"second");
  ASSERT_EQ(S_OK, doc->createElement(name, &second));
  SysFreeString(name);
  // The document already has r as its top-level element.
  EXPECT_EQ(E_FAIL, doc->appendChild(second, nullptr));
  // All three refusals must leave the tree as it was loaded, with no node detached halfway through
  // a move.
  EXPECT_EQ(L"<r><a><x/></a></r>\r\n", xmlOf(doc));
}

TEST_F(MsxmlDocumented, AnInvalidQueryFails) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r><Table/></r>"));
  EXPECT_TRUE(select(root(), L"Table[", E_FAIL) == nullptr);
  IXMLDOMNodeListPtr list;
  // The path stops after the slashes, with no step to select.
  BSTR query = SysAllocString(L"//");
  EXPECT_EQ(E_FAIL, root()->selectNodes(query, &list));
  SysFreeString(query);
  EXPECT_TRUE(list == nullptr);
}

TEST_F(MsxmlDocumented, ValidateOnParseStartsOn) {
  // Starts at the opposite of the expected value, so a getter that writes nothing fails the test.
  VARIANT_BOOL value = VARIANT_FALSE;
  ASSERT_EQ(S_OK, doc->get_validateOnParse(&value));
  EXPECT_EQ(VARIANT_TRUE, value);
}

TEST_F(MsxmlDocumented, ANodeMetTwiceIsOneObject) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r><a/></r>"));
  // The same element is reached by two routes: as the root, and as the document's first child,
  // since the source has nothing before r.
  IXMLDOMElementPtr first = root();
  IXMLDOMNodePtr second;
  ASSERT_EQ(S_OK, doc->get_firstChild(&second));
  IUnknown* one = nullptr;
  IUnknown* two = nullptr;
  // COM promises a stable pointer per object only for IUnknown. Pointers to other interfaces may
  // differ for one object, so the comparison goes through QueryInterface.
  first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&one));
  second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&two));
  EXPECT_EQ(one, two);
  one->Release();
  two->Release();
}

TEST_F(MsxmlDocumented, ParseErrorsCarryMsxmlCodesAndReasons) {
  struct Case {
    const wchar_t* source;
    LONG code;
    const wchar_t* reason;
    LONG line;
  } cases[] = {
      {L"", static_cast<LONG>(0xC00CE558), L"XML document must have a top level element.\r\n", 0},
      {L"<a/><b/>", static_cast<LONG>(0xC00CE556), L"Only one top level element is allowed in an XML document.\r\n", 1},
      {L"<a>\n</b>", static_cast<LONG>(0xC00CE56D), L"End tag 'b' does not match the start tag 'a'.\r\n", 2},
      {L"<a b='<'/>", static_cast<LONG>(0xC00CE506), L"The character '<' cannot be used in an attribute value.\r\n", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VARIANT_FALSE, loadXml(c.source));
    std::wstring reason;
    EXPECT_EQ(c.code, parseErrorCode(&reason)) << shown(c.source);
    EXPECT_EQ(c.reason, reason) << shown(c.source);
    IXMLDOMParseErrorPtr error;
    doc->get_parseError(&error);
    // -1 matches no expected line, so a get_line that stores nothing is noticed.
    LONG line = -1;
    error->get_line(&line);
    if (c.line != 0) {
      EXPECT_EQ(c.line, line) << shown(c.source);
    }
  }
  // A file that cannot be found is reported through the same parse error object as bad markup.
  EXPECT_EQ(VARIANT_FALSE, load(dir + L"\\missing.xml"));
  std::wstring reason;
  EXPECT_EQ(static_cast<LONG>(0x800C0006), parseErrorCode(&reason));
  EXPECT_EQ(L"The system cannot locate the object specified.\r\n", reason);
}

TEST_F(MsxmlDocumented, ANewAttributeValueLeavesObjectsOfTheOldOneUsable) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r a='old'/>"));
  IXMLDOMElementPtr r = root();
  IXMLDOMNodePtr attribute = select(r, L"@a");
  IXMLDOMNodePtr oldText;
  // The attribute's value is a text node of its own, and oldText keeps a reference to it across
  // the change below.
  ASSERT_EQ(S_OK, attribute->get_firstChild(&oldText));
  setAttribute(r, L"a", L"new");
  // The held text node keeps its old value, while the attribute node, taken before the change as
  // well, shows the new one.
  EXPECT_EQ(L"old", xmlOf(oldText));
  EXPECT_EQ(L"a=\"new\"", xmlOf(attribute));
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"");
  ASSERT_EQ(S_OK, attribute->put_nodeValue(value));
  // Frees the BSTR and empties the variant, so getAttribute can fill it again below.
  VariantClear(&value);
  EXPECT_EQ(L"<r a=\"\"/>\r\n", xmlOf(doc));
  BSTR name = SysAllocString(L"a");
  ASSERT_EQ(S_OK, r->getAttribute(name, &value));
  SysFreeString(name);
  // An empty attribute is still present: the result is a string of length 0, not VT_NULL.
  EXPECT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(0u, SysStringLen(value.bstrVal));
  VariantClear(&value);
}

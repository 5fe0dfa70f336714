// The XML DOM document: parsing, the xml text, building and moving nodes, lookups and parse errors.
#include "msxml_fixture.h"

using namespace msxmltest;

// Output is normalised, not copied: empty elements collapse to <a/>, attributes get double quotes
// and single spaces, and &apos; comes back as a plain quote because it needs no escape between
// double quotes. Each top-level node is followed by a CR LF, so a comment before the root puts one
// there as well.
TEST_F(Msxml, LoadedTextIsWrittenBackAsMsxmlWritesIt) {
  struct Case {
    const wchar_t* source;
    const wchar_t* xml;
  } cases[] = {
      {L"<XmlError/>", L"<XmlError/>\r\n"},
      {L"<a></a>", L"<a/>\r\n"},
      {L"<a  b='1'   c=\"2\" />", L"<a b=\"1\" c=\"2\"/>\r\n"},
      {L"<a>x &amp; &lt; &gt; \" '</a>", L"<a>x &amp; &lt; &gt; \" '</a>\r\n"},
      {L"<a b='&amp;&lt;&gt;&quot;&apos;'/>", L"<a b=\"&amp;&lt;&gt;&quot;'\"/>\r\n"},
      {L"<!--c--><a><![CDATA[<x>&]]></a>", L"<!--c-->\r\n<a><![CDATA[<x>&]]></a>\r\n"},
      {L"<?xml version=\"1.0\"?><a/>", L"<?xml version=\"1.0\"?>\r\n<a/>\r\n"},
      {L"<a>\u00e9\u4e2d</a>", L"<a>\u00e9\u4e2d</a>\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(VARIANT_TRUE, loadXml(c.source)) << shown(c.source);
    EXPECT_EQ(c.xml, xmlOf(doc)) << shown(c.source) << " gave " << shown(xmlOf(doc));
  }
}

// Setting Error a second time replaces its value in place: it stays ahead of ErrorCode and does
// not move to the end.
TEST_F(Msxml, AttributesKeepTheOrderTheyWereSetInAndAreEscaped) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<XmlError/>"));
  IXMLDOMElementPtr element = root();
  ASSERT_TRUE(element != nullptr);
  setAttribute(element, L"Error", L"first");
  setAttribute(element, L"ErrorCode", L"a&b<c>d\"e'f");
  setAttribute(element, L"ErrorDetails", L"");
  setAttribute(element, L"Error", L"replaced");
  EXPECT_EQ(L"<XmlError Error=\"replaced\" ErrorCode=\"a&amp;b&lt;c&gt;d&quot;e'f\" ErrorDetails=\"\"/>\r\n",
            xmlOf(doc));
  // The same markup without the closing CR LF, which belongs to the document's text and not to the
  // element's.
  EXPECT_EQ(L"<XmlError Error=\"replaced\" ErrorCode=\"a&amp;b&lt;c&gt;d&quot;e'f\" ErrorDetails=\"\"/>",
            xmlOf(element));

  VARIANT value;
  BSTR name = SysAllocString(L"ErrorCode");
  // The variant is purely an output here, so it needs no VariantInit before the call.
  EXPECT_EQ(S_OK, element->getAttribute(name, &value));
  EXPECT_EQ(VT_BSTR, value.vt);
  // The DOM holds the plain value. Escapes exist only in the xml text.
  EXPECT_EQ(L"a&b<c>d\"e'f", std::wstring(value.bstrVal));
  // Frees the returned string. Without it the next call would overwrite the variant and leak it.
  VariantClear(&value);
  SysFreeString(name);
  name = SysAllocString(L"Missing");
  // A missing attribute is S_FALSE with VT_NULL, not an error, and leaves nothing to free.
  EXPECT_EQ(S_FALSE, element->getAttribute(name, &value));
  EXPECT_EQ(VT_NULL, value.vt);
  SysFreeString(name);
}

// Created nodes belong to the document but hang nowhere until appended. The child gets its
// attribute and text first and enters the tree last.
TEST_F(Msxml, BuiltTreeWithCreatedElementsAndText) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<Tree/>"));
  IXMLDOMElementPtr tree = root();
  IXMLDOMElementPtr child;
  BSTR name = SysAllocString(L"Dir");
  ASSERT_EQ(S_OK, doc->createElement(name, &child));
  SysFreeString(name);
  setAttribute(child, L"Name", L"a b");
  IXMLDOMTextPtr text;
  BSTR data = SysAllocString(L"x<y");
  ASSERT_EQ(S_OK, doc->createTextNode(data, &text));
  SysFreeString(data);
  IXMLDOMNodePtr out;
  ASSERT_EQ(S_OK, child->appendChild(text, &out));
  // The out parameter hands back the node that was passed in, not a copy. Comparing two COM smart
  // pointers checks object identity.
  EXPECT_TRUE(out == text);
  // The out parameter may be null when the caller has no use for the node.
  ASSERT_EQ(S_OK, tree->appendChild(child, nullptr));
  // The text was given as x<y and must not be escaped by the caller, since writing does that.
  EXPECT_EQ(L"<Dir Name=\"a b\">x&lt;y</Dir>", xmlOf(select(doc, L"/Tree/Dir")));
}

// A node has one parent, so appending it elsewhere takes it out of its old place. The root's
// children go from a, b, c to b, c with a inside b, and then to c, b.
TEST_F(Msxml, AppendChildMovesANodeAlreadyInTheTree) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r><a/><b/><c/></r>"));
  IXMLDOMElementPtr r = root();
  IXMLDOMNodePtr a = select(r, L"a");
  IXMLDOMNodePtr b = select(r, L"b");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  ASSERT_EQ(S_OK, b->appendChild(a, nullptr));
  EXPECT_TRUE(select(r, L"a", S_FALSE) == nullptr);
  EXPECT_EQ(L"<a/>", xmlOf(select(r, L"b/a")));
  // Here the node already is a child of this parent, so the append changes its position and must
  // not duplicate it.
  ASSERT_EQ(S_OK, r->appendChild(b, nullptr));
  IXMLDOMNodePtr last;
  ASSERT_EQ(S_OK, r->get_lastChild(&last));
  BSTR name = nullptr;
  last->get_nodeName(&name);
  EXPECT_EQ(L"b", take(name));
  IXMLDOMNodeListPtr children;
  r->get_childNodes(&children);
  LONG length = 0;
  children->get_length(&length);
  // Two are left, c and b, since a now counts as a child of b.
  EXPECT_EQ(2, length);
}

// Removal works on direct children only, and a removed subtree lives on for as long as it is
// referenced.
TEST_F(Msxml, RemoveChildDetachesOnlyItsOwnChildren) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r><a><x/></a><b/></r>"));
  IXMLDOMElementPtr r = root();
  IXMLDOMNodePtr a = select(r, L"a");
  IXMLDOMNodePtr x = select(r, L"a/x");
  IXMLDOMNodePtr removed;
  // x is a grandchild of r, so the call is refused and the out pointer stays null.
  EXPECT_EQ(E_INVALIDARG, r->removeChild(x, &removed));
  EXPECT_TRUE(removed == nullptr);
  ASSERT_EQ(S_OK, r->removeChild(a, &removed));
  EXPECT_TRUE(removed == a);
  EXPECT_TRUE(select(r, L"a", S_FALSE) == nullptr);
  // The removed node stays usable and can come back.
  EXPECT_TRUE(select(removed, L"x") != nullptr);
  IXMLDOMNodePtr parent;
  // A detached node has no parent, which is reported as S_FALSE with a null pointer.
  EXPECT_EQ(S_FALSE, a->get_parentNode(&parent));
  EXPECT_TRUE(parent == nullptr);
  // Putting a back brings its child x along.
  ASSERT_EQ(S_OK, r->appendChild(a, nullptr));
  EXPECT_TRUE(select(r, L"a/x") != nullptr);
}

// The child list is a live view of the tree, not a snapshot taken when it was fetched.
TEST_F(Msxml, ChildNodesFollowTheTree) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r><a/>text<b/></r>"));
  IXMLDOMElementPtr r = root();
  IXMLDOMNodeListPtr children;
  ASSERT_EQ(S_OK, r->get_childNodes(&children));
  LONG length = 0;
  ASSERT_EQ(S_OK, children->get_length(&length));
  EXPECT_EQ(3, length);
  struct Case {
    LONG index;
    HRESULT result;
    DOMNodeType type;
    const wchar_t* name;
  } cases[] = {
      {0, S_OK, NODE_ELEMENT, L"a"}, {1, S_OK, NODE_TEXT, L"#text"}, {2, S_OK, NODE_ELEMENT, L"b"},
      {3, S_FALSE, NODE_INVALID, nullptr}, {-1, S_FALSE, NODE_INVALID, nullptr},
  };
  for (const Case& c : cases) {
    IXMLDOMNodePtr item;
    // Valid indexes are 0 to 2. One past the end and a negative index both give S_FALSE and no
    // item.
    EXPECT_EQ(c.result, children->get_item(c.index, &item)) << c.index;
    if (c.name == nullptr) {
      EXPECT_TRUE(item == nullptr);
      continue;
    }
    DOMNodeType type = NODE_INVALID;
    item->get_nodeType(&type);
    EXPECT_EQ(c.type, type);
    BSTR name = nullptr;
    item->get_nodeName(&name);
    EXPECT_EQ(c.name, take(name));
  }
  IXMLDOMNodePtr a = select(r, L"a");
  ASSERT_EQ(S_OK, r->removeChild(a, nullptr));
  // Asks the list fetched before the removal, and it must now report 2 instead of 3.
  ASSERT_EQ(S_OK, children->get_length(&length));
  EXPECT_EQ(2, length);
}

// A path starting with a slash begins at the document, others at the node asked. Finding nothing
// is S_FALSE with a null node, not a failure code.
TEST_F(Msxml, SelectSingleNodeFindsPathsAndAnswersNothingWithoutFailing) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<Config><Table name='t1'><Row/></Table><Table name='t2'/></Config>"));
  IXMLDOMElementPtr r = root();
  // Two elements match this path. The first in document order is returned, which the name t1
  // confirms.
  IXMLDOMNodePtr first = select(doc, L"/Config/Table");
  ASSERT_TRUE(first != nullptr);
  // The lambda returns an owned BSTR and take frees it.
  EXPECT_EQ(L"t1", take([&] {
              BSTR text = nullptr;
              IXMLDOMNodePtr name = select(first, L"@name");
              name->get_text(&text);
              return text;
            }()));
  // Starts from the Config element, so its own name is not part of the path.
  EXPECT_EQ(L"<Row/>", xmlOf(select(r, L"Table/Row")));
  EXPECT_TRUE(select(r, L"Table/Missing", S_FALSE) == nullptr);
  EXPECT_TRUE(select(r, L"Nothing", S_FALSE) == nullptr);

  IXMLDOMNodePtr attribute = select(first, L"@name");
  ASSERT_TRUE(attribute != nullptr);
  DOMNodeType type = NODE_INVALID;
  attribute->get_nodeType(&type);
  EXPECT_EQ(NODE_ATTRIBUTE, type);
}

// Goes through what each kind of node answers: elements have attributes but no value, text has a
// value but no attributes, and nodes without a name of their own report a fixed one such as
// #comment.
TEST_F(Msxml, NodeValuesAttributesAndKinds) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r a='1' b='two'>text<!--note--></r>"));
  IXMLDOMElementPtr r = root();
  VARIANT value;
  // No value is reported as S_FALSE and VT_NULL, the same as for a missing attribute.
  EXPECT_EQ(S_FALSE, r->get_nodeValue(&value));
  EXPECT_EQ(VT_NULL, value.vt);

  IXMLDOMNamedNodeMapPtr attributes;
  ASSERT_EQ(S_OK, r->get_attributes(&attributes));
  LONG length = 0;
  attributes->get_length(&length);
  EXPECT_EQ(2, length);
  IXMLDOMNodePtr item;
  BSTR name = SysAllocString(L"b");
  ASSERT_EQ(S_OK, attributes->getNamedItem(name, &item));
  SysFreeString(name);
  ASSERT_EQ(S_OK, item->get_nodeValue(&value));
  EXPECT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(L"two", std::wstring(value.bstrVal));
  VariantClear(&value);
  name = SysAllocString(L"B");
  // Names are case sensitive, so B does not find b.
  EXPECT_EQ(S_FALSE, attributes->getNamedItem(name, &item));
  EXPECT_TRUE(item == nullptr);
  SysFreeString(name);

  IXMLDOMNodePtr text;
  ASSERT_EQ(S_OK, r->get_firstChild(&text));
  ASSERT_EQ(S_OK, text->get_nodeValue(&value));
  EXPECT_EQ(L"text", std::wstring(value.bstrVal));
  VariantClear(&value);
  IXMLDOMNamedNodeMapPtr none;
  EXPECT_EQ(S_FALSE, text->get_attributes(&none));
  EXPECT_TRUE(none == nullptr);

  IXMLDOMNodePtr comment;
  // The root has two children, the text and the comment, so the last one is the comment.
  ASSERT_EQ(S_OK, r->get_lastChild(&comment));
  DOMNodeType type = NODE_INVALID;
  comment->get_nodeType(&type);
  EXPECT_EQ(NODE_COMMENT, type);
  BSTR nodeName = nullptr;
  comment->get_nodeName(&nodeName);
  EXPECT_EQ(L"#comment", take(nodeName));
  doc->get_nodeType(&type);
  EXPECT_EQ(NODE_DOCUMENT, type);
  doc->get_nodeName(&nodeName);
  EXPECT_EQ(L"#document", take(nodeName));
}

// A parse that fails must drop the earlier content as well as report an error. The samples include
// an unclosed element, a mismatched end tag, two roots, an unquoted attribute value and bare text.
TEST_F(Msxml, ParseFailuresLeaveAnEmptyDocumentAndAReason) {
  const wchar_t* broken[] = {L"", L"<a>", L"<a></b>", L"<a/><b/>", L"<a b=1/>", L"text"};
  for (const wchar_t* source : broken) {
    // A good document goes in before each broken one. Its code of 0 shows that the error is reset,
    // and its root would still be there if the failed parse had left the tree alone.
    ASSERT_EQ(VARIANT_TRUE, loadXml(L"<previous/>"));
    EXPECT_EQ(0, parseErrorCode());
    EXPECT_EQ(VARIANT_FALSE, loadXml(source)) << shown(source);
    std::wstring reason;
    EXPECT_NE(0, parseErrorCode(&reason)) << shown(source);
    EXPECT_FALSE(reason.empty()) << shown(source);
    EXPECT_TRUE(root() == nullptr) << shown(source);
  }
  IXMLDOMParseErrorPtr error;
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<ok/>"));
  ASSERT_EQ(S_OK, doc->get_parseError(&error));
  LONG code = -1;
  // No error is reported as S_FALSE together with a code of 0. The -1 above shows that the 0 was
  // really written.
  EXPECT_EQ(S_FALSE, error->get_errorCode(&code));
  EXPECT_EQ(0, code);
}

// Reads a file by its Windows path, then asks the same document for a file that is not there.
TEST_F(Msxml, LoadReadsAFileAndReportsAMissingOne) {
  const std::wstring path = dir + L"\\panel.xml";
  writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Config>\r\n  <Table name=\"x\"/>\r\n</Config>\r\n");
  ASSERT_EQ(VARIANT_TRUE, load(path));
  // Picks out one element, so the line ends and indentation around it do not affect the
  // comparison.
  EXPECT_EQ(L"<Table name=\"x\"/>", xmlOf(select(doc, L"/Config/Table")));

  EXPECT_EQ(VARIANT_FALSE, load(dir + L"\\missing.xml"));
  std::wstring reason;
  EXPECT_NE(0, parseErrorCode(&reason));
  EXPECT_FALSE(reason.empty());
  // A file that cannot be read empties the document just as malformed text does, so the Config
  // tree from before is gone.
  EXPECT_TRUE(root() == nullptr);
}

// Both files refer to a neighbour in the same folder that does exist, so its content would show up
// in the xml text if the reference were followed.
TEST_F(Msxml, ExternalEntitiesAndDtdsAreNotFetched) {
  const std::wstring secret = dir + L"\\secret.txt";
  writeFile(secret, "TOPSECRET");
  const std::wstring path = dir + L"\\entity.xml";
  writeFile(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e SYSTEM \"secret.txt\">]>\n<r>&e;</r>\n");
  // Both switches are set before loading, since they govern how the parse is done.
  ASSERT_EQ(S_OK, doc->put_resolveExternals(VARIANT_FALSE));
  ASSERT_EQ(S_OK, doc->put_validateOnParse(VARIANT_FALSE));
  // The result is ignored on purpose: whether the document is accepted or refused, the neighbour's
  // text must not appear in it.
  load(path);
  EXPECT_EQ(std::wstring::npos, xmlOf(doc).find(L"TOPSECRET")) << shown(xmlOf(doc));

  // Nor is an external DTD read for the entities it declares.
  writeFile(dir + L"\\outside.dtd", "<!ENTITY leak \"FROMDTD\">");
  const std::wstring withDtd = dir + L"\\dtd.xml";
  writeFile(withDtd, "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"outside.dtd\">\n<r>&leak;</r>\n");
  load(withDtd);
  EXPECT_EQ(std::wstring::npos, xmlOf(doc).find(L"FROMDTD")) << shown(xmlOf(doc));
}

// Runs the same get, put, get sequence over each property through pointers to the COM methods.
TEST_F(Msxml, PropertiesKeepWhatIsSet) {
  struct Case {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IXMLDOMDocument::*get)(VARIANT_BOOL*);
    HRESULT (STDMETHODCALLTYPE IXMLDOMDocument::*put)(VARIANT_BOOL);
    VARIANT_BOOL initial;
  } cases[] = {
      {"async", &IXMLDOMDocument::get_async, &IXMLDOMDocument::put_async, VARIANT_TRUE},
      {"preserveWhiteSpace", &IXMLDOMDocument::get_preserveWhiteSpace, &IXMLDOMDocument::put_preserveWhiteSpace,
       VARIANT_FALSE},
  };
  // The member pointers are applied with ->*, which needs the raw interface pointer and not the
  // smart pointer.
  IXMLDOMDocument* raw = doc;
  for (const Case& c : cases) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the comparison shows that the
    // getter wrote a value.
    VARIANT_BOOL value = 7;
    EXPECT_EQ(S_OK, (raw->*c.get)(&value)) << c.name;
    EXPECT_EQ(c.initial, value) << c.name;
    // Sets the opposite of the initial value. After the loop async is off and preserveWhiteSpace
    // is on, and the whitespace check below depends on the latter.
    EXPECT_EQ(S_OK, (raw->*c.put)(c.initial == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE)) << c.name;
    (raw->*c.get)(&value);
    EXPECT_EQ(c.initial == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE, value) << c.name;
  }
  // Kept whitespace stays in the tree and in the text.
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<a> <b/></a>"));
  EXPECT_EQ(L"<a> <b/></a>\r\n", xmlOf(doc));
}

// The same characters are written differently by place. In an attribute, tab, LF and CR become
// &#9;, &#10; and &#13;, as a parser would otherwise turn them into spaces. In element text a tab
// stays as it is.
TEST_F(Msxml, LineEndsAndTabsAreWrittenAsMsxmlWritesThem) {
  ASSERT_EQ(VARIANT_TRUE, loadXml(L"<r/>"));
  IXMLDOMElementPtr r = root();
  setAttribute(r, L"v", L"x\ty\nz\rw");
  IXMLDOMTextPtr text;
  // Holds a lone LF and a CR LF pair. Both come out as CR LF, so the pair must not gain a second
  // CR.
  BSTR data = SysAllocString(L"p\nq\r\ns\tt");
  ASSERT_EQ(S_OK, doc->createTextNode(data, &text));
  SysFreeString(data);
  ASSERT_EQ(S_OK, r->appendChild(text, nullptr));
  EXPECT_EQ(L"<r v=\"x&#9;y&#10;z&#13;w\">p\r\nq\r\ns\tt</r>\r\n", xmlOf(doc)) << shown(xmlOf(doc));
}

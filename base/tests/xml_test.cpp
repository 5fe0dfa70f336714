// The XML DOM helpers over the platform's MSXML: loading, attributes, selection, values, kinds.
#include "base/xml/vxml.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include "base/runtime/vexception.h"
#include "fstestfolder.h"

namespace {

// Gives the tests a fresh MSXML document with a small Config tree, inside a COM session that SetUp
// opens and TearDown closes. The tests call the vxml helpers on nodes picked from it and compare
// the results with fixed values or with what direct MSXML calls report.
class Vxml : public testing::Test {
protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, the answer when COM is already initialized on this thread.
    // That call must be balanced by CoUninitialize as well.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(S_OK, doc.CreateInstance(L"Msxml2.DOMDocument", nullptr, CLSCTX_ALL));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, doc->loadXML(_bstr_t(L"<Config><Table name='Domains' Kind='x'>text<Row/></Table><Empty/></Config>"),
                                 &ok));
    ASSERT_EQ(VARIANT_TRUE, ok);
  }
  void TearDown() override {
    // The fixture's members are destroyed after TearDown, so the document is released here, while
    // COM is still running.
    doc = nullptr;
    CoUninitialize();
  }

  IXMLDOMNodePtr node(const wchar_t* path) {
    IXMLDOMNodePtr found;
    // MSXML answers S_FALSE when nothing matches, so requiring S_OK makes a mistyped path fail
    // here instead of passing on a null node.
    EXPECT_EQ(S_OK, doc->selectSingleNode(_bstr_t(path), &found)) << path;
    return found;
  }

  // The platform's own reason for a failed load of the file.
  std::wstring reasonFor(const std::wstring& path) {
    IXMLDOMDocumentPtr other;
    EXPECT_EQ(S_OK, other.CreateInstance(L"Msxml2.DOMDocument", nullptr, CLSCTX_ALL));
    // Both settings match the two false arguments the tests give vxmlLoad, so the two loads should
    // fail for the same reason.
    other->put_validateOnParse(VARIANT_FALSE);
    other->put_resolveExternals(VARIANT_FALSE);
    VARIANT_BOOL ok = VARIANT_TRUE;
    other->load(_variant_t(path.c_str()), &ok);
    EXPECT_EQ(VARIANT_FALSE, ok);
    IXMLDOMParseErrorPtr error;
    other->get_parseError(&error);
    BSTR reason = nullptr;
    error->get_reason(&reason);
    // A null BSTR is valid and means empty text, but a wstring must not be built from a null
    // pointer.
    std::wstring text = reason != nullptr ? std::wstring(reason, SysStringLen(reason)) : std::wstring();
    SysFreeString(reason);
    return text;
  }

  IXMLDOMDocumentPtr doc;
};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. S_OK means
// nothing was thrown, and exceptions other than _com_error pass through to the test.
HRESULT comErrorOf(void (*call)()) {
  try {
    call();
  } catch (const _com_error& e) {
    return e.Error();
  }
  return S_OK;
}

} // namespace

TEST_F(Vxml, LoadReturnsTheParsedFile) {
  FsTestFolder folder;
  const std::wstring path = folder / L"config.xml";
  FsTestFolder::writeFile(path, "<?xml version=\"1.0\"?>\r\n<Config>\r\n  <Table name=\"t\"/>\r\n</Config>\r\n");
  IXMLDOMDocumentPtr loaded = vxmlLoad(path, false, false);
  ASSERT_TRUE(loaded != nullptr);
  EXPECT_EQ(L"t", vxmlGetAttribute(vxmlSelectSingleNode(loaded, L"/Config/Table"), L"name", L""));
  // Starts as true, so a getter that wrote nothing would fail the next check.
  VARIANT_BOOL flag = VARIANT_TRUE;
  loaded->get_validateOnParse(&flag);
  EXPECT_EQ(VARIANT_FALSE, flag);
  loaded->get_resolveExternals(&flag);
  EXPECT_EQ(VARIANT_FALSE, flag);
}

TEST_F(Vxml, LoadFailuresNameTheReasonAndTheFile) {
  FsTestFolder folder;
  const std::wstring broken = folder / L"broken.xml";
  FsTestFolder::writeFile(broken, "<Config><Table></Config>");
  // One file exists but leaves Table unclosed, the other does not exist. Both must end in the same
  // kind of exception.
  for (const std::wstring& path : {broken, folder / L"missing.xml"}) {
    const std::wstring reason = reasonFor(path);
    // An empty reason would reduce the message check below to its fixed part and the path.
    ASSERT_FALSE(reason.empty());
    try {
      vxmlLoad(path, false, false);
      ADD_FAILURE() << "no failure";
    } catch (const vexception& e) {
      // The expected reason is asked from MSXML at run time, so the check does not depend on the
      // wording or language of the installed parser.
      EXPECT_EQ(reason + L" at load " + path, e.messageText());
      ASSERT_EQ(1u, e.locations().size());
      EXPECT_EQ(L"", e.locations()[0].context);
      EXPECT_EQ("vxmlLoad", e.locations()[0].function);
      // The line number is part of the expected result, so moving the place that vxmlLoad reports
      // breaks this check.
      EXPECT_EQ(42, e.locations()[0].line);
    }
  }
}

TEST_F(Vxml, SetAttributeWritesInOrderAndRefusesANullElement) {
  IXMLDOMElementPtr root;
  ASSERT_EQ(S_OK, doc->get_documentElement(&root));
  vxmlSetAttribute(root, L"B", L"2");
  // The ampersand and the quote must come back as written, so escaping stays a matter of the
  // serialized XML.
  vxmlSetAttribute(root, L"A", L"x&\"y");
  EXPECT_EQ(L"x&\"y", vxmlGetAttribute(root, L"A", L"none"));
  IXMLDOMNodePtr empty = node(L"/Config/Empty");
  // Converting between the smart pointers queries the node for its element interface.
  IXMLDOMElementPtr element = empty;
  // Z is set before Y, so the serialized text shows that attributes keep the order of the calls
  // and are not sorted.
  vxmlSetAttribute(element, L"Z", L"1");
  vxmlSetAttribute(element, L"Y", L"2");
  BSTR xml = nullptr;
  element->get_xml(&xml);
  EXPECT_EQ(L"<Empty Z=\"1\" Y=\"2\"/>", std::wstring(xml));
  SysFreeString(xml);
  EXPECT_EQ(E_POINTER, comErrorOf([] { vxmlSetAttribute(nullptr, L"A", L"1"); }));
}

TEST_F(Vxml, SelectSingleNodeAnswersNullWhenNothingMatches) {
  IXMLDOMNodePtr table = vxmlSelectSingleNode(doc, L"/Config/Table");
  EXPECT_TRUE(vxmlIsNode(table, NODE_ELEMENT, L"Table"));
  EXPECT_TRUE(vxmlSelectSingleNode(doc, L"/Config/Missing") == nullptr);
  // A relative path is resolved from the node passed in, here Table. A search without a match
  // gives null, whereas a null starting node raises E_POINTER.
  EXPECT_TRUE(vxmlSelectSingleNode(table, L"Nothing/Here") == nullptr);
  EXPECT_EQ(E_POINTER, comErrorOf([] { vxmlSelectSingleNode(nullptr, L"/Config"); }));
}

TEST_F(Vxml, NodeValueGivesTheDefaultWhereThereIsNoText) {
  struct Case {
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"/Config/Table", L"default"},       // an element's value is null
      {L"/Config/Table/@name", L"Domains"}, // an attribute
      {L"/Config/Table/text()", L"text"},   // a text node
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, vxmlNodeValue(node(c.path), L"default")) << c.path;
  EXPECT_EQ(L"default", vxmlNodeValue(nullptr, L"default"));
}

TEST_F(Vxml, GetAttributeReadsTheValueOrTheDefault) {
  IXMLDOMNodePtr table = node(L"/Config/Table");
  EXPECT_EQ(L"Domains", vxmlGetAttribute(table, L"name", L""));
  EXPECT_EQ(L"x", vxmlGetAttribute(table, L"Kind", L""));
  EXPECT_EQ(L"", vxmlGetAttribute(table, L"missing", L""));
  // Attribute names are matched with case: the element has name but not NAME, so the default comes
  // back.
  EXPECT_EQ(L"fallback", vxmlGetAttribute(table, L"NAME", L"fallback"));
  EXPECT_EQ(E_POINTER, comErrorOf([] { vxmlGetAttribute(nullptr, L"name", L""); }));
}

// A text node has no attribute map at all. That raises E_POINTER, unlike an element that merely
// lacks the attribute and yields the default.
TEST_F(Vxml, GetAttributeOfANodeWithoutAttributesRaises) {
  IXMLDOMNodePtr text = node(L"/Config/Table/text()");
  HRESULT hr = S_OK;
  try {
    vxmlGetAttribute(text, L"name", L"");
  } catch (const _com_error& e) {
    hr = e.Error();
  }
  EXPECT_EQ(E_POINTER, hr);
}

// An empty name accepts whatever name the node has, but the type must still match: Table with
// NODE_TEXT and an empty name is false. A null node gives false instead of raising.
TEST_F(Vxml, IsNodeComparesTypeAndNameWithoutCase) {
  IXMLDOMNodePtr table = node(L"/Config/Table");
  IXMLDOMNodePtr text = node(L"/Config/Table/text()");
  struct Case {
    IXMLDOMNode* node;
    DOMNodeType type;
    const wchar_t* name;
    bool expected;
  } cases[] = {
      {table, NODE_ELEMENT, L"table", true}, {table, NODE_ELEMENT, L"TABLE", true},
      {table, NODE_ELEMENT, L"", true},      {table, NODE_ELEMENT, L"Tables", false},
      {table, NODE_TEXT, L"", false},        {text, NODE_TEXT, L"", true},
      {text, NODE_ELEMENT, L"", false},      {nullptr, NODE_ELEMENT, L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, vxmlIsNode(c.node, c.type, c.name)) << c.name << " " << static_cast<int>(c.type);
  }
}

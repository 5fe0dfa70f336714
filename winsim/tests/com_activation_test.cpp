// COM activation: ProgIDs, CoCreateInstance's answers, reference counts and QueryInterface rules.
#include <windows.h>
#include <objbase.h>
#include <msxml2.h>

#include <comdef.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Taking the tail as a reference to an array lets a row pass either a shared named tail or a
// braced list of eight bytes.
GUID guid(DWORD a, WORD b, WORD c, const BYTE (&d)[8]) {
  GUID g = {a, b, c, {d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]}};
  return g;
}

// The last eight bytes shared by the IXMLDOM ids whose first field runs from 0x2933BF80 to
// 0x2933BF87; olderTail belongs to IXMLDOMParseError.
const BYTE domTail[8] = {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60};
const BYTE olderTail[8] = {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82};

// Gives a test an initialised COM thread. CoInitialize may also answer S_FALSE when the thread was
// initialised before; that counts as success and needs its own CoUninitialize, hence SUCCEEDED and
// not a comparison with S_OK.
class ComActivation : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

} // namespace

TEST(ComIdentifiers, InterfaceAndClassIdsAreTheDocumentedOnes) {
  struct Case {
    const char* name;
    // A reference to the library's own constant, compared with an id spelled out in numbers so
    // that a wrong constant cannot confirm itself.
    const GUID& actual;
    GUID expected;
  } cases[] = {
      {"IXMLDOMNode", IID_IXMLDOMNode, guid(0x2933BF80, 0x7B36, 0x11D2, domTail)},
      {"IXMLDOMDocument", IID_IXMLDOMDocument, guid(0x2933BF81, 0x7B36, 0x11D2, domTail)},
      {"IXMLDOMNodeList", IID_IXMLDOMNodeList, guid(0x2933BF82, 0x7B36, 0x11D2, domTail)},
      {"IXMLDOMNamedNodeMap", IID_IXMLDOMNamedNodeMap, guid(0x2933BF83, 0x7B36, 0x11D2, domTail)},
      {"IXMLDOMAttribute", IID_IXMLDOMAttribute, guid(0x2933BF85, 0x7B36, 0x11D2, domTail)},
      {"IXMLDOMElement", IID_IXMLDOMElement, guid(0x2933BF86, 0x7B36, 0x11D2, domTail)},
      {"IXMLDOMText", IID_IXMLDOMText, guid(0x2933BF87, 0x7B36, 0x11D2, domTail)},
      {"IXMLDOMParseError", IID_IXMLDOMParseError, guid(0x3EFAA426, 0x272F, 0x11D2, olderTail)},
      {"CLSID_DOMDocument30", CLSID_DOMDocument30,
       guid(0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21})},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.actual == c.expected) << c.name;
}

TEST(ComIdentifiers, ProgIdsNameTheDocumentClasses) {
  const GUID independent = guid(0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4});
  // The second row differs from the first only in case and must find the same class. The GUID_NULL
  // in the failing rows just fills the field, as clsid is compared only after S_OK.
  struct Case {
    const wchar_t* progId;
    HRESULT result;
    GUID clsid;
  } cases[] = {
      {L"Msxml2.DOMDocument", S_OK, independent},
      {L"MSXML2.domdocument", S_OK, independent},
      {L"Msxml2.DOMDocument.3.0", S_OK, CLSID_DOMDocument30},
      {L"Msxml2.NoSuchThing", CO_E_CLASSSTRING, GUID_NULL},
      {L"", CO_E_CLASSSTRING, GUID_NULL},
  };
  for (const Case& c : cases) {
    // Starts as an id that no row expects, so a call that reports S_OK without writing the class
    // is caught.
    CLSID clsid = guid(1, 2, 3, domTail);
    // The label is the first character's code, 77 for M and 0 for the empty string, because a wide
    // string would not print as text in a narrow stream.
    EXPECT_EQ(c.result, CLSIDFromProgID(c.progId, &clsid)) << static_cast<int>(c.progId[0]);
    if (c.result == S_OK) {
      EXPECT_TRUE(clsid == c.clsid);
    }
  }
}

TEST(ComActivationUninitialised, CreationNeedsCoInitializeOnTheThread) {
  HRESULT before = E_FAIL;
  HRESULT after = E_FAIL;
  void* object = reinterpret_cast<void*>(1);
  // COM is initialised per thread, so a fresh thread gives a known uninitialised start whatever
  // the test's main thread has done. Joining at once lets the plain locals be read below without a
  // lock.
  std::thread([&] {
    before = CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, &object);
    if (SUCCEEDED(CoInitialize(nullptr))) {
      IXMLDOMDocument* document = nullptr;
      after = CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&document));
      // The document has to go before CoUninitialize, after which its server may no longer be
      // loaded.
      if (document != nullptr) document->Release();
      CoUninitialize();
    }
  }).join();
  EXPECT_EQ(CO_E_NOTINITIALIZED, before);
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(S_OK, after);
}

TEST_F(ComActivation, CreationFailuresAnswerWithTheirCodes) {
  const CLSID unknown = guid(0x0BADC0DE, 0x1234, 0x5678, domTail);
  // A real object for the aggregation row. That row also asks for IID_IUnknown, as aggregation
  // requires, so the class's refusal to be aggregated is the only reason left to fail.
  IUnknown* outer = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&outer)));
  struct Case {
    const char* name;
    const CLSID& clsid;
    IUnknown* outer;
    DWORD context;
    const IID& iid;
    HRESULT result;
  } cases[] = {
      {"unregistered class", unknown, nullptr, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"interface the document lacks", CLSID_DOMDocument30, nullptr, CLSCTX_ALL, IID_IXMLDOMElement, E_NOINTERFACE},
      {"aggregation", CLSID_DOMDocument30, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_NOAGGREGATION},
  };
  for (const Case& c : cases) {
    // The non-null start value proves that a failed creation clears the caller's pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.result, CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &object)) << c.name;
    EXPECT_EQ(nullptr, object) << c.name;
  }
  outer->Release();
  // Without a place for the result there is nothing to clear, so the answer is an error code
  // alone.
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
}

TEST_F(ComActivation, ReferenceCountsAndIdentityFollowTheRules) {
  IXMLDOMDocument* document = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document)));
  // Creation hands over one reference, so AddRef answers 2 and Release goes back to 1.
  EXPECT_EQ(2u, document->AddRef());
  EXPECT_EQ(1u, document->Release());

  // Every interface of one object answers the same IUnknown, and each query holds a reference.
  IUnknown* unknown1 = nullptr;
  IUnknown* unknown2 = nullptr;
  IDispatch* dispatch = nullptr;
  IXMLDOMNode* node = nullptr;
  ASSERT_EQ(S_OK, document->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown1)));
  ASSERT_EQ(S_OK, document->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  ASSERT_EQ(S_OK, document->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&node)));
  ASSERT_EQ(S_OK, node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown2)));
  // COM promises a stable pointer only for IUnknown, so object identity is tested on these two,
  // one obtained through the document and one through the node.
  EXPECT_EQ(unknown1, unknown2);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, node->QueryInterface(IID_IXMLDOMElement, &none));
  EXPECT_EQ(nullptr, none);

  unknown1->Release();
  unknown2->Release();
  dispatch->Release();
  node->Release();
  // The four successful queries raised the count from 1 to 5 and the four releases above took it
  // back. A final answer of 0 shows that the failed query left no reference behind.
  EXPECT_EQ(0u, document->Release());
}

TEST_F(ComActivation, SmartPointerCreatesByProgIdAndQueriesOnAssignment) {
  IXMLDOMDocumentPtr document;
  ASSERT_EQ(S_OK, document.CreateInstance(L"Msxml2.DOMDocument", nullptr, CLSCTX_ALL));
  // Assigning between smart pointer types runs QueryInterface. E_NOINTERFACE yields a null pointer
  // instead of an exception, as the IXMLDOMElement case below shows.
  IXMLDOMNodePtr node = document;
  EXPECT_TRUE(node != nullptr);
  // The two hold different interface types, so the comparison goes through IUnknown on both sides
  // and not through the raw addresses.
  EXPECT_TRUE(node == document);
  IXMLDOMElementPtr element = document;
  EXPECT_TRUE(element == nullptr);
  IXMLDOMDocumentPtr other;
  EXPECT_EQ(CO_E_CLASSSTRING, other.CreateInstance(L"Msxml2.Nothing", nullptr, CLSCTX_ALL));
  EXPECT_TRUE(other == nullptr);
  // Calling through a null smart pointer raises E_POINTER instead of crashing.
  HRESULT hr = S_OK;
  try {
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The arrow operator throws before the method is reached. Were nothing thrown, hr would keep
    // S_OK and the final check would fail.
    other->get_async(&ok);
  } catch (const _com_error& e) {
    hr = e.Error();
  }
  EXPECT_EQ(E_POINTER, hr);
}

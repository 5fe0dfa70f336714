// The XML DOM tests' fixture: COM initialised, a new "Msxml2.DOMDocument" and a folder of the test's own.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <msxml2.h>

#include <comdef.h>

#include <gtest/gtest.h>

#include <string>

#include "files_fixture.h"

namespace msxmltest {

// Takes over the string and frees it, so a caller must not use or free it afterwards. A null BSTR
// counts as empty, and taking the length from SysStringLen keeps embedded nulls.
inline std::wstring take(BSTR text) {
  std::wstring out = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return out;
}

// Borrows the node, which must not be null. Smart pointers convert to the raw pointer on the call.
inline std::wstring xmlOf(IXMLDOMNode* node) {
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, node->get_xml(&text));
  return take(text);
}

// Printable for failure messages: the wide text as UTF-8-ish ASCII with escapes for controls.
inline std::string shown(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\r') {
      out += "\\r";
    } else if (c == L'\n') {
      out += "\\n";
    } else if (c == L'\t') {
      out += "\\t";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Different texts can print alike, since one question mark stands for each non-ASCII unit.
      // Comparisons therefore use the wide text itself.
      out += "?";
    }
  }
  return out;
}

// Gives each test a fresh document in doc, which the helpers below act on. They turn the BSTR and
// VARIANT handling of COM into plain strings and check the result codes on the way.
class Msxml : public filestest::FilesTest {
protected:
  void SetUp() override {
    FilesTest::SetUp();
    // S_FALSE, for a thread already initialised, is a success too and likewise has to be matched
    // by CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(S_OK, doc.CreateInstance(L"Msxml2.DOMDocument", nullptr, CLSCTX_ALL));
  }
  void TearDown() override {
    // The document must be released while COM is still up. Left to the member's destructor, the
    // release would come after CoUninitialize.
    doc = nullptr;
    CoUninitialize();
    FilesTest::TearDown();
  }

  // Returns whether the text parsed. Malformed text is no test failure here: the result code just
  // has to agree with the flag, S_OK with true and S_FALSE with false.
  VARIANT_BOOL loadXml(const std::wstring& text) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    BSTR source = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    HRESULT hr = doc->loadXML(source, &ok);
    SysFreeString(source);
    EXPECT_EQ(ok == VARIANT_TRUE ? S_OK : S_FALSE, hr);
    return ok;
  }
  // Null when the document has no root element, as after a failed parse.
  IXMLDOMElementPtr root() {
    IXMLDOMElementPtr element;
    doc->get_documentElement(&element);
    return element;
  }
  // A path that finds nothing gives S_FALSE and a null pointer, so callers expecting that pass
  // S_FALSE.
  IXMLDOMNodePtr select(IXMLDOMNode* from, const wchar_t* path, HRESULT expected = S_OK) {
    IXMLDOMNodePtr found;
    BSTR query = SysAllocString(path);
    EXPECT_EQ(expected, from->selectSingleNode(query, &found)) << shown(path);
    SysFreeString(query);
    return found;
  }
  void setAttribute(IXMLDOMElement* element, const wchar_t* name, const std::wstring& value) {
    BSTR n = SysAllocString(name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    EXPECT_EQ(S_OK, element->setAttribute(n, v));
    // Frees the value string, which the variant owns. The name is a separate BSTR and is freed by
    // itself.
    VariantClear(&v);
    SysFreeString(n);
  }
  // Writes the bytes unchanged, so the caller decides the encoding. A failed ASSERT leaves this
  // helper only and the test goes on.
  void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    // The file was opened without sharing, so it has to be closed before load can read it.
    CloseHandle(h);
  }
  VARIANT_BOOL load(const std::wstring& path) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    // Starts as true, so a false result must have been written by the call.
    VARIANT_BOOL ok = VARIANT_TRUE;
    HRESULT hr = doc->load(source, &ok);
    VariantClear(&source);
    EXPECT_EQ(ok == VARIANT_TRUE ? S_OK : S_FALSE, hr);
    return ok;
  }
  // Returns 0 after a good parse. The reason is fetched only when the caller passes a string for
  // it.
  LONG parseErrorCode(std::wstring* reason = nullptr) {
    IXMLDOMParseErrorPtr error;
    EXPECT_EQ(S_OK, doc->get_parseError(&error));
    LONG code = 0;
    error->get_errorCode(&code);
    if (reason != nullptr) {
      BSTR text = nullptr;
      error->get_reason(&text);
      *reason = take(text);
    }
    return code;
  }

  // Valid between SetUp and TearDown. Each load replaces its content.
  IXMLDOMDocumentPtr doc;
};

} // namespace msxmltest

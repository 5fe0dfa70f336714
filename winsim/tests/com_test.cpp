// COM's base: BSTRs, VARIANTs, the thread's error object and the COM support classes.
#include <windows.h>
#include <comdef.h>
#include <comutil.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Looks hr up in the system message table and strips one line end, so the text can be compared
// with ErrorMessage, which drops it too. When the system has no message, found becomes false and
// the result is empty, and the caller must choose another expected text.
std::wstring platformText(HRESULT hr, bool* found) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(hr),
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
  *found = n != 0;
  // A failed lookup gives n of 0, so the string is built empty and the uninitialised buffer is not
  // read.
  std::wstring text(buffer, n);
  // System messages end in CR LF, so the newline has to go first; in the other order the CR would
  // be hidden behind it and stay.
  if (!text.empty() && text.back() == L'\n') text.pop_back();
  if (!text.empty() && text.back() == L'\r') text.pop_back();
  return text;
}

// Fills the object through ICreateErrorInfo and hands it out through IErrorInfo, the reading side
// of the same object. The caller owns the one reference returned: QueryInterface added it, and the
// creating reference is released here.
IErrorInfo* makeErrorInfo(const wchar_t* description, const wchar_t* source) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(S_OK, CreateErrorInfo(&create));
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(source));
  IErrorInfo* info = nullptr;
  EXPECT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
  create->Release();
  return info;
}

} // namespace

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(L"hello");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(5u, SysStringLen(s));
  EXPECT_EQ(10u, SysStringByteLen(s));
  // The DWORD in front of the characters holds the length in bytes without the terminator: 5
  // characters of 2 bytes give 10.
  EXPECT_EQ(10u, reinterpret_cast<const DWORD*>(s)[-1]);
  EXPECT_EQ(0, static_cast<int>(s[5]));
  SysFreeString(s);

  // Embedded nulls count; a null source gives room of the asked length.
  BSTR embedded = SysAllocStringLen(L"a\0b", 3);
  EXPECT_EQ(3u, SysStringLen(embedded));
  EXPECT_EQ(L'b', embedded[2]);
  SysFreeString(embedded);
  BSTR room = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(4u, SysStringLen(room));
  // Only the terminator is checked, because with a null source the four characters before it are
  // left unset.
  EXPECT_EQ(0, static_cast<int>(room[4]));
  SysFreeString(room);

  BSTR bytes = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(3u, SysStringByteLen(bytes));
  // SysStringLen divides the byte count by the character size and drops the rest: 3 / 2 gives 1,
  // although all three bytes are stored.
  EXPECT_EQ(1u, SysStringLen(bytes));
  EXPECT_EQ(0, std::memcmp(bytes, "abc", 3));
  SysFreeString(bytes);

  // A null BSTR counts as a string of length 0, and freeing it does nothing.
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  SysFreeString(nullptr);
}

TEST(Bstr, Reallocation) {
  BSTR s = SysAllocString(L"short");
  // The old string is freed and s is replaced, so a pointer kept from before this call must not be
  // used afterwards.
  ASSERT_TRUE(SysReAllocString(&s, L"a longer text"));
  EXPECT_EQ(std::wstring(L"a longer text"), std::wstring(s, SysStringLen(s)));
  // The new text may come from the old string itself.
  ASSERT_TRUE(SysReAllocStringLen(&s, s + 2, 6));
  // s + 2 skips "a " in "a longer text", and the next 6 characters are "longer".
  EXPECT_EQ(std::wstring(L"longer"), std::wstring(s, SysStringLen(s)));
  SysFreeString(s);
}

TEST(Variant, InitClearAndCopy) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  EXPECT_EQ(VT_EMPTY, a.vt);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(L"text");
  ASSERT_EQ(S_OK, VariantCopy(&b, &a));
  EXPECT_EQ(VT_BSTR, b.vt);
  EXPECT_NE(a.bstrVal, b.bstrVal); // a deep copy
  EXPECT_EQ(std::wstring(L"text"), std::wstring(b.bstrVal, SysStringLen(b.bstrVal)));
  EXPECT_EQ(S_OK, VariantClear(&a));
  EXPECT_EQ(VT_EMPTY, a.vt);
  // b holds a string of its own after the copy, so clearing a did not free it and b needs its own
  // clear.
  EXPECT_EQ(S_OK, VariantClear(&b));
  VARIANT bad;
  VariantInit(&bad);
  // A type code that no variant may have: the clear must refuse it, since it cannot know what the
  // variant would own.
  bad.vt = 0x0FFF;
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&bad));
}

TEST(Variant, ChangeTypeBetweenCommonTypes) {
  VARIANT v, out;
  VariantInit(&v);
  VariantInit(&out);
  v.vt = VT_I4;
  v.lVal = -42;
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_BSTR));
  EXPECT_EQ(std::wstring(L"-42"), std::wstring(out.bstrVal, SysStringLen(out.bstrVal)));
  // Source and destination are the same variant, so the conversion has to read the string "-42"
  // before it frees it. This also releases the string, so out needs no separate clear.
  ASSERT_EQ(S_OK, VariantChangeType(&out, &out, 0, VT_I2)); // in place
  EXPECT_EQ(VT_I2, out.vt);
  EXPECT_EQ(-42, out.iVal);

  // VT_I2 ends at 32767, so 70000 must fail with an overflow and not be cut to its low 16 bits.
  v.lVal = 70000;
  EXPECT_EQ(DISP_E_OVERFLOW, VariantChangeType(&out, &v, 0, VT_I2));

  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_I4));
  // VARIANT_TRUE is -1, not 1, and the sign is kept when the value widens to a LONG.
  EXPECT_EQ(-1, out.lVal);
  // Names only when asked for.
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_BSTR));
  EXPECT_EQ(std::wstring(L"-1"), std::wstring(out.bstrVal, SysStringLen(out.bstrVal)));
  VariantClear(&out);
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, VARIANT_ALPHABOOL, VT_BSTR));
  EXPECT_EQ(std::wstring(L"True"), std::wstring(out.bstrVal, SysStringLen(out.bstrVal)));
  VariantClear(&out);

  v.vt = VT_R8;
  struct Real {
    double value;
    const wchar_t* text;
  } reals[] = {{0.1, L"0.1"}, {1e20, L"1E+20"}, {-0.000001, L"-1E-06"}};
  // Small and large values switch to an exponent with a capital E, a sign and at least two digits:
  // -0.000001 becomes "-1E-06", while 0.1 stays in plain form.
  for (const Real& r : reals) {
    v.dblVal = r.value;
    ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_BSTR));
    EXPECT_EQ(std::wstring(r.text), std::wstring(out.bstrVal, SysStringLen(out.bstrVal)));
    VariantClear(&out);
  }
  v.dblVal = 2.5; // halves round to even
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_I4));
  EXPECT_EQ(2, out.lVal);
  v.dblVal = 3.5;
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_I4));
  EXPECT_EQ(4, out.lVal);

  // From here v owns a string. The SysReAllocString calls below replace it in place, and the
  // VariantClear after them frees the last one.
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(L"123");
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_I4));
  EXPECT_EQ(123, out.lVal);
  // Blanks, thousands separators and the "&H" prefix of hexadecimal numbers are understood.
  struct Text {
    const wchar_t* text;
    LONG value;
  } texts[] = {{L" 17 ", 17}, {L"4,000", 4000}, {L"&H10", 16}, {L"1e3", 1000}, {L"1.5", 2}, {L"+4", 4}};
  // Text is rounded like a double: "1.5" lies halfway and goes to the even neighbour 2. "&H10" is
  // read in base 16 and gives 16.
  for (const Text& t : texts) {
    SysReAllocString(&v.bstrVal, t.text);
    ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_I4)) << t.text;
    EXPECT_EQ(t.value, out.lVal) << t.text;
  }
  SysReAllocString(&v.bstrVal, L"");
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&out, &v, 0, VT_I4));
  SysReAllocString(&v.bstrVal, L"false");
  ASSERT_EQ(S_OK, VariantChangeType(&out, &v, 0, VT_BOOL));
  EXPECT_EQ(VARIANT_FALSE, out.boolVal);
  // One stray character fails the whole conversion; the leading 12 is not returned as a partial
  // result.
  SysReAllocString(&v.bstrVal, L"12x");
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&out, &v, 0, VT_I4));
  VariantClear(&v);

  // Setting vt directly is allowed only because v was cleared just before; over a live string it
  // would leak it.
  v.vt = VT_NULL;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&out, &v, 0, VT_I4));
}

TEST(ErrorInfo, TheThreadsErrorObjectIsReadOnce) {
  IErrorInfo* info = makeErrorInfo(L"what went wrong", L"Source.Object");
  ASSERT_EQ(S_OK, SetErrorInfo(0, info));
  // SetErrorInfo keeps a reference of its own, so the object outlives this release and can still
  // be fetched below.
  info->Release();
  IErrorInfo* got = nullptr;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &got));
  ASSERT_NE(nullptr, got);
  BSTR description = nullptr;
  ASSERT_EQ(S_OK, got->GetDescription(&description));
  EXPECT_EQ(std::wstring(L"what went wrong"), std::wstring(description, SysStringLen(description)));
  SysFreeString(description);
  got->Release();
  // A non-null marker, so that the null check below proves that GetErrorInfo writes the pointer
  // even when it returns S_FALSE. The first read has already emptied the thread's slot.
  got = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &got));
  EXPECT_EQ(nullptr, got);
}

TEST(ComError, MessagesAndFallbacks) {
  bool found = false;
  std::wstring expected = platformText(E_FAIL, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(expected, std::wstring(_com_error(E_FAIL).ErrorMessage()));

  // wcode is the distance from 0x80040200 for codes in the dispatch range: 0x80040201 gives 1. The
  // base itself and codes outside the range, such as 0x8FFF1234, give 0.
  struct Case {
    HRESULT hr;
    const wchar_t* fallback;
    WORD wcode;
  } cases[] = {
      {static_cast<HRESULT>(0x80040201), L"IDispatch error #1", 1},
      {static_cast<HRESULT>(0x80040200), L"Unknown error 0x80040200", 0},
      {static_cast<HRESULT>(0x8FFF1234), L"Unknown error 0x8FFF1234", 0},
  };
  for (const Case& c : cases) {
    _com_error error(c.hr);
    EXPECT_EQ(c.hr, error.Error());
    EXPECT_EQ(c.wcode, error.WCode());
    std::wstring text = platformText(c.hr, &found);
    // Whether the system knows a code depends on the platform, so its own text is expected where
    // it has one and the fallback only otherwise.
    EXPECT_EQ(found ? text : std::wstring(c.fallback), std::wstring(error.ErrorMessage())) << std::hex << c.hr;
  }
}

TEST(ComError, DescriptionAndSourceComeFromTheErrorObject) {
  IErrorInfo* info = makeErrorInfo(L"bad thing", L"Thing.Maker");
  {
    _com_error error(E_INVALIDARG, info); // takes over the reference
    EXPECT_EQ(std::wstring(L"bad thing"), std::wstring(static_cast<const wchar_t*>(error.Description())));
    EXPECT_EQ(std::wstring(L"Thing.Maker"), std::wstring(static_cast<const wchar_t*>(error.Source())));
    _com_error copy(error);
    // The copy shares the error object instead of cloning it. ErrorInfo adds a reference for the
    // caller, hence the Release below.
    IErrorInfo* same = copy.ErrorInfo();
    EXPECT_EQ(info, same);
    same->Release();
  }
  EXPECT_EQ(0u, static_cast<unsigned>(_com_error(E_FAIL).Description().length()));
}

TEST(ComError, IssuedErrorsAreThrown) {
  try {
    _com_issue_error(E_NOINTERFACE);
    // Reached only if the call above returns, which would mean that nothing was thrown.
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(E_NOINTERFACE, e.Error());
  }
}

TEST(BstrT, SharedTextBothWidthsAndComparisons) {
  _bstr_t a(L"caf\u00e9");
  _bstr_t b = a;
  EXPECT_EQ(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b)); // shared, not copied
  EXPECT_EQ(4u, a.length());
  // The expected narrow text has the single byte E9 for U+00E9, as in Windows-1252; UTF-8 would
  // need two bytes.
  EXPECT_STREQ("caf\xE9", static_cast<const char*>(a));
  _bstr_t narrow("caf\xE9");
  EXPECT_TRUE(narrow == a);
  EXPECT_TRUE(_bstr_t(L"abc") < _bstr_t(L"abd"));
  EXPECT_TRUE(!_bstr_t());
  // Joining builds a new string. a still shares its text with b, so appending in place would
  // change both.
  _bstr_t joined = a + L"!";
  EXPECT_EQ(std::wstring(L"caf\u00e9!"), std::wstring(static_cast<const wchar_t*>(joined)));
  EXPECT_EQ(std::wstring(L"caf\u00e9"), std::wstring(static_cast<const wchar_t*>(a)));

  BSTR owned = SysAllocString(L"owned");
  _bstr_t attached;
  // Attach takes the BSTR over without copying, and Detach gives the same pointer back and leaves
  // the wrapper empty. Ownership is therefore with the test again, which frees the string once.
  attached.Attach(owned);
  EXPECT_EQ(static_cast<const wchar_t*>(owned), static_cast<const wchar_t*>(attached));
  BSTR detached = attached.Detach();
  EXPECT_EQ(owned, detached);
  EXPECT_EQ(0u, attached.length());
  SysFreeString(detached);

  // copy allocates a separate BSTR that the caller must free, unlike the wchar_t conversion, which
  // exposes the shared text.
  BSTR copied = a.copy();
  EXPECT_NE(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(copied));
  EXPECT_EQ(4u, SysStringLen(copied));
  SysFreeString(copied);
}

TEST(VariantT, ValuesAndConversions) {
  // The cast selects the LONG constructor and with it VT_I4.
  _variant_t number(static_cast<LONG>(17));
  EXPECT_EQ(VT_I4, number.vt);
  EXPECT_EQ(17, static_cast<LONG>(number));
  // The temporary _bstr_t lives until the end of the full expression, long enough for the wstring
  // to copy its text.
  EXPECT_EQ(std::wstring(L"17"), std::wstring(static_cast<const wchar_t*>(static_cast<_bstr_t>(number))));
  _variant_t flag(true);
  EXPECT_EQ(VT_BOOL, flag.vt);
  EXPECT_EQ(VARIANT_TRUE, flag.boolVal);
  _variant_t text(L"25");
  EXPECT_EQ(VT_BSTR, text.vt);
  EXPECT_EQ(25, static_cast<LONG>(text));
  _variant_t copy = text;
  // Each variant owns its string, so the pointers differ while the comparison below, which looks
  // at the contents, still finds them equal.
  EXPECT_NE(text.bstrVal, copy.bstrVal);
  EXPECT_TRUE(copy == text);
  copy.Clear();
  EXPECT_EQ(VT_EMPTY, copy.vt);
  try {
    // The conversion to LONG throws while value is being initialised, so FAIL runs only if a
    // number came back.
    LONG value = _variant_t(L"not a number");
    FAIL() << value;
  } catch (const _com_error& e) {
    EXPECT_EQ(DISP_E_TYPEMISMATCH, e.Error());
  }
}

TEST(ComUtil, AnsiConversions) {
  BSTR wide = _com_util::ConvertStringToBSTR("na\xEFve");
  EXPECT_EQ(std::wstring(L"na\u00efve"), std::wstring(wide, SysStringLen(wide)));
  char* narrow = _com_util::ConvertBSTRToString(wide);
  EXPECT_STREQ("na\xEFve", narrow);
  // The narrow string comes from new[] and the wide one is a BSTR, so each needs its own way of
  // being freed.
  delete[] narrow;
  SysFreeString(wide);
  EXPECT_EQ(nullptr, _com_util::ConvertStringToBSTR(nullptr));
}

// VARIANTs: VariantInit, VariantClear, VariantCopy and VariantChangeType between the common types.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <string>

namespace {

// `VT_BYREF` is outside `VT_TYPEMASK`, so a by-reference variant passes when its base type is
// listed. A caller that cannot accept one has to test the flag itself, as `VariantChangeType` does
// for its target type. Arrays are refused.
bool knownType(VARTYPE vt) {
  if (vt & (VT_ARRAY | VT_RESERVED)) return false;
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool isInteger(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// The value of a numeric or boolean VARIANT as a double (exact for the integer types used here),
// or, for the 64-bit types, through exact integers.
struct Number {
  bool isUnsigned64 = false;
  long double value = 0;
};

// False means the type has no numeric reading here (currency, date, decimal, strings and objects
// among them), which `VariantChangeType` turns into a type mismatch. Empty counts as 0, and any
// non-zero boolean as -1, so True converted to `VT_I2` is -1.
bool readNumber(const VARIANT& v, Number& n) {
  switch (v.vt) {
    case VT_EMPTY:
      n.value = 0;
      return true;
    case VT_I1:
      n.value = v.cVal;
      return true;
    case VT_I2:
      n.value = v.iVal;
      return true;
    case VT_I4:
      n.value = v.lVal;
      return true;
    case VT_INT:
      n.value = v.intVal;
      return true;
    case VT_I8:
      n.value = static_cast<long double>(v.llVal);
      return true;
    case VT_UI1:
      n.value = v.bVal;
      return true;
    case VT_UI2:
      n.value = v.uiVal;
      return true;
    case VT_UI4:
      n.value = v.ulVal;
      return true;
    case VT_UINT:
      n.value = v.uintVal;
      return true;
    case VT_UI8:
      n.value = static_cast<long double>(v.ullVal);
      n.isUnsigned64 = true;
      return true;
    case VT_R4:
      n.value = v.fltVal;
      return true;
    case VT_R8:
      n.value = v.dblVal;
      return true;
    case VT_BOOL:
      n.value = v.boolVal ? -1 : 0;
      return true;
    default:
      return false;
  }
}

// Banker's rounding, as the automation conversions round.
long double roundEven(long double x) {
  // `nearbyint` follows the current rounding mode. In the default mode halves go to the even
  // neighbour: 2.5 gives 2 and 3.5 gives 4.
  long double r = std::nearbyint(x);
  return r;
}

HRESULT storeNumber(long double x, VARTYPE vt, VARIANT& out) {
  auto fits = [&](long double lo, long double hi) { return x >= lo && x <= hi; };
  if (isInteger(vt)) x = roundEven(x);
  switch (vt) {
    case VT_I1:
      if (!fits(-128, 127)) return DISP_E_OVERFLOW;
      out.cVal = static_cast<CHAR>(x);
      break;
    case VT_I2:
      if (!fits(-32768, 32767)) return DISP_E_OVERFLOW;
      out.iVal = static_cast<SHORT>(x);
      break;
    case VT_I4:
      if (!fits(-2147483648.0L, 2147483647.0L)) return DISP_E_OVERFLOW;
      out.lVal = static_cast<LONG>(x);
      break;
    case VT_INT:
      if (!fits(-2147483648.0L, 2147483647.0L)) return DISP_E_OVERFLOW;
      out.intVal = static_cast<INT>(x);
      break;
    case VT_I8:
      // These bounds need a long double with at least 64 bits of precision. In a plain double the
      // upper one would round up to 2^63, and that value would pass the check and overflow the
      // cast.
      if (!fits(-9223372036854775808.0L, 9223372036854775807.0L)) return DISP_E_OVERFLOW;
      out.llVal = static_cast<LONGLONG>(x);
      break;
    case VT_UI1:
      if (!fits(0, 255)) return DISP_E_OVERFLOW;
      out.bVal = static_cast<BYTE>(x);
      break;
    case VT_UI2:
      if (!fits(0, 65535)) return DISP_E_OVERFLOW;
      out.uiVal = static_cast<USHORT>(x);
      break;
    case VT_UI4:
      if (!fits(0, 4294967295.0L)) return DISP_E_OVERFLOW;
      out.ulVal = static_cast<ULONG>(x);
      break;
    case VT_UINT:
      if (!fits(0, 4294967295.0L)) return DISP_E_OVERFLOW;
      out.uintVal = static_cast<UINT>(x);
      break;
    case VT_UI8:
      if (!fits(0, 18446744073709551615.0L)) return DISP_E_OVERFLOW;
      out.ullVal = static_cast<ULONGLONG>(x);
      break;
    case VT_R4:
      if (std::fabs(x) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(x);
      break;
    case VT_R8:
      out.dblVal = static_cast<double>(x);
      break;
    case VT_BOOL:
      // Any value other than zero is True, fractions such as 0.1 included.
      out.boolVal = x != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // The type is set last, so a refused conversion leaves `out` with the type it had, and an
  // initialised result stays `VT_EMPTY`.
  out.vt = vt;
  return S_OK;
}

// The digit counts hide binary noise: the double sum 0.1 + 0.2 prints as 0.3 at 15 digits, where
// 17 would show the error. The 64-bit integers are formatted from their own fields rather than
// through a floating value.
std::wstring numberText(const VARIANT& v) {
  char buffer[64];
  switch (v.vt) {
    case VT_R4:
      std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(v.fltVal));
      break;
    case VT_R8:
      std::snprintf(buffer, sizeof buffer, "%.15G", v.dblVal);
      break;
    case VT_UI8:
      std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(v.ullVal));
      break;
    case VT_I8:
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.llVal));
      break;
    default: {
      Number n;
      // The result is ignored because the caller has already had `readNumber` succeed on this same
      // variant.
      readNumber(v, n);
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n.value));
    }
  }
  std::string s = buffer;
  // The buffer holds only ASCII, so each char widens to one wide character unchanged.
  return std::wstring(s.begin(), s.end());
}

// `a` is bounded by `length`, `b` by its terminator, and both must end together. Against "True",
// the text "Tru" stops with a letter of `b` left over, and "Truer" with one of `a`.
bool equalsNoCase(const wchar_t* a, UINT length, const wchar_t* b) {
  UINT i = 0;
  for (; i < length && b[i] != 0; ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return i == length && b[i] == 0;
}

// Reads trimmed text as a boolean word or a number and passes the number to `storeNumber`, which
// rounds and checks the range. "1,234.5" to `VT_I4` loses its comma, parses as 1234.5 and rounds
// to the even 1234.
HRESULT fromText(BSTR text, VARTYPE vt, VARIANT& out) {
  UINT length = SysStringLen(text);
  // A null BSTR has length 0 and is read as an empty string.
  std::wstring s(text == nullptr ? L"" : text, length);
  std::size_t begin = s.find_first_not_of(L" \t");
  std::size_t end = s.find_last_not_of(L" \t");
  s = begin == std::wstring::npos ? L"" : s.substr(begin, end - begin + 1);
  // The words count only for a boolean target. Other text falls through to the number parser, so
  // "-1" also gives True and "0" gives False.
  if (vt == VT_BOOL) {
    if (equalsNoCase(s.c_str(), static_cast<UINT>(s.size()), L"True")) {
      out.vt = VT_BOOL;
      out.boolVal = VARIANT_TRUE;
      return S_OK;
    }
    if (equalsNoCase(s.c_str(), static_cast<UINT>(s.size()), L"False")) {
      out.vt = VT_BOOL;
      out.boolVal = VARIANT_FALSE;
      return S_OK;
    }
  }
  // Empty or all-blank text is a type mismatch, not zero, unlike a `VT_EMPTY` variant.
  if (s.empty()) return DISP_E_TYPEMISMATCH;
  std::string narrow;
  for (wchar_t c : s) {
    // This test must precede the cast to char, which would otherwise cut a wider character down to
    // an unrelated one.
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    // Thousands separators of the English locale are allowed and mean nothing.
    if (c != L',') narrow.push_back(static_cast<char>(c));
  }
  // "&H" and "&O" introduce hexadecimal and octal numbers.
  if (narrow.size() > 2 && narrow[0] == '&' &&
      (narrow[1] == 'H' || narrow[1] == 'h' || narrow[1] == 'O' || narrow[1] == 'o')) {
    int base = (narrow[1] == 'H' || narrow[1] == 'h') ? 16 : 8;
    char* end = nullptr;
    unsigned long long value = std::strtoull(narrow.c_str() + 2, &end, base);
    // `strtoull` itself would skip a leading space and accept a sign, so those are refused after
    // the prefix. "&HFF" gives 255 and "&O17" gives 15, while "&O18" stops at the 8 and is a
    // mismatch.
    if (*end != 0 || narrow[2] == '-' || narrow[2] == '+' || narrow[2] == ' ') return DISP_E_TYPEMISMATCH;
    return storeNumber(static_cast<long double>(value), vt, out);
  }
  char* stop = nullptr;
  long double x = std::strtold(narrow.c_str(), &stop);
  // A parse that consumed nothing or stopped early, as with "12abc", is a mismatch. The letters x
  // and p are refused because `strtold` also reads hexadecimal floats such as 0x1F.
  if (stop == narrow.c_str() || *stop != 0 || narrow.find_first_of("xXpP") != std::string::npos ||
      narrow.find("inf") != std::string::npos || narrow.find("nan") != std::string::npos) {
    return DISP_E_TYPEMISMATCH;
  }
  return storeNumber(x, vt, out);
}

} // namespace

extern "C" {

// Frees nothing, so it suits raw memory. On a variant that owns a string or an object it would
// drop the only pointer to it; that case needs `VariantClear`.
void WINAPI VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!knownType(pvarg->vt)) return DISP_E_BADVARTYPE;
  // A by-reference variant only points at someone else's storage, so nothing is freed or released
  // for it.
  if (!(pvarg->vt & VT_BYREF)) {
    switch (pvarg->vt) {
      case VT_BSTR:
        SysFreeString(pvarg->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        // `IDispatch` derives from `IUnknown` and the two pointers share the union, so one
        // `Release` serves both types.
        if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
        break;
      default:
        break;
    }
  }
  // Resetting the type makes a second clear do nothing instead of freeing the same string twice.
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

// The destination must already be initialised, because its old value is cleared. Copying onto
// itself returns early, as clearing would destroy the source. The source type is checked before
// the clear, so an unknown one leaves the destination intact.
HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!knownType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  // Starts from a bitwise copy, then replaces what the variant owns: a string is duplicated and an
  // object gains a reference. A by-reference variant stays bitwise, so both variants point at the
  // same storage.
  VARIANT copy = *pvargSrc;
  if (!(copy.vt & VT_BYREF)) {
    if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
      // A text BSTR is copied by units (wider than two bytes here); an odd byte length means bytes.
      UINT bytes = SysStringByteLen(pvargSrc->bstrVal);
      copy.bstrVal = bytes % 2 == 0 ? SysAllocStringLen(pvargSrc->bstrVal, bytes / 2)
                                    : SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal), bytes);
      // The destination was cleared above and is not assigned yet, so on this failure it is left
      // empty.
      if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal != nullptr) {
      copy.punkVal->AddRef();
    }
  }
  *pvargDest = copy;
  return S_OK;
}

// Builds the answer in `result` and touches the destination only after success, so a failed
// conversion leaves it unchanged. Of `wFlags`, only the two boolean-text flags matter.
HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!knownType(pvarSrc->vt) || !knownType(vt) || (vt & VT_BYREF)) return DISP_E_BADVARTYPE;
  // Work on a copy, so that the source and the destination may be the same VARIANT.
  VARIANT source;
  VariantInit(&source);
  HRESULT hr = VariantCopy(&source, pvarSrc);
  if (FAILED(hr)) return hr;
  // Replaces a reference by the value it points at, so that the conversions below see plain types
  // only. The overwritten `source` was by reference and owned nothing.
  if (source.vt & VT_BYREF) {
    VARIANT deref;
    VariantInit(&deref);
    deref.vt = source.vt & ~VT_BYREF;
    switch (deref.vt) {
      case VT_I2:
        deref.iVal = *source.piVal;
        break;
      case VT_I4:
        deref.lVal = *source.plVal;
        break;
      case VT_R8:
        deref.dblVal = *source.pdblVal;
        break;
      case VT_BOOL:
        deref.boolVal = *source.pboolVal;
        break;
      case VT_BSTR:
        // The string is duplicated because the final `VariantClear(&source)` frees it; the
        // caller's string must survive that.
        deref.bstrVal = SysAllocStringLen(*source.pbstrVal, SysStringLen(*source.pbstrVal));
        break;
      case VT_VARIANT:
        hr = VariantCopy(&deref, source.pvarVal);
        break;
      default:
        return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    source = deref;
  }
  VARIANT result;
  VariantInit(&result);
  // With equal types the value moves instead of being copied. `source` is reset so that the clear
  // at the end does not free what `result` now holds.
  if (source.vt == vt) {
    result = source;
    VariantInit(&source);
  } else if (vt == VT_EMPTY) {
    hr = S_OK;
  } else if (source.vt == VT_NULL || vt == VT_NULL) {
    hr = DISP_E_TYPEMISMATCH;
  } else if (vt == VT_BSTR) {
    if (source.vt == VT_BOOL && (wFlags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
      result.bstrVal = SysAllocString(source.boolVal ? L"True" : L"False");
    } else if (source.vt == VT_BOOL) {
      // Without either flag a boolean becomes its numeric text, -1 or 0.
      result.bstrVal = SysAllocString(source.boolVal ? L"-1" : L"0");
    } else if (source.vt == VT_EMPTY) {
      result.bstrVal = SysAllocString(L"");
    } else {
      Number n;
      if (!readNumber(source, n)) {
        hr = DISP_E_TYPEMISMATCH;
      } else {
        std::wstring text = numberText(source);
        result.bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
      }
    }
    // The type is set only on success, so a failed `result` stays empty.
    if (SUCCEEDED(hr)) result.vt = VT_BSTR;
  } else if (source.vt == VT_BSTR) {
    hr = fromText(source.bstrVal, vt, result);
  } else {
    Number n;
    if (source.vt == VT_I8 || source.vt == VT_UI8) {
      // 64-bit values keep their exact value between the 64-bit types.
      if (vt == VT_I8 && source.vt == VT_UI8) {
        // The comparison is between integers, so the limit is exact: 9223372036854775807 passes
        // and one more overflows.
        if (source.ullVal > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()))
          hr = DISP_E_OVERFLOW;
        else {
          result.vt = VT_I8;
          result.llVal = static_cast<LONGLONG>(source.ullVal);
        }
      } else if (vt == VT_UI8 && source.vt == VT_I8) {
        if (source.llVal < 0)
          hr = DISP_E_OVERFLOW;
        else {
          result.vt = VT_UI8;
          result.ullVal = static_cast<ULONGLONG>(source.llVal);
        }
      } else {
        readNumber(source, n);
        hr = storeNumber(n.value, vt, result);
      }
    } else if (readNumber(source, n)) {
      hr = storeNumber(n.value, vt, result);
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  }
  // Runs on success and failure alike, to release the working copy before the early return.
  VariantClear(&source);
  if (FAILED(hr)) return hr;
  VariantClear(pvargDest);
  *pvargDest = result;
  return S_OK;
}

} // extern "C"

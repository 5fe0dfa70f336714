// The COM support classes _bstr_t and _variant_t, and the _com_util conversions.
#pragma once

#include <windows.h>

#include <cwchar>

// Gives BSTR and VARIANT values C++ lifetimes, so that they are copied, converted and freed by
// their owners. Copies of a _bstr_t share one counted buffer, while each _variant_t holds a value
// of its own. Failed allocations and conversions are passed to _com_issue_error. The two classes
// convert into each other, so _variant_t is declared here and the _bstr_t members that need its
// full definition come last.
class _variant_t;

void WINAPI _com_issue_error(HRESULT hr);

namespace _com_util {
BSTR WINAPI ConvertStringToBSTR(const char* pSrc);
// The result is later freed with delete[], so it must come from new[].
char* WINAPI ConvertBSTRToString(BSTR pSrc);
} // namespace _com_util

// A reference-counted BSTR with a narrow copy made on demand.
class _bstr_t {
public:
  _bstr_t() noexcept : m_data(nullptr) {}
  _bstr_t(const _bstr_t& s) noexcept : m_data(s.m_data) {
    if (m_data != nullptr) m_data->addRef();
  }
  _bstr_t(const char* s) : m_data(new Data(s)) {}
  _bstr_t(const wchar_t* s) : m_data(new Data(s)) {}
  // With fCopy false the new string owns s and will free it, so the caller must not.
  _bstr_t(BSTR s, bool fCopy) : m_data(new Data(s, fCopy)) {}
  _bstr_t(const _variant_t& var);
  ~_bstr_t() { release(); }

  _bstr_t& operator=(const _bstr_t& s) noexcept {
    // Comparing the buffers covers self-assignment and also two strings that already share one;
    // neither needs any counting.
    if (m_data != s.m_data) {
      release();
      m_data = s.m_data;
      if (m_data != nullptr) m_data->addRef();
    }
    return *this;
  }
  _bstr_t& operator=(const char* s) {
    // The new string is complete before the old one is dropped, so s may point into this string's
    // own text, and a failed allocation leaves it unchanged.
    _bstr_t(s).swap(*this);
    return *this;
  }
  _bstr_t& operator=(const wchar_t* s) {
    _bstr_t(s).swap(*this);
    return *this;
  }
  _bstr_t& operator=(const _variant_t& var);

  _bstr_t& operator+=(const _bstr_t& s) {
    *this = *this + s;
    return *this;
  }
  _bstr_t operator+(const _bstr_t& s) const {
    // Lengths come from the BSTR headers, so embedded null characters are kept. "ab" + "cde" gives
    // a = 2 and b = 3: the second part is copied to index 2 and the terminator goes to index 5. A
    // string without data has length 0, so its m_data is not touched.
    UINT a = length(), b = s.length();
    BSTR joined = SysAllocStringLen(nullptr, a + b);
    if (joined == nullptr) _com_issue_error(E_OUTOFMEMORY);
    if (a != 0) std::wmemcpy(joined, m_data->wide, a);
    if (b != 0) std::wmemcpy(joined + a, s.m_data->wide, b);
    joined[a + b] = 0;
    return _bstr_t(joined, false);
  }
  friend _bstr_t operator+(const char* a, const _bstr_t& b) { return _bstr_t(a) + b; }
  friend _bstr_t operator+(const wchar_t* a, const _bstr_t& b) { return _bstr_t(a) + b; }

  // The pointer leads into the shared buffer and ends with it; null means there is no string.
  operator const wchar_t*() const noexcept { return m_data != nullptr ? m_data->wide : nullptr; }
  // Writing through this pointer changes the text of every _bstr_t that shares the buffer.
  operator wchar_t*() const noexcept { return m_data != nullptr ? m_data->wide : nullptr; }
  operator const char*() const { return m_data != nullptr ? m_data->narrowText() : nullptr; }
  operator char*() const { return m_data != nullptr ? m_data->narrowText() : nullptr; }

  // True for a null string but not for an empty one, although compare treats the two as equal.
  bool operator!() const noexcept { return m_data == nullptr || m_data->wide == nullptr; }
  bool operator==(const _bstr_t& s) const noexcept { return compare(s) == 0; }
  bool operator!=(const _bstr_t& s) const noexcept { return compare(s) != 0; }
  bool operator<(const _bstr_t& s) const noexcept { return compare(s) < 0; }
  bool operator>(const _bstr_t& s) const noexcept { return compare(s) > 0; }
  bool operator<=(const _bstr_t& s) const noexcept { return compare(s) <= 0; }
  bool operator>=(const _bstr_t& s) const noexcept { return compare(s) >= 0; }

  BSTR copy(bool fCopy = true) const {
    if (m_data == nullptr || m_data->wide == nullptr) return nullptr;
    // The buffer still belongs to this object, so the caller must not free it. The copy made below
    // is the caller's to free with SysFreeString.
    if (!fCopy) return m_data->wide;
    BSTR s = SysAllocStringLen(m_data->wide, SysStringLen(m_data->wide));
    if (s == nullptr) _com_issue_error(E_OUTOFMEMORY);
    return s;
  }
  unsigned int length() const noexcept { return m_data != nullptr ? SysStringLen(m_data->wide) : 0; }

  void Assign(BSTR s) { _bstr_t(s, true).swap(*this); }
  // Takes ownership of s.
  void Attach(BSTR s) { _bstr_t(s, false).swap(*this); }
  // Gives up the BSTR to the caller; this becomes empty.
  BSTR Detach() {
    if (m_data == nullptr) return nullptr;
    // A sole owner can hand over the buffer itself. When others share it they still need it, so
    // the caller gets a copy.
    if (m_data->refs == 1) {
      BSTR s = m_data->wide;
      // Cleared first, or release would free the BSTR being returned.
      m_data->wide = nullptr;
      release();
      return s;
    }
    BSTR s = copy();
    release();
    return s;
  }
  BSTR& GetBSTR() {
    if (m_data == nullptr) m_data = new Data(static_cast<BSTR>(nullptr), false);
    return m_data->wide;
  }
  BSTR* GetAddress() {
    // Starts a fresh, unshared buffer, so the value written through the address neither leaks the
    // old string nor changes other copies.
    Attach(nullptr);
    return &m_data->wide;
  }

private:
  // The part that copies share. refs starts at 1 for the _bstr_t that creates it, and the last
  // release deletes it along with both texts.
  struct Data {
    BSTR wide = nullptr;
    mutable char* narrow = nullptr;
    long refs = 1;
    explicit Data(const char* s) : wide(_com_util::ConvertStringToBSTR(s)) {
      // A null source is a valid null string; a null result from a real source means that memory
      // ran out.
      if (s != nullptr && wide == nullptr) _com_issue_error(E_OUTOFMEMORY);
    }
    explicit Data(const wchar_t* s) : wide(SysAllocString(s)) {
      if (s != nullptr && wide == nullptr) _com_issue_error(E_OUTOFMEMORY);
    }
    Data(BSTR s, bool fCopy) : wide(fCopy && s != nullptr ? SysAllocStringLen(s, SysStringLen(s)) : s) {
      if (fCopy && s != nullptr && wide == nullptr) _com_issue_error(E_OUTOFMEMORY);
    }
    ~Data() {
      SysFreeString(wide);
      delete[] narrow;
    }
    char* narrowText() const {
      // Converted on first use and kept, so the returned pointer stays valid as long as this Data
      // does.
      if (narrow == nullptr && wide != nullptr) narrow = _com_util::ConvertBSTRToString(wide);
      return narrow;
    }
    // Relaxed order is enough because the caller already holds a reference. The decrement uses
    // acquire-release, so the thread that deletes sees what the others wrote.
    void addRef() { __atomic_add_fetch(&refs, 1, __ATOMIC_RELAXED); }
    long releaseRef() { return __atomic_sub_fetch(&refs, 1, __ATOMIC_ACQ_REL); }
  };

  void release() noexcept {
    if (m_data != nullptr && m_data->releaseRef() == 0) delete m_data;
    m_data = nullptr;
  }
  void swap(_bstr_t& other) noexcept {
    Data* t = m_data;
    m_data = other.m_data;
    other.m_data = t;
  }
  // Ordinal comparison of the UTF-16 units; a null string equals an empty one.
  int compare(const _bstr_t& s) const noexcept {
    // Either pointer may be null, but its length is then 0 and the loop does not read it.
    const wchar_t* a = *this;
    const wchar_t* b = s;
    UINT la = length(), lb = s.length();
    for (UINT i = 0; i < la && i < lb; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned>(a[i]) < static_cast<unsigned>(b[i]) ? -1 : 1;
    }
    // When the common part is equal the shorter string sorts first: "ab" comes before "abc".
    return la == lb ? 0 : (la < lb ? -1 : 1);
  }

  Data* m_data;
};

// A VARIANT that clears itself.
class _variant_t : public tagVARIANT {
public:
  _variant_t() noexcept { VariantInit(this); }
  _variant_t(const VARIANT& var) {
    // VariantCopy clears its destination first, so the type field must be valid before the copy.
    VariantInit(this);
    check(VariantCopy(this, &var));
  }
  _variant_t(const VARIANT* var) {
    VariantInit(this);
    if (var == nullptr) _com_issue_error(E_POINTER);
    check(VariantCopy(this, var));
  }
  _variant_t(const _variant_t& var) {
    VariantInit(this);
    check(VariantCopy(this, &var));
  }
  // With fCopy false the VARIANT is taken over and left empty.
  _variant_t(VARIANT& var, bool fCopy) {
    VariantInit(this);
    if (fCopy) {
      check(VariantCopy(this, &var));
    } else {
      *static_cast<VARIANT*>(this) = var;
      // The bits were moved, not copied. Emptying the source keeps its string or interface from
      // being freed twice.
      var.vt = VT_EMPTY;
    }
  }
  _variant_t(short s, VARTYPE vtSrc = VT_I2) {
    VariantInit(this);
    if (vtSrc == VT_BOOL) {
      vt = VT_BOOL;
      // COM's true is -1, so 5 passed with VT_BOOL is stored as VARIANT_TRUE and not as 5.
      boolVal = s ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      vt = VT_I2;
      iVal = s;
    }
  }
  // LONG is int here: an int stands for a LONG, so it makes a VT_I4 as a Windows LONG does.
  _variant_t(int l, VARTYPE vtSrc = VT_I4) { setLong(static_cast<LONG>(l), vtSrc); }
  _variant_t(long l, VARTYPE vtSrc = VT_I4) { setLong(static_cast<LONG>(l), vtSrc); }
  _variant_t(unsigned int l) {
    VariantInit(this);
    vt = VT_UI4;
    ulVal = l;
  }
  _variant_t(float f) {
    VariantInit(this);
    vt = VT_R4;
    fltVal = f;
  }
  _variant_t(double d, VARTYPE vtSrc = VT_R8) {
    VariantInit(this);
    vt = vtSrc == VT_DATE ? VT_DATE : VT_R8;
    dblVal = d;
  }
  _variant_t(bool b) {
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  }
  _variant_t(BYTE b) {
    VariantInit(this);
    vt = VT_UI1;
    bVal = b;
  }
  _variant_t(long long i) {
    VariantInit(this);
    vt = VT_I8;
    llVal = i;
  }
  _variant_t(unsigned long long i) {
    VariantInit(this);
    vt = VT_UI8;
    ullVal = i;
  }
  _variant_t(const _bstr_t& s) {
    VariantInit(this);
    vt = VT_BSTR;
    // The VARIANT needs its own BSTR, since VariantClear frees it independently of the shared
    // buffer. A null string gives VT_BSTR with a null pointer.
    bstrVal = s.copy();
  }
  _variant_t(const wchar_t* s) {
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocString(s);
    if (s != nullptr && bstrVal == nullptr) _com_issue_error(E_OUTOFMEMORY);
  }
  _variant_t(const char* s) {
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = _com_util::ConvertStringToBSTR(s);
  }
  _variant_t(IUnknown* p, bool fAddRef = true) {
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = p;
    // VariantClear will release the pointer, so pass fAddRef false only to give away a reference
    // already held.
    if (fAddRef && p != nullptr) p->AddRef();
  }
  ~_variant_t() { VariantClear(this); }

  _variant_t& operator=(const _variant_t& var) {
    if (this != &var) check(VariantCopy(this, &var));
    return *this;
  }
  _variant_t& operator=(const VARIANT& var) {
    if (this != &var) check(VariantCopy(this, &var));
    return *this;
  }

  // The numeric conversions work on a temporary, so this value keeps its type. One that cannot be
  // converted raises an error instead of giving 0.
  operator short() const { return converted(VT_I2).iVal; }
  operator int() const { return converted(VT_I4).lVal; }
  operator long() const { return converted(VT_I4).lVal; }
  operator unsigned int() const { return converted(VT_UI4).ulVal; }
  operator long long() const { return converted(VT_I8).llVal; }
  operator unsigned long long() const { return converted(VT_UI8).ullVal; }
  operator double() const { return converted(VT_R8).dblVal; }
  operator float() const { return converted(VT_R4).fltVal; }
  operator bool() const { return converted(VT_BOOL).boolVal != VARIANT_FALSE; }
  operator BYTE() const { return converted(VT_UI1).bVal; }
  operator _bstr_t() const {
    if (vt == VT_BSTR) return _bstr_t(bstrVal, true);
    _variant_t text = converted(VT_BSTR);
    // The copy is needed because text frees its own BSTR when it goes out of scope.
    return _bstr_t(text.bstrVal, true);
  }

  bool operator==(const VARIANT& var) const { return compare(var); }
  bool operator!=(const VARIANT& var) const { return !compare(var); }

  void Clear() { check(VariantClear(this)); }
  void ChangeType(VARTYPE vartype, const _variant_t* pSrc = nullptr) {
    // Without a source the value is converted in place; VariantChangeType allows source and
    // destination to be the same.
    check(VariantChangeType(this, pSrc != nullptr ? pSrc : this, 0, vartype));
  }
  void Attach(VARIANT& var) {
    // The old value is freed before the bits of var overwrite it.
    Clear();
    *static_cast<VARIANT*>(this) = var;
    var.vt = VT_EMPTY;
  }
  VARIANT Detach() {
    VARIANT out = *this;
    // Marked empty so that the destructor leaves the returned value alone; the caller must clear
    // it.
    vt = VT_EMPTY;
    return out;
  }
  void SetString(const char* s) { *this = _variant_t(s); }

private:
  static void check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
  }
  void setLong(LONG l, VARTYPE vtSrc) {
    VariantInit(this);
    if (vtSrc == VT_ERROR) {
      vt = VT_ERROR;
      // VT_ERROR keeps the number as a status code, the form in which COM passes an omitted
      // optional argument.
      scode = l;
    } else if (vtSrc == VT_BOOL) {
      vt = VT_BOOL;
      boolVal = l ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      vt = VT_I4;
      lVal = l;
    }
  }
  _variant_t converted(VARTYPE target) const {
    _variant_t out;
    check(VariantChangeType(&out, this, 0, target));
    return out;
  }
  bool compare(const VARIANT& var) const {
    // No conversion takes place: a VT_I2 of 1 differs from a VT_I4 of 1.
    if (vt != var.vt) return false;
    switch (vt) {
      case VT_EMPTY:
      case VT_NULL:
        return true;
      case VT_BSTR:
        // The lengths are compared first, so memcmp does not read past the shorter string, and
        // embedded null characters count.
        return SysStringByteLen(bstrVal) == SysStringByteLen(var.bstrVal) &&
               std::memcmp(bstrVal, var.bstrVal, SysStringLen(bstrVal) * sizeof(wchar_t)) == 0;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        // Compares addresses alone, without the IUnknown query that _com_ptr_t makes. Both
        // interface types share this slot of the union.
        return punkVal == var.punkVal;
      case VT_R4:
        return fltVal == var.fltVal;
      case VT_R8:
      case VT_DATE:
        return dblVal == var.dblVal;
      case VT_BOOL:
        return boolVal == var.boolVal;
      case VT_I1:
      case VT_UI1:
        // Signed and unsigned types of one width share storage, and equal bits mean equal values
        // once the types match.
        return bVal == var.bVal;
      case VT_I2:
      case VT_UI2:
        return iVal == var.iVal;
      case VT_I8:
      case VT_UI8:
        return llVal == var.llVal;
      default:
        // VT_I4, VT_UI4 and VT_ERROR arrive here, as their values occupy the same four bytes.
        return lVal == var.lVal;
    }
  }
};

// m_data must be null first, because the assignment in the body releases whatever it holds.
inline _bstr_t::_bstr_t(const _variant_t& var) : m_data(nullptr) {
  *this = var.operator _bstr_t();
}
inline _bstr_t& _bstr_t::operator=(const _variant_t& var) {
  // The conversion runs before the swap, so if it raises an error the old string is kept. The
  // operator is named outright because _variant_t converts to many types.
  _bstr_t s = var.operator _bstr_t();
  s.swap(*this);
  return *this;
}

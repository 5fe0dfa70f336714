// The key=value words of the "--" commands and their checks.
#include "dirwarden/commands/params.h"

#include "base/runtime/catchladder.h"
#include "base/runtime/raise.h"

#include <cwchar>

ParamMap::ParamMap(int count, wchar_t** words) {
  for (int i = 0; i < count; ++i) {
    const std::wstring word(words[i]);
    // The split is at the first "=", so a value may contain more of them: "--path=C:\a=b" gives
    // the key "--path" and the value "C:\a=b". A word such as "=x" yields an empty key, which
    // check then reports as unexpected.
    const std::size_t equals = word.find(L'=');
    if (equals == std::wstring::npos) {
      (*this)[word].clear();
    } else {
      (*this)[word.substr(0, equals)] = word.substr(equals + 1);
    }
  }
}

namespace {

// Comparing a std::wstring with the pointer compares the characters, exactly and case-sensitively.
bool listed(KeyList keys, const std::wstring& key) {
  for (const wchar_t* k : keys)
    if (key == k) return true;
  return false;
}

} // namespace

std::wstring Params::possibleParameters(KeyList required, KeyList optional) {
  static const wchar_t heading[] = L"Possible parameters is:\n";
  std::wstring text;
  if (required.size() != 0) {
    text = heading;
    bool first = true;
    for (const wchar_t* key : required) {
      if (!first) text += L'\n';
      first = false;
      text += L"    ";
      text += key;
    }
  }
  if (optional.size() != 0) {
    // An empty text means no required key was written, so the heading is still due; otherwise a
    // line feed joins the bracketed keys to the list above.
    text += text.empty() ? heading : L"\n";
    bool first = true;
    for (const wchar_t* key : optional) {
      if (!first) text += L'\n';
      first = false;
      text += L"    [";
      text += key;
      text += L']';
    }
  }
  return text;
}

void Params::reportMissingParameter(const wchar_t* key, KeyList required, KeyList optional) {
  raiseError(L"Missing required parameter %s. %s", 0, key, possibleParameters(required, optional).c_str());
}

// A key counts as present even with an empty value, so a bare "--path" passes. Missing keys are
// looked for first: a mistyped "--pth=x" is answered with the missing "--path", not with the
// unexpected word.
void Params::check(KeyList required, KeyList optional) const {
  V_TRY {
    for (const wchar_t* key : required)
      if (!has(key)) reportMissingParameter(key, required, optional);
    for (const auto& entry : m_map) {
      if (entry.first == L"--internal-package-name") continue;
      if (!listed(required, entry.first) && !listed(optional, entry.first))
        raiseError(L"Unexpected parameter %s. %s", 0, entry.first.c_str(),
                   possibleParameters(required, optional).c_str());
    }
  }
  V_CATCH("Params::check", std::wstring());
}

std::wstring Params::get(const wchar_t* key) const {
  // A find is used because operator[] would insert the missing key and does not work on a const
  // map.
  const auto found = m_map.find(key);
  if (found == m_map.end()) raiseError(L"Missing required parameter %s. ", 0, key);
  return found->second;
}

// The default stands in for an absent key, not for an empty value: "--key=" returns the empty
// string even when a default is given.
std::wstring Params::get(const wchar_t* key, bool required, const std::wstring& defaultValue) const {
  const auto found = m_map.find(key);
  if (found != m_map.end()) return found->second;
  if (required) raiseError(L"Missing required parameter %s. ", 0, key);
  return defaultValue;
}

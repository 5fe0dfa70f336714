// ParamMap and Params: the key=value words of the "--" commands and their checks against the
// required and optional keys.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

// Key to value, ordered by UTF-16 code units (keys are case-sensitive). A word without "=" is a
// key with the empty value; a later word of the same key replaces the earlier value.
class ParamMap : public std::map<std::wstring, std::wstring> {
public:
  ParamMap(int count, wchar_t** words);
};

// Keys in the order they are checked and listed.
using KeyList = std::initializer_list<const wchar_t*>;

class Params {
public:
  explicit Params(const ParamMap& map) : m_map(map) {}

  // Raises "Missing required parameter" for the first required key (in list order) that is
  // absent, then "Unexpected parameter" for the first key (in map order) in neither list;
  // "--internal-package-name" is accepted by every check.
  void check(KeyList required, KeyList optional) const;

  bool has(const wchar_t* key) const { return m_map.find(key) != m_map.end(); }
  // A missing key raises "Missing required parameter <key>. ".
  std::wstring get(const wchar_t* key) const;
  // A missing key gives the default, or raises as above when it is required.
  std::wstring get(const wchar_t* key, bool required, const std::wstring& defaultValue) const;

  [[noreturn]] static void reportMissingParameter(const wchar_t* key, KeyList required, KeyList optional);
  // "Possible parameters is:" and one indented key a line (optional keys in brackets), no final
  // line feed; empty when both lists are.
  static std::wstring possibleParameters(KeyList required, KeyList optional);

private:
  const ParamMap& m_map;
};

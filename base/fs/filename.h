// VFileName: the path-name functions over the Shell's path operations and the system's name
// services (strings in and out by value; no file is touched), and removeLeadingSlashes.
#pragma once

#include <string>

class VFileName {
public:
  // dir without its trailing "\" and "/" joined with fileName without its leading ones.
  static std::wstring combine(const std::wstring& dir, const std::wstring& fileName);
  static std::wstring root(const std::wstring& path);
  static std::wstring removeFileSpec(const std::wstring& path);
  static std::wstring removeExtension(const std::wstring& path);
  static std::wstring unquoteSpaces(const std::wstring& path);
  static std::wstring canonicalize(const std::wstring& path);
  static std::wstring expandEnvironmentStrings(const std::wstring& text);
  static std::wstring longFileName(const std::wstring& path);
};

// A copy of text without its leading "\" and "/" characters.
std::wstring removeLeadingSlashes(const std::wstring& text);

// The panel service's side of the pipe format: request parsing and reply building.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace panelservice {

using Bytes = std::vector<unsigned char>;

enum class Method { unknown, getString, componentInfo, getPassword, setPassword, getExtString };

struct Request {
  Method method = Method::unknown;
  // Every string item of the arguments, in order.
  std::vector<std::wstring> strings;
  // The 32-bit integer of componentInfo.
  int32_t kind = 0;
};

// The name used in the configuration file's [errors] section ("getString" ...).
const wchar_t* methodName(Method method);

// Parses message 2 of a request; false when it is not a well-formed request of a known method.
bool parseRequest(const Bytes& body, Request& out);

// Reply bodies: one string item, or the error marker followed by the text.
Bytes stringReply(const std::wstring& text);
Bytes errorReply(const std::wstring& text);

std::wstring fromUtf8(const std::string& text);
std::string toUtf8(const std::wstring& text);

} // namespace panelservice

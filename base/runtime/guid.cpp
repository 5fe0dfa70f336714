// Text of a new UUID.
#include "base/runtime/guid.h"

#include "base/runtime/raise.h"

#include <windows.h>

#include <rpc.h>

namespace {

// Frees the RPC string on every path.
struct RpcString {
  RPC_WSTR text = nullptr;
  ~RpcString() {
    if (text != nullptr) RpcStringFreeW(&text);
  }
};

} // namespace

std::wstring guidString(bool random) {
  UUID id;
  RPC_STATUS status = random ? UuidCreate(&id) : UuidCreateSequential(&id);
  // A UUID unique to this machine only is still a good name.
  if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) {
    raiseError(L"Unable to create GUID", static_cast<DWORD>(status));
  }
  RpcString text;
  status = UuidToStringW(&id, &text.text);
  if (status != RPC_S_OK || text.text == nullptr) {
    raiseError(L"Unable to create GUID", static_cast<DWORD>(status));
  }
  return std::wstring(reinterpret_cast<const wchar_t*>(text.text));
}

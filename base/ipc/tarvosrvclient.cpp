/*
 * Turns method calls into requests to the panel service over one shared connection. Each method
 * writes its arguments into a vserializer, passes them with its GUID to the base client, and the
 * getters read one string from the reply. An error marker raises during that read; setPassword
 * reads no string and so looks for the marker itself. V_CATCH receives the method name and a text
 * describing the call.
 */
#include "base/ipc/tarvosrvclient.h"

#include <cstdint>
#include <cstdlib>

#include "base/runtime/catchladder.h"
#include "base/runtime/format.h"

namespace {

// Each GUID selects the service's method and travels as the 16 bytes of its memory layout, so both
// sides must agree on it.
const GUID kGetString = {0xAD3EBC3C, 0xE6B9, 0x4FCF, {0xAB, 0xB9, 0xED, 0x1B, 0x3D, 0x52, 0x4F, 0x22}};
const GUID kComponentInfo = {0x943B58AA, 0x49DE, 0x47A5, {0xAA, 0x59, 0x0E, 0x01, 0x0A, 0x48, 0xC3, 0x41}};
const GUID kGetPassword = {0x50A1A607, 0x50B9, 0x4DB3, {0x92, 0xEC, 0xB9, 0x40, 0xEB, 0x87, 0xF8, 0xFF}};
const GUID kSetPassword = {0x34D9F754, 0x8BE8, 0x46FE, {0x9C, 0xF2, 0x3A, 0xFD, 0xBE, 0x4E, 0x8D, 0xD8}};
const GUID kGetExtString = {0xC3E0A5CB, 0x2FD5, 0x4CC5, {0x8B, 0x2F, 0x8A, 0x2D, 0x88, 0x10, 0x5A, 0x6D}};

} // namespace

// Connects at once, so a pipe that cannot be opened makes the construction itself fail.
TarvoSrvClient::TarvoSrvClient() : vpipechannel::client(servicePipeName, true) {}

// The static is built under the language's own guard, so threads arriving together at the first
// call share one construction.
TarvoSrvClient& TarvoSrvClient::getInstance() {
  V_TRY {
    // A construction that raises leaves the instance unbuilt: the next call tries anew.
    static TarvoSrvClient instance;
    return instance;
  }
  V_CATCH("TarvoSrvClient::getInstance", std::wstring(L"get shared instance of TarvoSrvClient"));
}

std::wstring TarvoSrvClient::getString(const std::wstring& name) {
  V_TRY {
    vserializer arguments;
    arguments.writeString(name);
    return queryString(kGetString, arguments);
  }
  V_CATCH("TarvoSrvClient::getString", format(L"getString(%s)", name.c_str()));
}

// kind follows the package as a blob of fixed width: 1 is sent as 04 00 00 00 01 00 00 00.
std::wstring TarvoSrvClient::componentInfo(const std::wstring& package, int kind) {
  V_TRY {
    vserializer arguments;
    arguments.writeString(package);
    const int32_t value = kind;
    arguments.append(4, &value, false);
    return query(kComponentInfo, arguments)->readString();
  }
  V_CATCH("TarvoSrvClient::componentInfo", format(L"componentInfo for package '%s'", package.c_str()));
}

std::wstring TarvoSrvClient::getPassword(const std::wstring& key) {
  V_TRY {
    vserializer arguments;
    arguments.writeString(key);
    return queryString(kGetPassword, arguments);
  }
  V_CATCH("TarvoSrvClient::getPassword", format(L"getPassword('%s')", key.c_str()));
}

void TarvoSrvClient::setPassword(const std::wstring& key, const std::wstring& value) {
  V_TRY {
    vserializer arguments;
    arguments.writeString(key);
    arguments.writeString(value);
    const std::unique_ptr<vserializer> reply = query(kSetPassword, arguments);
    // Whatever else it answers, an error marker says the service did not keep the password.
    const unsigned char* bytes = reply->data();
    if (reply->length() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF) {
      DWORD size = 0;
      // Called for its exception: with the marker in front, readBlob raises the service's text, or
      // a protocol error if that text is unreadable.
      std::free(reply->readBlob(&size));
    }
  }
  // The text names the key but leaves out the value, keeping the password out of error messages.
  V_CATCH("TarvoSrvClient::setPassword", format(L"setPassword('%s')", key.c_str()));
}

// Section and key are two plain string items, told apart only by their order.
std::wstring TarvoSrvClient::getExtString(const std::wstring& section, const std::wstring& key) {
  V_TRY {
    vserializer arguments;
    arguments.writeString(section);
    arguments.writeString(key);
    return queryString(kGetExtString, arguments);
  }
  V_CATCH("TarvoSrvClient::getExtString", format(L"getExtString(%s, %s)", section.c_str(), key.c_str()));
}

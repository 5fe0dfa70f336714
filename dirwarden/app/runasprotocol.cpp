// The run-as service's messages.
#include "dirwarden/app/runasprotocol.h"

#include "base/runtime/utf16le.h"

namespace runasprotocol {

namespace {

// Indexed by mode, so the order is fixed: index 4 is "run as user". highestMode must not exceed
// the last index, 7.
const wchar_t* const modeNames[] = {
    L"SUID",        L"kill user processes",      L"simple run as user", L"simple run as user impersonated",
    L"run as user", L"run as user impersonated", L"impersonate",        L"impersonate without profile",
};

// Item statuses with data that the service uses for its plain answers.
constexpr LONG statusData = 1;

} // namespace

// Lowest byte first, whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
Message dwordMessage(DWORD value) {
  Message m(4, '\0');
  for (int i = 0; i < 4; ++i) m[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  return m;
}

DWORD dwordAt(const void* bytes) {
  // Unsigned bytes keep values from 0x80 up from sign-extending into the higher bytes. The caller
  // guarantees four readable bytes; alignment does not matter.
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

bool statusHasData(LONG status) {
  return status != 0 && status != 2;
}

const wchar_t* modeName(DWORD mode) {
  return mode <= highestMode ? modeNames[mode] : L"invalid command";
}

std::vector<Message> runAsRequest(DWORD mode, const SID* sid, DWORD processId, DWORD threadId) {
  const DWORD sidLength = sid != nullptr ? GetLengthSid(const_cast<SID*>(sid)) : 0;
  std::vector<Message> messages;
  messages.push_back(dwordMessage(kindRunAs));
  messages.push_back(dwordMessage(mode));
  messages.push_back(dwordMessage(sidLength));
  // A null SID is announced by length 0 and its message is left out, giving five messages instead
  // of six.
  if (sidLength != 0) messages.emplace_back(reinterpret_cast<const char*>(sid), sidLength);
  messages.push_back(dwordMessage(blockLength));
  Message block = dwordMessage(processId) + dwordMessage(threadId);
  // The two ids fill the first 8 bytes and zeros the rest; a blockLength below 8 would cut them
  // off.
  block.resize(blockLength, '\0');
  messages.push_back(std::move(block));
  return messages;
}

std::vector<Message> inheritanceRequest(const std::wstring& path) {
  std::vector<Message> messages;
  messages.push_back(dwordMessage(kindInheritance));
  Message text = toUtf16le(path);
  // The length counts encoded bytes, not characters.
  messages.push_back(dwordMessage(static_cast<DWORD>(text.size())));
  if (!text.empty()) messages.push_back(std::move(text));
  return messages;
}

std::vector<Message> replyItem(LONG status, const std::string& data) {
  std::vector<Message> messages;
  messages.push_back(dwordMessage(static_cast<DWORD>(status)));
  if (!statusHasData(status)) {
    // The zero length is still sent because readItem reads both fields before it looks at the
    // status; data passed with such a status is dropped.
    messages.push_back(dwordMessage(0));
    return messages;
  }
  messages.push_back(dwordMessage(static_cast<DWORD>(data.size())));
  if (!data.empty()) messages.push_back(data);
  return messages;
}

std::vector<Message> textItem(LONG status, const std::wstring& text) {
  return replyItem(status, toUtf16le(text));
}

std::vector<Message> numberItem(LONG value) {
  // Exactly four data bytes, the only size readNumber accepts.
  return replyItem(statusData, dwordMessage(static_cast<DWORD>(value)));
}

} // namespace runasprotocol

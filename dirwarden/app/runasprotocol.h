// The run-as service's wire format: the pipe name, the request kinds and modes, and the messages
// of requests and reply items (every field is one pipe message; integers are 32-bit little-endian).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace runasprotocol {

inline constexpr const wchar_t* pipeName = L"\\\\.\\pipe\\TRV_pipe {110D2F0F-F073-4021-AB73-C7886FB9BD1E}";

inline constexpr DWORD kindRunAs = 1;
inline constexpr DWORD kindInheritance = 7;

inline constexpr DWORD modeRunAsUser = 4;
inline constexpr DWORD modeRunAsUserImpersonated = 5;
inline constexpr DWORD highestMode = 7;

// The block of a kind-1 request: process id, thread id, then zeros.
inline constexpr DWORD blockLength = 24;

inline constexpr LONG statusFailure = -1;

// The bytes of one pipe message.
using Message = std::string;

Message dwordMessage(DWORD value);
DWORD dwordAt(const void* bytes);

// False for the statuses whose item ends after its byte count (0 and 2).
bool statusHasData(LONG status);

// The display name of a run-as mode, "invalid command" above the highest one.
const wchar_t* modeName(DWORD mode);

// Kind 1: kind, mode, SID length, SID (left out when empty), block length, block.
std::vector<Message> runAsRequest(DWORD mode, const SID* sid, DWORD processId, DWORD threadId);
// Kind 7: kind, path length in bytes, the path in UTF-16LE (left out when empty).
std::vector<Message> inheritanceRequest(const std::wstring& path);

// One reply item: status, byte count and, for a status with data, the data (left out when empty).
std::vector<Message> replyItem(LONG status, const std::string& data);
std::vector<Message> textItem(LONG status, const std::wstring& text);
// A number item: a status with data and exactly 4 data bytes.
std::vector<Message> numberItem(LONG value);

} // namespace runasprotocol

/*
 * Answers one pipe client in a loop until it leaves, sends something unreadable or the configured
 * behaviour ends the connection. Each turn draws a behaviour, reads a 4-byte length and then a
 * body, and passes the body through parseRequest to answer, which looks the reply up in the
 * ServiceConfig. The reply goes back in the same form, length first. The ServiceConfig is shared
 * with the threads of other connections, while the pipe handle belongs to this call and is closed
 * at its end.
 */
#include "connection.h"

#include <string>

#include "wire.h"

namespace panelservice {

namespace {

// A request larger than this is no request of the panel's programs.
constexpr DWORD kMaxRequest = 1u << 20;

// On a message-mode pipe a longer message makes ReadFile fail and a shorter one fails the count,
// so header and body must each arrive as one message of exactly this size.
bool readExact(HANDLE pipe, void* buffer, DWORD size) {
  DWORD got = 0;
  return ReadFile(pipe, buffer, size, &got, nullptr) && got == size;
}

bool writeMessage(HANDLE pipe, const void* bytes, DWORD size) {
  DWORD put = 0;
  return WriteFile(pipe, bytes, size, &put, nullptr) && put == size;
}

// The length goes out low byte first: a body of 300 bytes gets the header 2C 01 00 00. An empty
// body is complete with its header alone.
bool sendReply(HANDLE pipe, const Bytes& body, bool lengthOnly) {
  const DWORD length = static_cast<DWORD>(body.size());
  const unsigned char header[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  if (!writeMessage(pipe, header, 4)) return false;
  if (lengthOnly || length == 0) return true;
  return writeMessage(pipe, body.data(), length);
}

// Relies on parseRequest having checked the number of strings, since front() and strings[1] are
// used unchecked. A configured error is looked up first, so a setPassword that is to fail stores
// nothing.
Bytes answer(const Request& request, ServiceConfig& config) {
  const std::wstring& first = request.strings.front();
  if (const auto failure = config.error(methodName(request.method), first)) return errorReply(*failure);
  switch (request.method) {
    case Method::getString:
      if (const auto v = config.value(first)) return stringReply(*v);
      return errorReply(L"Unknown value name: " + first);
    case Method::componentInfo:
      return stringReply(config.componentFact(first, request.kind));
    case Method::getPassword:
      if (const auto v = config.password(first)) return stringReply(*v);
      return errorReply(L"No password stored under the key " + first);
    case Method::setPassword:
      // Success has no text to return: the client sees a length of zero.
      if (config.setPassword(first, request.strings[1])) return Bytes();
      return errorReply(L"Unable to store the password under the key " + first);
    case Method::getExtString:
      if (const auto v = config.extValue(first, request.strings[1])) return stringReply(*v);
      return errorReply(L"Unknown value " + request.strings[1] + L" in section " + first);
    default:
      return errorReply(L"Unknown method");
  }
}

} // namespace

void serveConnection(HANDLE pipe, ServiceConfig& config) {
  bool orderly = true;
  for (;;) {
    // Drawn before the read because refuse must close the pipe without reading a request.
    const Behaviour behaviour = config.nextBehaviour();
    if (behaviour == Behaviour::refuse) {
      orderly = false;
      break;
    }
    unsigned char header[4];
    if (!readExact(pipe, header, 4)) break;
    const DWORD length = DWORD(header[0]) | DWORD(header[1]) << 8 | DWORD(header[2]) << 16 | DWORD(header[3]) << 24;
    // Checked before the body is allocated, so a wild length costs no memory.
    if (length > kMaxRequest) break;
    Bytes body(length);
    if (length != 0 && !readExact(pipe, body.data(), length)) break;
    Request request;
    Bytes reply = parseRequest(body, request) ? answer(request, config) : errorReply(L"Malformed request");
    if (behaviour == Behaviour::hang) {
      // Never answers: waits for the client to give up (its read ends with the pipe's end).
      unsigned char rest[64];
      DWORD got = 0;
      // A message longer than the 64 bytes gives ERROR_MORE_DATA, which still means the client is
      // there; other errors end the wait.
      while (ReadFile(pipe, rest, sizeof rest, &got, nullptr) || GetLastError() == ERROR_MORE_DATA) {
      }
      break;
    }
    // The first four bytes announce an item of 3 bytes and 3 follow, but the item starts with 9
    // where a string item has 2.
    if (behaviour == Behaviour::garbage) reply = Bytes{3, 0, 0, 0, 9, 'x', 'y'};
    if (!sendReply(pipe, reply, behaviour == Behaviour::closeMidReply)) break;
    if (behaviour == Behaviour::closeMidReply) {
      FlushFileBuffers(pipe);
      orderly = false;
      break;
    }
  }
  // An orderly end lets the instance's client see its last reply; the abrupt modes just close.
  if (orderly) {
    // Disconnecting discards data the client has not read yet, so the flush has to come first.
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
}

} // namespace panelservice

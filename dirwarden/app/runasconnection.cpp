// The run-as service connection: one client end for the whole process, replaced when the service
// closed it.
#include "dirwarden/app/runasconnection.h"

#include "base/ipc/pipe.h"
#include "base/runtime/format.h"
#include "base/runtime/raise.h"
#include "base/runtime/startup.h"
#include "base/runtime/utf16le.h"
#include "base/runtime/vexception.h"

#include <memory>

namespace runasconnection {

namespace {

// How many times one request is sent when the service keeps closing the connection under it;
// each send makes its own connect attempts.
constexpr int maxSends = 3;

// A reply item larger than this is no answer of the service: refusing it keeps a garbled byte
// count from asking for gigabytes.
constexpr DWORD maxItemBytes = 1u << 20;

// The connection lives in the start-up objects, which delete it at exit after everything else.
class Connection : public startup::ExitDeletable {
public:
  std::unique_ptr<Con::Pipe> pipe;
};

Connection* connection() {
  return static_cast<Connection*>(startup::runAsPipe);
}

std::wstring& pipeNameStorage() {
  static std::wstring name = runasprotocol::pipeName;
  return name;
}

[[noreturn]] void raiseShort(DWORD got, DWORD asked) {
  throw vexception(format(L"Completed only %d of %d bytes", static_cast<int>(got), static_cast<int>(asked)));
}

void readExact(Con::Pipe& pipe, void* buffer, DWORD size) {
  const DWORD got = pipe.read(buffer, size, true);
  if (got != size) raiseShort(got, size);
}

} // namespace

std::wstring ReplyItem::text() const {
  return fromUtf16le(data.data(), data.size());
}

const std::wstring& pipeName() {
  return pipeNameStorage();
}

void usePipeName(const std::wstring& name) {
  pipeNameStorage() = name;
  dropConnection();
}

void connectRunAsPipe(int tries) {
  Connection* current = connection();
  if (current != nullptr && current->pipe && current->pipe->holdsHandle()) return;
  const std::wstring& name = pipeName();
  HANDLE handle = Con::ClientOverlappedPipe::create(
      name.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_READ_DATA | FILE_WRITE_DATA, PIPE_READMODE_MESSAGE, tries);
  adoptConnection(std::make_unique<Con::ClientOverlappedPipe>(handle));
}

void adoptConnection(std::unique_ptr<Con::Pipe> pipe) {
  Connection* current = connection();
  if (current == nullptr) {
    current = new Connection;
    startup::runAsPipe = current;
  }
  current->pipe = std::move(pipe);
}

void dropConnection() {
  Connection* current = connection();
  if (current != nullptr) current->pipe.reset();
}

void sendRequest(const std::vector<runasprotocol::Message>& messages) {
  for (int send = 1;; ++send) {
    connectRunAsPipe(2);
    Con::Pipe& pipe = *connection()->pipe;
    bool closed = false;
    for (const runasprotocol::Message& message : messages) {
      const DWORD size = static_cast<DWORD>(message.size());
      const DWORD sent = pipe.write(message.data(), size, false);
      if (sent == 0 && size != 0) {
        closed = true;
        break;
      }
      if (sent != size) raiseShort(sent, size);
    }
    if (!closed) return;
    dropConnection();
    if (send == maxSends) raiseShort(0, static_cast<DWORD>(messages.front().size()));
  }
}

ReplyItem readItem() {
  Connection* current = connection();
  if (current == nullptr || !current->pipe) raiseShort(0, 4);
  Con::Pipe& pipe = *current->pipe;
  unsigned char field[4];
  ReplyItem item;
  readExact(pipe, field, 4);
  item.status = static_cast<LONG>(runasprotocol::dwordAt(field));
  readExact(pipe, field, 4);
  const DWORD count = runasprotocol::dwordAt(field);
  if (!runasprotocol::statusHasData(item.status)) return item;
  if (count > maxItemBytes) {
    raiseError(L"Invalid answer from server: (%s)", 0, format(L"%u bytes", count).c_str());
  }
  if (count != 0) {
    item.data.resize(count);
    readExact(pipe, item.data.data(), count);
  }
  return item;
}

std::wstring readReply() {
  ReplyItem item = readItem();
  std::wstring text = item.text();
  if (item.status == runasprotocol::statusFailure) raiseError(L"%s", 0, text.c_str());
  return text;
}

LONG readNumber() {
  ReplyItem item = readItem();
  if (item.status == runasprotocol::statusFailure) raiseError(L"%s", 0, item.text().c_str());
  if (item.data.size() != 4) raiseError(L"Invalid answer from server: (%s)", 0, item.text().c_str());
  return static_cast<LONG>(runasprotocol::dwordAt(item.data.data()));
}

} // namespace runasconnection

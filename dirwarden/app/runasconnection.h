// The process-wide connection to the run-as service: connecting, sending a whole request with
// reconnects, and reading reply items. Callers hold startup::runAsRequestLock() for a whole request.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "dirwarden/app/runasprotocol.h"

namespace Con {
class Pipe;
}

namespace runasconnection {

// One reply item as received: the status and the data bytes (none for statuses 0 and 2).
struct ReplyItem {
  LONG status = 0;
  std::string data;
  std::wstring text() const;
};

// Nothing when the connection holds a valid handle; otherwise a new client end replaces it.
void connectRunAsPipe(int tries);
// Sends every message of the request. When a write finds the connection closed by the service, the
// connection is replaced and the request sent again from its first message: the service only ever
// sees whole requests.
void sendRequest(const std::vector<runasprotocol::Message>& messages);
// One reply item; a reply that ends early fails with "Completed only %d of %d bytes".
ReplyItem readItem();
// readItem's text; status -1 raises the text as the failure's message.
std::wstring readReply();
// A number item's value; status -1 raises its text, data of any length but 4 bytes is an invalid answer.
LONG readNumber();
// Closes the connection: the next request starts on a new one.
void dropConnection();
// Takes the pipe as the connection, in place of a connect (for tests that need a pipe end of their own).
void adoptConnection(std::unique_ptr<Con::Pipe> pipe);

// The pipe the client connects to (the service's name unless a test named another).
const std::wstring& pipeName();
void usePipeName(const std::wstring& name);

} // namespace runasconnection

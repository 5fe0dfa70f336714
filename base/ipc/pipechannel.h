// vpipechannel::client: one serialized request and its reply over a named pipe, under a lock,
// with one reconnect and retry.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/ipc/serializer.h"

namespace Con {
class Pipe;
}

namespace vpipechannel {

class client {
public:
  // With connectNow the pipe is opened at once (5 attempts); a failure leaves the constructor.
  client(const wchar_t* pipeName, bool connectNow);
  ~client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Nothing when a pipe with a handle is held; otherwise opens the client end anew.
  void connect(int defaultTries);
  void reconnect();
  // The reply, which the caller owns. The lock is held for the whole exchange, retry included.
  std::unique_ptr<vserializer> query(const GUID& method, const vserializer& arguments);
  // One string item of the reply.
  std::wstring queryString(const GUID& method, const vserializer& arguments);

  const std::wstring& pipeName() const { return m_pipeName; }

private:
  std::unique_ptr<vserializer> attempt(const vserializer& request, bool& shortTransfer);

  std::unique_ptr<Con::Pipe> m_pipe;
  std::wstring m_pipeName;
  CRITICAL_SECTION m_lock;
};

} // namespace vpipechannel

// Con::createPipePair: a uniquely named single-instance pipe whose client end is connected at once.
#include "base/ipc/pipepair.h"

#include "base/runtime/guid.h"

#include <string>

namespace Con {

// Each out-pointer must hold null or an object from new. If opening the client end raises, *server
// already holds the new server end.
void createPipePair(Pipe** server, Pipe** client, bool overlapped, SECURITY_ATTRIBUTES* security, DWORD bufferSize) {
  const std::wstring name = L"\\\\.\\pipe\\TarvoWin32.Pipes." + guidString(false);
  Pipe* serverEnd = nullptr;
  if (overlapped) {
    serverEnd = new ServerOverlappedPipe(
        ServerOverlappedPipe::create(name.c_str(), PIPE_ACCESS_INBOUND, 0, 1, bufferSize, bufferSize, 0, security));
  } else {
    serverEnd = new ServerPipe(
        ServerPipe::create(name.c_str(), PIPE_ACCESS_INBOUND, 0, 1, bufferSize, bufferSize, 0, security));
  }
  // The old object goes only once its replacement exists, so a create that raises leaves the
  // caller's pointer valid.
  delete *server;
  *server = serverEnd;
  Pipe* clientEnd = nullptr;
  if (overlapped) {
    clientEnd = new ClientOverlappedPipe(ClientOverlappedPipe::create(name.c_str(), GENERIC_WRITE, 0, 1));
  } else {
    clientEnd = new ClientPipe(ClientPipe::create(name.c_str(), GENERIC_WRITE, 0, 1));
  }
  delete *client;
  *client = clientEnd;
  // The client end is open by now; waiting for a client before opening it on this same thread
  // could block forever.
  if (overlapped) {
    static_cast<ServerOverlappedPipe*>(serverEnd)->connect();
  } else {
    static_cast<ServerPipe*>(serverEnd)->connect();
  }
}

void createPipePair(Pipe** server, Pipe** client, bool inheritHandles, bool overlapped) {
  // The null descriptor means default security; only the inheritance flag differs from passing no
  // attributes.
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = inheritHandles ? TRUE : FALSE;
  createPipePair(server, client, overlapped, &security, 0);
}

} // namespace Con

// The panel service: answers the panel's programs on "\\.\pipe\trvpipe" from a configuration file
// (format: serviceconfig.h). Usage: panel-service CONFIG_FILE. Prints "listening PIPE" once the
// pipe exists, then serves until it is ended.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "connection.h"
#include "serviceconfig.h"
#include "wire.h"

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\trvpipe";

struct Connection {
  HANDLE pipe;
  panelservice::ServiceConfig* config;
};

DWORD WINAPI serveThread(LPVOID parameter) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(parameter));
  panelservice::serveConnection(connection->pipe, *connection->config);
  return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("Usage: panel-service CONFIG_FILE\n", stderr);
    return 2;
  }
  std::unique_ptr<panelservice::ServiceConfig> config;
  try {
    const std::string utf8 = panelservice::toUtf8(argv[1]);
    config =
        std::make_unique<panelservice::ServiceConfig>(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panel-service: %s\n", e.what());
    return 2;
  }
  auto listen = [] {
    HANDLE pipe = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "panel-service: cannot create the pipe (error %lu)\n",
                   static_cast<unsigned long>(GetLastError()));
    }
    return pipe;
  };
  HANDLE next = listen();
  if (next == INVALID_HANDLE_VALUE) return 1;
  std::printf("listening %s\n", panelservice::toUtf8(kPipeName).c_str());
  std::fflush(stdout);
  for (;;) {
    HANDLE pipe = next;
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      CloseHandle(pipe);
      next = listen();
      if (next == INVALID_HANDLE_VALUE) return 1;
      continue;
    }
    // The next instance exists before this client is served, so a client whose connection is
    // cut (or that comes back at once) always finds one to connect to.
    next = listen();
    if (next == INVALID_HANDLE_VALUE) return 1;
    auto* connection = new Connection{pipe, config.get()};
    HANDLE thread = CreateThread(nullptr, 0, serveThread, connection, 0, nullptr);
    if (thread == nullptr) {
      delete connection;
      CloseHandle(pipe);
      continue;
    }
    CloseHandle(thread);
  }
}

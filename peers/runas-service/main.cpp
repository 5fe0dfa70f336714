// The run-as service: gives a thread of a calling process the identity of an account its
// configuration lets that caller switch to.
//   runas-service --config FILE [--pipe NAME] [--ready-event NAME] [--stop-event NAME]
// Once the pipe accepts clients it prints "listening NAME" and sets the ready event; it ends when
// the stop event is set (or when it is killed).
#include <windows.h>

#include <cstdio>
#include <string>

#include "config.h"
#include "service.h"

namespace {

const wchar_t* const defaultPipe = L"\\\\.\\pipe\\TRV_pipe {110D2F0F-F073-4021-AB73-C7886FB9BD1E}";

struct Listener {
  std::wstring pipeName;
  ServiceConfig* config;
  HANDLE first;
};

struct Client {
  HANDLE pipe;
  ServiceConfig* config;
};

HANDLE newInstance(const std::wstring& name) {
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

DWORD WINAPI serveClient(LPVOID parameter) {
  Client* client = static_cast<Client*>(parameter);
  serveConnection(client->pipe, *client->config);
  delete client;
  return 0;
}

DWORD WINAPI listen(LPVOID parameter) {
  Listener* listener = static_cast<Listener*>(parameter);
  HANDLE pipe = listener->first;
  for (;;) {
    if (pipe == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "runas-service: cannot create a pipe instance (error %lu)\n",
                   static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      // The next instance exists before this client is served, so a client that is cut off and
      // comes back at once always finds one.
      HANDLE next = newInstance(listener->pipeName);
      // Every client keeps its connection for all of its requests: each has a thread of its own.
      HANDLE thread = CreateThread(nullptr, 0, serveClient, new Client{pipe, listener->config}, 0, nullptr);
      if (thread != nullptr) {
        CloseHandle(thread);
      } else {
        CloseHandle(pipe);
      }
      pipe = next;
    } else {
      CloseHandle(pipe);
      pipe = newInstance(listener->pipeName);
    }
  }
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: runas-service --config FILE [--pipe NAME] [--ready-event NAME] [--stop-event NAME]\n");
  return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring configFile, pipeName = defaultPipe, readyEvent, stopEvent;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (i + 1 >= argc) return usage();
    const std::wstring value = argv[++i];
    if (option == L"--config") {
      configFile = value;
    } else if (option == L"--pipe") {
      pipeName = value;
    } else if (option == L"--ready-event") {
      readyEvent = value;
    } else if (option == L"--stop-event") {
      stopEvent = value;
    } else {
      return usage();
    }
  }
  if (configFile.empty()) return usage();

  HANDLE stop = nullptr;
  if (!stopEvent.empty()) {
    stop = CreateEventW(nullptr, TRUE, FALSE, stopEvent.c_str());
    if (stop == nullptr) return 1;
  }
  ServiceConfig config(configFile);
  Listener listener{pipeName, &config, newInstance(pipeName)};
  if (listener.first == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "runas-service: cannot create the pipe (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  HANDLE thread = CreateThread(nullptr, 0, listen, &listener, 0, nullptr);
  if (thread == nullptr) return 1;
  std::printf("listening %s\n", narrow(pipeName).c_str());
  std::fflush(stdout);
  if (!readyEvent.empty()) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyEvent.c_str());
    if (ready == nullptr) return 1;
    SetEvent(ready);
    CloseHandle(ready);
  }
  HANDLE waits[2] = {thread, stop};
  WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, INFINITE);
  return 0;
}

// A scripted run-as service inside the test process: each connection reads the messages of its
// requests and answers the reply messages it was given, over a message-mode pipe of its own name.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dirwarden/app/runasprotocol.h"

namespace runastest {

using runasprotocol::Message;
using Messages = std::vector<Message>;

inline Messages operator+(Messages a, const Messages& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Exchange {
  // How many request messages to read before answering.
  int read = 0;
  Messages reply;
  // The service closes the connection after this exchange.
  bool close = false;
};

class ScriptedService {
public:
  // The first instance exists when the constructor returns, so a client may connect at once.
  ScriptedService(std::wstring name, std::vector<std::vector<Exchange>> connections)
      : m_name(std::move(name)), m_connections(std::move(connections)) {
    m_next = newInstance();
    m_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, &ScriptedService::main, this, 0, nullptr);
  }
  ~ScriptedService() {
    // A test that failed early leaves the script waiting for clients that will not come: stand-in
    // clients connect until it has run through.
    m_abort = true;
    for (int i = 0; i < 100 && WaitForSingleObject(m_done, 0) != WAIT_OBJECT_0; ++i) {
      WaitNamedPipeW(m_name.c_str(), 100);
      HANDLE client = CreateFileW(m_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
      WaitForSingleObject(m_done, 50);
    }
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_done);
    CloseHandle(m_closed);
    for (HANDLE h : m_open) CloseHandle(h);
    if (m_next != INVALID_HANDLE_VALUE) CloseHandle(m_next);
  }

  // Waits until every connection of the script has had its exchanges.
  bool finished(DWORD ms = 20000) { return WaitForSingleObject(m_done, ms) == WAIT_OBJECT_0; }

  // Waits until the script has closed one more connection.
  bool closedOne(DWORD ms = 20000) { return WaitForSingleObject(m_closed, ms) == WAIT_OBJECT_0; }

  // The request messages read, per connection.
  const std::vector<Messages>& received() const { return m_received; }
  const std::wstring& name() const { return m_name; }

private:
  HANDLE newInstance() {
    return CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  }

  static DWORD WINAPI main(LPVOID self) {
    static_cast<ScriptedService*>(self)->run();
    return 0;
  }

  void run() {
    for (const auto& exchanges : m_connections) {
      HANDLE pipe = m_next;
      m_next = newInstance();
      m_received.emplace_back();
      if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) break;
      if (m_abort) {
        CloseHandle(pipe);
        break;
      }
      bool closed = false;
      for (const Exchange& exchange : exchanges) {
        for (int i = 0; i < exchange.read; ++i) {
          std::string buffer(65536, '\0');
          DWORD got = 0;
          if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) break;
          buffer.resize(got);
          m_received.back().push_back(buffer);
        }
        for (const Message& m : exchange.reply) {
          DWORD sent = 0;
          WriteFile(pipe, m.data(), static_cast<DWORD>(m.size()), &sent, nullptr);
        }
        if (exchange.close) {
          closed = true;
          break;
        }
      }
      if (closed) {
        // The client reads what was written before it meets the end of the pipe.
        FlushFileBuffers(pipe);
        CloseHandle(pipe);
        SetEvent(m_closed);
      } else {
        m_open.push_back(pipe);
      }
    }
    SetEvent(m_done);
  }

  std::wstring m_name;
  std::vector<std::vector<Exchange>> m_connections;
  std::vector<Messages> m_received;
  std::vector<HANDLE> m_open;
  HANDLE m_next = INVALID_HANDLE_VALUE;
  volatile bool m_abort = false;
  HANDLE m_done = nullptr;
  HANDLE m_closed = nullptr;
  HANDLE m_thread = nullptr;
};

} // namespace runastest

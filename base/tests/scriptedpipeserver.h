// ScriptedPipeServer: a panel-service stand-in on a thread of the test, answering each request
// with the bytes a test gives and recording the request bytes it received.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace dwtest {

using Bytes = std::vector<unsigned char>;

inline Bytes dwordBytes(uint32_t v) {
  return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)};
}

inline Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes utf16leBytes(const std::wstring& text) {
  Bytes out;
  for (wchar_t c : text) {
    out.push_back(static_cast<unsigned char>(c & 0xFF));
    out.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
  }
  return out;
}

// A string item as the service writes it.
inline Bytes stringItem(const std::wstring& text) {
  return joined({dwordBytes(static_cast<uint32_t>(2 * text.size() + 1)), {2}, utf16leBytes(text)});
}

inline Bytes errorItem(const std::wstring& text) {
  return joined({dwordBytes(0xFFFFFFFFu), stringItem(text)});
}

struct Step {
  enum Kind {
    reply,            // read a request, answer body as the reply
    closeFirst,       // close the connection before reading anything
    closeAfterLength, // read a request, send the reply length of body, close
    echo,             // read a request, answer its arguments (what follows the method id)
  } kind = reply;
  Bytes body;
  // The reply length sent, when it is not the body's.
  int64_t declared = -1;
};

inline Step replyWith(Bytes body) {
  return Step{Step::reply, std::move(body)};
}

class ScriptedPipeServer {
public:
  // The first instance exists when the constructor returns.
  ScriptedPipeServer(std::wstring name, std::vector<Step> steps) : m_name(std::move(name)), m_steps(std::move(steps)) {
    m_pipe = newInstance();
    m_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = std::thread([this] { run(); });
  }
  ~ScriptedPipeServer() {
    if (m_thread.joinable()) m_thread.join();
    if (m_pipe != INVALID_HANDLE_VALUE) CloseHandle(m_pipe);
    if (m_spare != INVALID_HANDLE_VALUE) CloseHandle(m_spare);
    CloseHandle(m_closed);
  }
  ScriptedPipeServer(const ScriptedPipeServer&) = delete;
  ScriptedPipeServer& operator=(const ScriptedPipeServer&) = delete;

  // Waits until the script has run out.
  void finish() {
    if (m_thread.joinable()) m_thread.join();
  }
  // Signalled whenever the server closed a connection.
  HANDLE closedEvent() const { return m_closed; }

  // Messages 1 and 2 of each request, concatenated.
  std::vector<Bytes> requests;
  std::vector<std::string> failures;

private:
  HANDLE newInstance() {
    HANDLE h =
        CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) failures.push_back("CreateNamedPipeW " + std::to_string(GetLastError()));
    return h;
  }

  bool readRequest() {
    unsigned char header[4];
    DWORD got = 0;
    if (!ReadFile(m_pipe, header, 4, &got, nullptr) || got != 4) return false;
    const DWORD length = DWORD(header[0]) | DWORD(header[1]) << 8 | DWORD(header[2]) << 16 | DWORD(header[3]) << 24;
    Bytes request(header, header + 4);
    Bytes body(length);
    if (length != 0 && (!ReadFile(m_pipe, body.data(), length, &got, nullptr) || got != length)) return false;
    request.insert(request.end(), body.begin(), body.end());
    requests.push_back(std::move(request));
    return true;
  }

  void write(const Bytes& bytes) {
    DWORD put = 0;
    if (!WriteFile(m_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put != bytes.size())
      failures.push_back("WriteFile " + std::to_string(GetLastError()));
  }

  void closeConnection() {
    FlushFileBuffers(m_pipe);
    CloseHandle(m_pipe);
    m_pipe = m_spare;
    m_spare = INVALID_HANDLE_VALUE;
    m_connected = false;
    SetEvent(m_closed);
  }

  bool connect() {
    if (!ConnectNamedPipe(m_pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return false;
    m_connected = true;
    // A second instance listens while this one is in use: a client that reconnects finds it.
    if (m_spare == INVALID_HANDLE_VALUE) m_spare = newInstance();
    return true;
  }

  void run() {
    for (const Step& step : m_steps) {
      if (!m_connected && !connect()) {
        failures.push_back("ConnectNamedPipe " + std::to_string(GetLastError()));
        return;
      }
      if (step.kind == Step::closeFirst) {
        closeConnection();
        continue;
      }
      // A client that dropped its connection comes back on the next instance for the same step.
      int tries = 0;
      while (!readRequest()) {
        closeConnection();
        if (++tries == 3 || !connect()) {
          failures.push_back("request not read");
          return;
        }
      }
      const Bytes body =
          step.kind == Step::echo ? Bytes(requests.back().begin() + 24, requests.back().end()) : step.body;
      write(dwordBytes(static_cast<uint32_t>(step.declared >= 0 ? step.declared : static_cast<int64_t>(body.size()))));
      if (step.kind == Step::closeAfterLength) {
        closeConnection();
        continue;
      }
      if (!body.empty()) write(body);
    }
  }

  std::wstring m_name;
  std::vector<Step> m_steps;
  HANDLE m_pipe = INVALID_HANDLE_VALUE;
  HANDLE m_spare = INVALID_HANDLE_VALUE;
  HANDLE m_closed = nullptr;
  bool m_connected = false;
  std::thread m_thread;
};

} // namespace dwtest

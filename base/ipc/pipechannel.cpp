/*
 * Carries out request and reply exchanges with a pipe server, one at a time. query builds the
 * request and calls attempt, which sends a 4-byte length and then the bytes, and reads the reply
 * in the same framing. When the first attempt gives no reply, query opens a fresh pipe and tries
 * once more. m_pipe is the shared state: query takes the lock for it, connect and reconnect do
 * not.
 */
#include "base/ipc/pipechannel.h"

#include <cstdlib>

#include "base/ipc/pipe.h"
#include "base/runtime/cancelunwind.h"
#include "base/runtime/criticalsectionlock.h"
#include "base/runtime/raise.h"

namespace vpipechannel {

namespace {

constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | FILE_WRITE_DATA | FILE_READ_DATA;

} // namespace

client::client(const wchar_t* pipeName, bool connectNow) : m_pipeName(pipeName) {
  InitializeCriticalSection(&m_lock);
  if (connectNow) {
    try {
      connect(5);
    } catch (...) {
      // No destructor runs for an object whose constructor throws, so the lock is deleted here.
      DeleteCriticalSection(&m_lock);
      throw;
    }
  }
}

client::~client() {
  try {
    m_pipe.reset();
  } catch (const ThreadCancelation::ThreadUnwind&) {
    // An unwind cannot leave a destructor.
  } catch (...) {
    // Errors while closing are of no use to anyone at this point.
  }
  DeleteCriticalSection(&m_lock);
}

void client::connect(int defaultTries) {
  if (m_pipe && m_pipe->holdsHandle()) return;
  HANDLE handle = Con::ClientOverlappedPipe::create(m_pipeName.c_str(), kAccess, PIPE_READMODE_MESSAGE, defaultTries);
  m_pipe = std::make_unique<Con::ClientOverlappedPipe>(handle);
}

void client::reconnect() {
  m_pipe.reset();
  connect(5);
}

std::unique_ptr<vserializer> client::attempt(const vserializer& request, bool& shortTransfer) {
  shortTransfer = true;
  if (!m_pipe) return nullptr;
  const DWORD length = request.length();
  if (m_pipe->write(&length, 4, true) != 4) return nullptr;
  if (m_pipe->write(request.data(), length, true) != length) return nullptr;
  DWORD replyLength = 0;
  if (m_pipe->read(&replyLength, 4, true) != 4) return nullptr;
  // An empty reply is valid; malloc(0) may return null, which would look like a lack of memory.
  if (replyLength == 0) {
    shortTransfer = false;
    return std::make_unique<vserializer>();
  }
  void* block = std::malloc(replyLength);
  if (block == nullptr) raiseOutOfMemory();
  // Owned before the read, so the block is freed when the read falls short or raises.
  auto reply = std::make_unique<vserializer>(block, replyLength);
  if (m_pipe->read(block, replyLength, true) != replyLength) return nullptr;
  shortTransfer = false;
  return reply;
}

std::unique_ptr<vserializer> client::query(const GUID& method, const vserializer& arguments) {
  VCriticalSectionLock lock(&m_lock);
  vserializer request;
  // The GUID goes as a sized blob and the arguments raw behind it: 10 argument bytes make a
  // request of 4 + 16 + 10 = 30.
  request.append(16, &method, false);
  request.append(arguments.length(), arguments.data(), true);

  bool shortTransfer = false;
  try {
    if (auto reply = attempt(request, shortTransfer)) return reply;
  } catch (const ThreadCancelation::ThreadUnwind&) {
    throw;
  } catch (...) {
    // The first attempt's failure only leads to the reconnect.
  }
  // The first attempt may have failed after its write, so the server can receive the same request
  // twice.
  reconnect();
  try {
    if (auto reply = attempt(request, shortTransfer)) return reply;
  } catch (...) {
    // What is left of a failed exchange must not pass for the reply to the next request.
    m_pipe.reset();
    throw;
  }
  m_pipe.reset();
  throw vexception(L"Can't connect tarvo service", SourceLocation(L"", "vpipechannel::client::query", __LINE__));
}

std::wstring client::queryString(const GUID& method, const vserializer& arguments) {
  return query(method, arguments)->readString();
}

} // namespace vpipechannel

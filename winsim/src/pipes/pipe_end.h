// Named-pipe ends inside winsim: the two ends of one connection are Unix stream sockets, one per
// process side, carrying frames; every process runs one I/O thread that reads its sockets.
#pragma once

#include "accounts/sid.h"
#include "io/ioobject.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace winsim::pipes {

// Frame types on a connection's socket.
enum Frame : char {
  kHello = 'H',      // client -> server: pid, requested access, account SID
  kAccept = 'A',     // server -> client: the instance's modes and sizes
  kBusy = 'B',       // no instance free
  kDenied = 'X',     // the pipe's direction refuses the access asked
  kWaitQuery = 'Q',  // WaitNamedPipeW asks for a free instance
  kWaiting = 'W',    // none free yet: the default time-out follows
  kReady = 'R',      // an instance is free
  kData = 'D',       // one write
  kFlush = 'F',      // the writer waits until its data is read (sequence number)
  kFlushed = 'f',    // everything before that flush was read
  kDisconnect = 'C', // the server disconnected this client
  kTaken = 'T',      // sent before an end goes away: how many of the peer's writes it took
};

struct Family;

enum class EndState { Listening, Connected, Closing, Disconnected, Closed };

struct PendingRead {
  void* buffer;
  DWORD size;
  OVERLAPPED* ov;
  DWORD threadId;
};

class PipeEnd : public IoObject {
public:
  PipeEnd(bool server, bool overlapped) : IoObject(overlapped), server(server) {}

  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override;
  BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override;
  BOOL flush() override;
  int cancel(OVERLAPPED* ov, DWORD threadId) override;
  void lastHandleClosed() override;

  BOOL connect(OVERLAPPED* ov);
  BOOL disconnect();
  BOOL setMode(DWORD mode);
  BOOL peek(void* buffer, DWORD size, DWORD* read, DWORD* total, DWORD* leftThisMessage);

  // With m held: the error code of the state for a transfer that cannot proceed (0: connected).
  DWORD stateError(bool forWrite) const;
  // With m held: moves what is readable into the buffer. kStatusPending when nothing is.
  ULONG_PTR takeData(void* buffer, DWORD size, DWORD& done);
  // With m held: queues a frame and sends what the socket takes now.
  void queueFrame(char type, const std::string& payload);
  void sendQueued();
  // With m held, by the I/O thread: frames arrived; the peer went away.
  void framesArrived();
  void peerGone();
  void completeReadable();
  void answerFlushIfRead();

  const bool server;
  std::shared_ptr<Family> family; // server ends
  DWORD openMode = 0;
  DWORD pipeType = 0;
  DWORD maxInstances = 0;
  DWORD outSize = 0;
  DWORD inSize = 0;

  std::mutex m;
  std::condition_variable cv;
  DWORD readMode = PIPE_READMODE_BYTE;
  bool noWait = false;
  EndState state = EndState::Listening;
  int fd = -1;
  std::uint64_t connId = 0;
  bool wantOut = false;
  std::string rx;
  std::string outq;
  std::deque<std::string> inbox;
  size_t frontOffset = 0;
  std::deque<PendingRead> reads;
  OVERLAPPED* connectOv = nullptr;
  DWORD connectThread = 0;
  std::uint32_t flushSent = 0;
  std::uint32_t flushDone = 0;
  bool wroteSinceFlush = false;
  std::uint32_t flushOwed = 0;
  // Writes of this connection: sent by this end, taken whole by this end's reader, and taken by
  // the peer as its last frame said. A flush whose writes were all taken before the peer went
  // away has succeeded, even though the peer never saw the flush request.
  std::uint32_t writesSent = 0;
  std::uint32_t writesTaken = 0;
  std::uint32_t peerTook = 0;
  bool peerTookKnown = false;
  void resetWriteCounts() {
    writesSent = writesTaken = peerTook = 0;
    peerTookKnown = false;
  }
  std::string takenFrame() const;
  DWORD clientPid = 0;
  DWORD serverPid = 0;
  SidBytes clientSid;
};

} // namespace winsim::pipes

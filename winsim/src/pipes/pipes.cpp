// Named pipes: families of server instances, the per-process I/O thread, client opens and waits.
//
// A pipe name meets other processes as one listening Unix socket per serving process, under the
// machine directory and a hash of the name. A client connects, says who it is (SO_PEERCRED
// vouches for its process id) and is given a listening instance or told the pipe is busy.
#include "pipes/pipe_end.h"

#include "accounts/accountdb.h"
#include "core/text.h"
#include "strings/casemap.h"
#include "tokens/token.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace winsim::pipes {

// Carries named pipes over Unix stream sockets, with one I/O thread per process that reads them
// through epoll. createServer sets up a listening socket for a name, openClient connects to it,
// and handshake joins that connection to a listening PipeEnd; from then on both sides exchange
// typed frames. Incoming data gathers in an end's inbox, where waiting and later reads take it,
// while writes go out directly or wait in outq for the I/O thread. Loop holds the channels and
// families, and its lock must be taken before an end's m.
struct Family {
  std::string key; // UTF-8 of the upper-cased name
  // The first creator's values. Later instances must ask for the same direction, and they take
  // their pipe type and instance limit from here.
  DWORD openMode = 0;
  DWORD pipeMode = 0;
  DWORD maxInstances = 0;
  DWORD defaultTimeout = 0;
  // Weak, because each server end holds its family by shared_ptr; strong links both ways would
  // keep the two alive for good.
  std::vector<std::weak_ptr<PipeEnd>> instances;
  int listenFd = -1;
  std::uint64_t listenId = 0;
  std::string socketPath;
  // Channel ids of the WaitNamedPipeW callers to answer when an instance becomes free.
  std::vector<std::uint64_t> waiters;
};

namespace {

// What a channel's socket is used for. An accepted connection starts as Handshake and becomes End
// or Waiter after its first frame; an End whose owner closes with unsent data becomes Draining.
enum class Kind { Listener, Handshake, Waiter, End, Draining };

// Owns its socket, which dropChannel closes. family is set for Listener, Handshake and Waiter, end
// for End. An End uses the PipeEnd's own rx and outq; the buffers here serve the handshake and the
// draining.
struct Channel {
  Kind kind;
  int fd = -1;
  std::string rx;
  std::string outq;
  std::shared_ptr<Family> family;
  std::shared_ptr<PipeEnd> end;
};

// The process's pipe state: the I/O thread's channels and the families this process serves.
// Lock order: lock, then a PipeEnd's m, then waitLock (through the event calls).
struct Loop {
  // Guards channels, nextId and families, and also each family's instances and waiters.
  std::mutex lock;
  int epoll = -1;
  std::unordered_map<std::uint64_t, Channel> channels;
  // Epoll events carry these ids and not descriptors, so a late event for a closed socket cannot
  // hit a new one that got the same descriptor number. Ids start at 1 because a connId of 0 means
  // no connection.
  std::uint64_t nextId = 1;
  // Keyed by the upper-cased name. An entry lasts as long as the family has an instance;
  // lastHandleClosed removes it with the last one.
  std::unordered_map<std::string, std::shared_ptr<Family>> families;
};

void runLoop();

Loop& loop() {
  // Never destroyed: the I/O thread outlives static destruction.
  static Loop* l = [] {
    auto* created = new Loop;
    created->epoll = epoll_create1(EPOLL_CLOEXEC);
    std::thread(runLoop).detach();
    return created;
  }();
  return *l;
}

// Lowest byte first: 0x0103 becomes 03 01 00 00. getU32 reads the same order.
void putU32(std::string& out, std::uint32_t v) {
  char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

std::uint32_t getU32(const std::string& in, size_t at) {
  // A field beyond the end of a payload reads as 0.
  if (in.size() < at + 4) return 0;
  auto b = reinterpret_cast<const unsigned char*>(in.data() + at);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

// The wire format is one type byte, four length bytes and the payload, hence the 5-byte header in
// the readers. A kTaken frame with its 4-byte count is 9 bytes long.
std::string frame(char type, const std::string& payload) {
  std::string out(1, type);
  putU32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

// Takes one whole frame off the front of rx.
bool nextFrame(std::string& rx, char& type, std::string& payload) {
  if (rx.size() < 5) return false;
  std::uint32_t length = getU32(rx, 1);
  // An incomplete frame stays in rx untouched, and the next receive appends to it. The sum is done
  // in size_t so that a length near the 32-bit limit does not wrap.
  if (rx.size() < 5 + size_t(length)) return false;
  type = rx[0];
  payload.assign(rx, 5, length);
  rx.erase(0, 5 + size_t(length));
  return true;
}

// Sends what a non-blocking socket takes now; false when the peer is gone.
bool sendSome(int fd, std::string& outq) {
  while (!outq.empty()) {
    ssize_t n = ::send(fd, outq.data(), outq.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      outq.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket is full, which is no failure: true is returned with the rest still in outq, and
    // the caller has to look at outq to learn whether to wait for room.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

// Reads what is there; false at the end of the stream or an error.
bool receiveSome(int fd, std::string& rx) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      rx.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Covers the end of the stream as well as errors. What was read before it is already in rx, so
    // callers should handle rx before acting on the false.
    return false;
  }
}

void watch(int fd, std::uint64_t id, bool out, int op) {
  epoll_event ev{};
  // The epoll set is level-triggered, so EPOLLOUT is asked for only while something is queued; a
  // socket with room would otherwise wake the thread without pause.
  ev.events = EPOLLIN | (out ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
  ev.data.u64 = id;
  epoll_ctl(loop().epoll, op, fd, &ev);
}

// With loop().lock held.
void dropChannel(std::uint64_t id) {
  Loop& l = loop();
  auto it = l.channels.find(id);
  // An unknown id is ignored, so a channel that is already gone may be dropped again.
  if (it == l.channels.end()) return;
  if (it->second.fd >= 0) {
    epoll_ctl(l.epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
  }
  // References to the channel dangle from here on. A PipeEnd has merely a copy of the descriptor
  // and must have its fd set to -1 by whoever drops its channel.
  l.channels.erase(it);
}

DWORD peerPid(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return 0;
  return static_cast<DWORD>(cred.pid);
}

// With loop().lock held: an instance of the family that a client can take now.
std::shared_ptr<PipeEnd> listeningInstance(Family& family) {
  for (auto& weak : family.instances) {
    auto end = weak.lock();
    if (!end) continue;
    std::lock_guard<std::mutex> guard(end->m);
    // The instance is still listening when the caller locks m again: handshake, disconnect and
    // lastHandleClosed are what end that state, and they run with the loop's lock held.
    if (end->state == EndState::Listening) return end;
  }
  return nullptr;
}

// With loop().lock held: tells the WaitNamedPipeW callers that an instance is free.
void releaseWaiters(Family& family) {
  Loop& l = loop();
  // Every waiter is told, though one instance serves one client. The answer is a hint: a waiter
  // that opens too late finds the pipe busy again.
  for (std::uint64_t id : family.waiters) {
    auto it = l.channels.find(id);
    if (it == l.channels.end()) continue;
    std::string reply = frame(kReady, {});
    sendSome(it->second.fd, reply);
    dropChannel(id);
  }
  family.waiters.clear();
}

// With loop().lock held: a client said hello on a listener's connection.
void handshake(std::uint64_t id, Channel& channel, const std::string& payload) {
  Family& family = *channel.family;
  // The hello payload holds the process id at 0, the access at 4, the SID length at 8 and the SID
  // from 12. The id at 0 is not used, since peerPid asks the kernel.
  std::uint32_t access = getU32(payload, 4);
  std::uint32_t sidLength = getU32(payload, 8);
  // Directions are seen from the server: a client reads what the server sends, so reading needs
  // PIPE_ACCESS_OUTBOUND and writing needs PIPE_ACCESS_INBOUND. On an inbound-only pipe a client
  // asking for FILE_READ_DATA is denied.
  bool wantsRead = (access & FILE_READ_DATA) != 0;
  bool wantsWrite = (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  if ((wantsRead && (family.openMode & PIPE_ACCESS_OUTBOUND) == 0) ||
      (wantsWrite && (family.openMode & PIPE_ACCESS_INBOUND) == 0)) {
    std::string reply = frame(kDenied, {});
    sendSome(channel.fd, reply);
    dropChannel(id);
    return;
  }
  auto end = listeningInstance(family);
  if (!end) {
    std::string reply = frame(kBusy, {});
    sendSome(channel.fd, reply);
    dropChannel(id);
    return;
  }
  // Held to the end of the function, so that no write by the server can put a kData frame ahead of
  // the kAccept the client expects first.
  std::lock_guard<std::mutex> guard(end->m);
  end->fd = channel.fd;
  end->connId = id;
  end->clientPid = peerPid(channel.fd);
  end->clientSid.assign(payload.begin() + 12, payload.begin() + 12 + std::min<size_t>(sidLength, payload.size() - 12));
  end->state = EndState::Connected;
  end->resetWriteCounts();
  // Bytes that followed the hello belong to the pipe's stream now; framesArrived parses them
  // below, once the end is connected.
  end->rx = std::move(channel.rx);
  channel.kind = Kind::End;
  channel.end = end;
  channel.family.reset();
  // Six numbers, 24 bytes. openClient reads them back by position at offsets 0, 4, 8, 12, 16 and
  // 20, so both sides must change together.
  std::string accept;
  putU32(accept, GetCurrentProcessId());
  putU32(accept, end->openMode);
  putU32(accept, end->pipeType);
  putU32(accept, end->outSize);
  putU32(accept, end->inSize);
  putU32(accept, end->maxInstances);
  end->queueFrame(kAccept, accept);
  // An overlapped ConnectNamedPipe was waiting for this client. A synchronous one waits on cv and
  // is woken by the last line.
  if (end->connectOv != nullptr) {
    OVERLAPPED* ov = end->connectOv;
    end->connectOv = nullptr;
    end->completeOverlapped(ov, kStatusSuccess, 0);
  }
  if (!end->rx.empty()) end->framesArrived();
  end->cv.notify_all();
}

void serviceChannel(std::uint64_t id, std::uint32_t events) {
  Loop& l = loop();
  std::lock_guard<std::mutex> guard(l.lock);
  auto it = l.channels.find(id);
  // The channel may have been dropped after epoll_wait returned, by another thread or by an
  // earlier event of the same batch.
  if (it == l.channels.end()) return;
  Channel& channel = it->second;
  switch (channel.kind) {
    case Kind::Listener: {
      // Takes all connections that are queued. Adding to the map may rehash it, but references to
      // its elements stay valid, so channel can still be used.
      for (;;) {
        int fd = accept4(channel.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        std::uint64_t newId = l.nextId++;
        Channel accepted{Kind::Handshake, fd, {}, {}, channel.family, nullptr};
        l.channels.emplace(newId, std::move(accepted));
        watch(fd, newId, false, EPOLL_CTL_ADD);
      }
      return;
    }
    case Kind::Handshake: {
      bool open = receiveSome(channel.fd, channel.rx);
      char type;
      std::string payload;
      // Nothing happens until the first frame is whole. That frame alone is handled here; if the
      // peer has closed as well, level-triggered epoll reports it again for the channel's new
      // kind.
      if (nextFrame(channel.rx, type, payload)) {
        if (type == kHello) {
          handshake(id, channel, payload);
        } else if (type == kWaitQuery) {
          if (listeningInstance(*channel.family)) {
            std::string reply = frame(kReady, {});
            sendSome(channel.fd, reply);
            dropChannel(id);
          } else {
            std::string timeout;
            putU32(timeout, channel.family->defaultTimeout);
            std::string reply = frame(kWaiting, timeout);
            sendSome(channel.fd, reply);
            // The connection stays open as a Waiter until releaseWaiters answers it or the client
            // gives up and closes.
            channel.kind = Kind::Waiter;
            channel.family->waiters.push_back(id);
          }
        } else {
          dropChannel(id);
        }
        return;
      }
      if (!open) dropChannel(id);
      return;
    }
    case Kind::Waiter: {
      std::string ignored;
      // A waiting client has nothing more to say, so only its closing matters.
      if (!receiveSome(channel.fd, ignored)) {
        auto& waiters = channel.family->waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), id), waiters.end());
        dropChannel(id);
      }
      return;
    }
    case Kind::Draining: {
      // The pipe end is gone, so incoming bytes are thrown away; the socket closes once the queue
      // is sent or the peer leaves.
      std::string ignored;
      bool open = receiveSome(channel.fd, ignored);
      if (open && (events & EPOLLOUT)) open = sendSome(channel.fd, channel.outq);
      if (!open || channel.outq.empty()) dropChannel(id);
      return;
    }
    case Kind::End: {
      // A copy of the pointer, because dropChannel destroys the channel's own. It is declared
      // before the guard so that the mutex outlives the guard.
      auto end = channel.end;
      std::lock_guard<std::mutex> endGuard(end->m);
      bool open = receiveSome(end->fd, end->rx);
      // Comes before peerGone, since kData is kept only in the Connected state and peerGone leaves
      // that state.
      if (!end->rx.empty()) end->framesArrived();
      if (open && (events & EPOLLOUT)) {
        open = sendSome(end->fd, end->outq);
        if (open && end->outq.empty() && end->wantOut) {
          end->wantOut = false;
          watch(end->fd, id, false, EPOLL_CTL_MOD);
        }
      }
      if (!open) {
        // Cleared before dropChannel closes the socket; with fd at -1, queueFrame does nothing.
        end->fd = -1;
        end->connId = 0;
        end->outq.clear();
        dropChannel(id);
        end->peerGone();
      }
      return;
    }
  }
}

void runLoop() {
  // SIGPIPE is never wanted here: sends use MSG_NOSIGNAL, and the thread blocks it besides.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Waits for the loop's construction to finish (the thread starts inside it).
  int ep = loop().epoll;
  epoll_event events[64];
  for (;;) {
    // A failed wait, such as an interrupted one, returns -1: the inner loop is skipped and the
    // wait starts again.
    int n = epoll_wait(ep, events, 64, -1);
    for (int i = 0; i < n; ++i) serviceChannel(events[i].data.u64, events[i].events);
  }
}

// The pipes folder of the machine; a short one under /tmp when the machine's path leaves too
// little room in a socket address.
const std::string& socketDirectory() {
  static const std::string dir = [] {
    std::string base = machineRoot() + "/pipes";
    // The 40 bytes leave room for what createServer appends: a slash, 16 hash digits, a dot and
    // the process id. With the 108-byte address of Linux, a base of 68 characters or more takes
    // the short form.
    if (base.size() + 40 >= sizeof(sockaddr_un{}.sun_path)) {
      std::uint64_t h = 1469598103934665603ULL;
      // Derived from the machine root alone, so processes that share a root arrive at the same
      // directory.
      for (unsigned char c : machineRoot()) h = (h ^ c) * 1099511628211ULL;
      char name[64];
      std::snprintf(name, sizeof name, "/tmp/winsim-pipes-%016llx", static_cast<unsigned long long>(h));
      base = name;
    }
    ::mkdir(base.c_str(), 0700);
    return base;
  }();
  return dir;
}

std::string hashOf(const std::string& key) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
  // Sixteen hex digits and the terminator. Processes find each other by this text, so it has to
  // come out the same in each of them.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string keyOf(const std::wstring& name) {
  // Upper-cased so that names differing only in case meet in the same family and the same socket
  // files.
  std::wstring upper(name);
  for (auto& c : upper) c = static_cast<wchar_t>(simpleUpper(static_cast<char16_t>(c)));
  return utf16ToUtf8(upper);
}

// The listening sockets of other processes (and this one) serving the name.
std::vector<std::string> serverSockets(const std::string& key) {
  std::vector<std::string> found;
  // createServer names its socket with the hash, a dot and the process id. The dot is part of the
  // prefix, so a match covers the whole hash.
  std::string prefix = hashOf(key) + ".";
  DIR* dir = opendir(socketDirectory().c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
      found.push_back(socketDirectory() + "/" + entry->d_name);
    }
  }
  closedir(dir);
  return found;
}

// A connected blocking socket to a server's listener, or -1; a stale socket file is removed.
int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED) ::unlink(path.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& data) {
  // A blocking send may still take only a part, so the loop goes on from the offset reached.
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// Reads exactly one frame from a blocking socket within timeoutMs (INFINITE: no limit).
bool readFrame(int fd, char& type, std::string& payload, DWORD timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  size_t want = 5;
  while (got.size() < want) {
    int wait = -1;
    if (timeoutMs != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buffer[256];
    // Asks for no more than the current frame still needs. After kAccept the socket goes to the
    // I/O thread, and any kData already behind it must remain in the socket to be found there.
    ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, want - got.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, size_t(n));
    // The header is complete, so the target grows by the payload length: a kAccept with 24 bytes
    // makes it 29. An empty payload leaves it at 5 and ends the loop.
    if (got.size() == 5) want = 5 + getU32(got, 1);
  }
  type = got[0];
  payload = got.substr(5);
  return true;
}

// "\\.\pipe\" or "\\?\pipe\" in any case: the length of the prefix, else 0.
size_t pipePrefix(LPCWSTR path) {
  if (path == nullptr) return 0;
  static const char16_t tail[] = u"PIPE\\";
  // The tests run left to right and stop at the first mismatch, so a short string is not read
  // beyond its terminator.
  if (path[0] != L'\\' || path[1] != L'\\' || (path[2] != L'.' && path[2] != L'?') || path[3] != L'\\') return 0;
  for (size_t i = 0; i < 5; ++i) {
    if (path[4 + i] == 0 || simpleUpper(static_cast<char16_t>(path[4 + i])) != tail[i]) return 0;
  }
  return 9;
}

bool processAlive(const std::string& socketPath) {
  size_t dot = socketPath.rfind('.');
  if (dot == std::string::npos) return false;
  pid_t pid = static_cast<pid_t>(std::atoi(socketPath.c_str() + dot + 1));
  // Signal 0 delivers nothing and just tests for the process. EPERM means that it exists but
  // belongs to someone else.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::shared_ptr<PipeEnd> endOf(HANDLE handle) {
  auto end = lookupHandleAs<PipeEnd>(handle);
  // Tells a valid handle of another kind from one that is not a handle at all.
  if (!end) SetLastError(lookupHandle(handle) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
  return end;
}

} // namespace

DWORD PipeEnd::stateError(bool forWrite) const {
  switch (state) {
    case EndState::Connected:
      return 0;
    case EndState::Listening:
      return ERROR_PIPE_LISTENING;
    case EndState::Closing:
      // The other end is gone: a writer is told ERROR_NO_DATA, a reader ERROR_BROKEN_PIPE.
      return forWrite ? ERROR_NO_DATA : ERROR_BROKEN_PIPE;
    case EndState::Disconnected:
      return ERROR_PIPE_NOT_CONNECTED;
    case EndState::Closed:
      return ERROR_INVALID_HANDLE;
  }
  return ERROR_INVALID_HANDLE;
}

ULONG_PTR PipeEnd::takeData(void* buffer, DWORD size, DWORD& done) {
  done = 0;
  auto* out = static_cast<char*>(buffer);
  ULONG_PTR status = kStatusPending;
  // Message mode hands out at most one write per read. A 10-byte message read with size 4 gives 4
  // bytes and kStatusBufferOverflow and leaves frontOffset at 4; the next read gets up to the 6
  // that remain. An empty message counts as a successful read of 0 bytes.
  if (readMode == PIPE_READMODE_MESSAGE) {
    if (!inbox.empty()) {
      const std::string& message = inbox.front();
      size_t left = message.size() - frontOffset;
      size_t n = std::min<size_t>(left, size);
      if (n != 0) std::memcpy(out, message.data() + frontOffset, n);
      done = static_cast<DWORD>(n);
      if (n < left) {
        frontOffset += n;
        status = kStatusBufferOverflow;
      } else {
        inbox.pop_front();
        // A write counts as taken once its last byte is read, which is what the peer's flush needs
        // to know.
        ++writesTaken;
        frontOffset = 0;
        status = kStatusSuccess;
      }
    }
  } else {
    // Byte mode joins writes: with "abc" and "de" waiting, a read of 4 returns "abcd" and leaves
    // frontOffset at 1 in the second.
    while (!inbox.empty() && done < size) {
      const std::string& message = inbox.front();
      size_t n = std::min<size_t>(message.size() - frontOffset, size - done);
      if (n != 0) std::memcpy(out + done, message.data() + frontOffset, n);
      done += static_cast<DWORD>(n);
      frontOffset += n;
      if (frontOffset == message.size()) {
        inbox.pop_front();
        ++writesTaken;
        frontOffset = 0;
      }
    }
    // Empty writes leave nothing to read in byte mode.
    if (done != 0 || (size == 0 && !inbox.empty())) status = kStatusSuccess;
  }
  // This read may have emptied the inbox, which is what the peer's flush is waiting for.
  if (status != kStatusPending) answerFlushIfRead();
  // The state is looked at only when nothing was readable, so data that arrived before the peer
  // left is still delivered, and the error follows.
  if (status == kStatusPending && state != EndState::Connected) status = statusOfWin32(stateError(false));
  return status;
}

// disconnect and lastHandleClosed send this as they leave, so that a flush waiting at the peer can
// tell whether its writes were read.
std::string PipeEnd::takenFrame() const {
  std::string count;
  putU32(count, writesTaken);
  return frame(kTaken, count);
}

void PipeEnd::answerFlushIfRead() {
  // 0 stands for no flush owed; sequence numbers start at 1. Only the latest request is
  // remembered, which is enough because flush accepts any answer at or above its own number.
  if (flushOwed != 0 && inbox.empty() && fd >= 0) {
    std::string seq;
    putU32(seq, flushOwed);
    flushOwed = 0;
    queueFrame(kFlushed, seq);
  }
}

void PipeEnd::queueFrame(char type, const std::string& payload) {
  if (fd < 0) return;
  // New bytes go behind those already queued, which keeps the frames whole and in order. What the
  // socket does not take now is left for the I/O thread, and wantOut avoids asking epoll twice.
  outq += frame(type, payload);
  sendSome(fd, outq);
  if (!outq.empty() && !wantOut) {
    wantOut = true;
    watch(fd, connId, true, EPOLL_CTL_MOD);
  }
}

void PipeEnd::framesArrived() {
  char type;
  std::string payload;
  while (nextFrame(rx, type, payload)) {
    switch (type) {
      case kData:
        // Data for an end that is no longer connected is dropped.
        if (state == EndState::Connected) inbox.push_back(std::move(payload));
        break;
      case kFlush:
        flushOwed = getU32(payload, 0);
        // The stream keeps its order, so the writes made before this flush have already been
        // handled. With an empty inbox the answer goes out at once, otherwise takeData sends it
        // later.
        answerFlushIfRead();
        break;
      case kFlushed:
        flushDone = std::max(flushDone, getU32(payload, 0));
        break;
      case kTaken:
        // Sent ahead of kDisconnect or the close, so the count is known by the time a waiting
        // flush sees the state change.
        peerTook = getU32(payload, 0);
        peerTookKnown = true;
        break;
      case kDisconnect:
        if (state == EndState::Connected || state == EndState::Closing) {
          state = EndState::Disconnected;
          // A server's disconnect discards what the client has not read yet; pending reads then
          // end with the state's error in completeReadable.
          inbox.clear();
          frontOffset = 0;
        }
        break;
      default:
        break;
    }
  }
  completeReadable();
  cv.notify_all();
}

void PipeEnd::completeReadable() {
  while (!reads.empty()) {
    PendingRead& pending = reads.front();
    DWORD done = 0;
    ULONG_PTR status = takeData(pending.buffer, pending.size, done);
    // The oldest read cannot be served, so the later ones wait too. Once the end is not connected
    // takeData no longer answers pending, and the loop empties the queue.
    if (status == kStatusPending) break;
    // Copied out first, because pending refers to the element that pop_front destroys.
    OVERLAPPED* ov = pending.ov;
    reads.pop_front();
    completeOverlapped(ov, status, done);
  }
}

void PipeEnd::peerGone() {
  // A Disconnected end keeps its state, so its reads go on reporting the disconnect and not a
  // broken pipe.
  if (state == EndState::Connected) state = EndState::Closing;
  completeReadable();
  cv.notify_all();
}

BOOL PipeEnd::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) {
  std::unique_lock<std::mutex> guard(m);
  if (ov != nullptr) startOverlapped(ov);
  if (!reads.empty() && ov != nullptr) {
    // Reads complete in the order they were made.
    reads.push_back({buffer, size, ov, GetCurrentThreadId()});
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  for (;;) {
    ULONG_PTR status = takeData(buffer, size, *done);
    // A PIPE_NOWAIT end fails at once instead of waiting or queueing.
    if (status == kStatusPending && noWait) status = statusOfWin32(ERROR_NO_DATA);
    if (status != kStatusPending) {
      // An overflow has delivered data and therefore completes the operation like a success,
      // though the call itself still returns FALSE.
      if (ov != nullptr && (status == kStatusSuccess || status == kStatusBufferOverflow)) {
        completeOverlapped(ov, status, *done);
      } else if (ov != nullptr) {
        // A call that fails at once is no completion: the status is stored, but the event is not
        // set.
        __atomic_store_n(&ov->Internal, status, __ATOMIC_RELEASE);
      }
      if (status == kStatusSuccess) return TRUE;
      SetLastError(win32OfStatus(status));
      return FALSE;
    }
    if (ov != nullptr) {
      reads.push_back({buffer, size, ov, GetCurrentThreadId()});
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    // Gives up m so that the I/O thread can deliver. Whoever changes the inbox or the state
    // notifies, and the loop tries takeData again.
    cv.wait(guard);
  }
}

BOOL PipeEnd::write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) {
  std::lock_guard<std::mutex> guard(m);
  if (ov != nullptr) startOverlapped(ov);
  // The I/O thread learns of a closed other end only when it next runs; a write must already
  // fail once the other end's CloseHandle has returned, as on Windows.
  if (state == EndState::Connected && fd >= 0) {
    // Asks the socket itself with a zero timeout, so this does not block. A hang-up moves the
    // state to Closing, and the check below then fails the write.
    pollfd probe{fd, POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      state = EndState::Closing;
    }
  }
  if (DWORD error = stateError(true)) {
    if (ov != nullptr) __atomic_store_n(&ov->Internal, statusOfWin32(error), __ATOMIC_RELEASE);
    SetLastError(error);
    return FALSE;
  }
  // Does not wait for the reader: what the socket refuses stays in outq. Writes therefore finish
  // within the call, and cancel has none to look for.
  queueFrame(kData, std::string(static_cast<const char*>(buffer), size));
  ++writesSent;
  wroteSinceFlush = true;
  *done = size;
  if (ov != nullptr) completeOverlapped(ov, kStatusSuccess, size);
  return TRUE;
}

BOOL PipeEnd::flush() {
  std::unique_lock<std::mutex> guard(m);
  const std::uint32_t writes = writesSent;
  // The signed difference keeps the comparison right when the counters wrap: peerTook 2 against
  // 0xFFFFFFFF writes gives 3, so all were taken, while 3 against 5 gives -2.
  auto allTaken = [&] { return peerTookKnown && static_cast<std::int32_t>(peerTook - writes) >= 0; };
  if (DWORD error = stateError(false)) {
    // A peer that read everything before it went away leaves nothing to wait for.
    if (state == EndState::Closing && allTaken()) return TRUE;
    SetLastError(error);
    return FALSE;
  }
  // Nothing was written since the last completed flush, so the peer need not be asked.
  if (!wroteSinceFlush) return TRUE;
  std::uint32_t seq = ++flushSent;
  std::string payload;
  putU32(payload, seq);
  queueFrame(kFlush, payload);
  // Ends on the answer to this or a later request, on the peer's final count, or on a change of
  // state. m is free meanwhile, so the I/O thread can handle the answer.
  cv.wait(guard, [&] { return flushDone >= seq || allTaken() || state != EndState::Connected; });
  if (flushDone >= seq || allTaken()) {
    wroteSinceFlush = flushSent != seq;
    return TRUE;
  }
  SetLastError(stateError(false));
  return FALSE;
}

int PipeEnd::cancel(OVERLAPPED* ov, DWORD threadId) {
  // Pending reads are also filled with m held, so none is being copied into its buffer while this
  // runs, and each operation is completed by whoever removes it first.
  std::lock_guard<std::mutex> guard(m);
  int count = 0;
  for (auto it = reads.begin(); it != reads.end();) {
    if ((ov == nullptr || it->ov == ov) && (threadId == 0 || it->threadId == threadId)) {
      OVERLAPPED* target = it->ov;
      it = reads.erase(it);
      completeOverlapped(target, kStatusCancelled, 0);
      ++count;
    } else {
      ++it;
    }
  }
  // The pending ConnectNamedPipe is kept apart from the reads but follows the same two filters.
  if (connectOv != nullptr && (ov == nullptr || connectOv == ov) && (threadId == 0 || connectThread == threadId)) {
    OVERLAPPED* target = connectOv;
    connectOv = nullptr;
    completeOverlapped(target, kStatusCancelled, 0);
    ++count;
  }
  return count;
}

BOOL PipeEnd::connect(OVERLAPPED* ov) {
  std::unique_lock<std::mutex> guard(m);
  switch (state) {
    case EndState::Connected:
      // An instance listens from its creation, so a client may arrive before this call. The FALSE
      // with ERROR_PIPE_CONNECTED then means that the connection is there.
      SetLastError(ERROR_PIPE_CONNECTED);
      return FALSE;
    case EndState::Closing:
      // A client came and left again; the server has to disconnect before it can listen anew.
      SetLastError(ERROR_NO_DATA);
      return FALSE;
    case EndState::Closed:
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    case EndState::Disconnected: {
      // Set before the waiters are released, so that a client that reacts at once finds the
      // instance listening.
      state = EndState::Listening;
      // A free instance again: release the WaitNamedPipeW callers (lock order: the loop's first).
      guard.unlock();
      {
        std::lock_guard<std::mutex> loopGuard(loop().lock);
        releaseWaiters(*family);
      }
      guard.lock();
      // A client may have taken the instance while the lock was let go.
      if (state == EndState::Connected || state == EndState::Closing) return TRUE;
      if (state != EndState::Listening) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
      }
      break;
    }
    case EndState::Listening:
      break;
  }
  if (noWait) {
    SetLastError(ERROR_PIPE_LISTENING);
    return FALSE;
  }
  if (ov != nullptr) {
    startOverlapped(ov);
    // Completed later by handshake, cancel, disconnect or lastHandleClosed, each of which clears
    // the field first.
    connectOv = ov;
    connectThread = GetCurrentThreadId();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  cv.wait(guard, [&] { return state != EndState::Listening; });
  // Closing counts as success too, because the client may have connected and left before this
  // thread woke up.
  if (state == EndState::Connected || state == EndState::Closing) return TRUE;
  SetLastError(ERROR_PIPE_NOT_CONNECTED);
  return FALSE;
}

BOOL PipeEnd::disconnect() {
  // dropChannel needs the loop's lock, which must come before m.
  std::lock_guard<std::mutex> loopGuard(loop().lock);
  std::lock_guard<std::mutex> guard(m);
  if (state == EndState::Disconnected) {
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return FALSE;
  }
  if (fd >= 0) {
    // Unsent and unread data is discarded, as the pipe's buffers are.
    outq.clear();
    std::string notice = takenFrame() + frame(kDisconnect, {});
    sendSome(fd, notice);
    // Kept in a local because connId is cleared before the channel is dropped.
    std::uint64_t id = connId;
    fd = -1;
    connId = 0;
    dropChannel(id);
  }
  state = EndState::Disconnected;
  inbox.clear();
  frontOffset = 0;
  rx.clear();
  flushOwed = 0;
  wroteSinceFlush = false;
  // The counts belong to one connection; the next client starts again at zero.
  resetWriteCounts();
  clientPid = 0;
  clientSid.clear();
  // Overlapped operations are completed here one by one, while synchronous callers wake on cv and
  // read the new state.
  while (!reads.empty()) {
    OVERLAPPED* ov = reads.front().ov;
    reads.pop_front();
    completeOverlapped(ov, kStatusPipeDisconnected, 0);
  }
  if (connectOv != nullptr) {
    OVERLAPPED* ov = connectOv;
    connectOv = nullptr;
    completeOverlapped(ov, kStatusPipeDisconnected, 0);
  }
  cv.notify_all();
  return TRUE;
}

BOOL PipeEnd::setMode(DWORD mode) {
  // Message reads need a pipe of message type. The mode is checked before anything is stored, so a
  // refused call changes nothing.
  if ((mode & ~(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) != 0 ||
      ((mode & PIPE_READMODE_MESSAGE) != 0 && pipeType != PIPE_TYPE_MESSAGE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(m);
  // PIPE_READMODE_BYTE is 0, so the mask yields it when the message bit is absent.
  readMode = mode & PIPE_READMODE_MESSAGE;
  noWait = (mode & PIPE_NOWAIT) != 0;
  return TRUE;
}

BOOL PipeEnd::peek(void* buffer, DWORD size, DWORD* read, DWORD* total, DWORD* leftThisMessage) {
  std::lock_guard<std::mutex> guard(m);
  // With data waiting the state does not matter: what a departed peer left behind can still be
  // peeked at.
  if (inbox.empty()) {
    if (state == EndState::Listening) {
      SetLastError(ERROR_BAD_PIPE);
      return FALSE;
    }
    if (DWORD error = stateError(false)) {
      SetLastError(error);
      return FALSE;
    }
  }
  DWORD available = 0;
  for (const auto& message : inbox) available += static_cast<DWORD>(message.size());
  // The part of the first message already read does not count. With messages of 10 and 5 bytes and
  // frontOffset 4, 11 bytes are available.
  available -= static_cast<DWORD>(frontOffset);
  DWORD copied = 0;
  // Copies without removing anything, so neither the taken count nor an owed flush moves. Without
  // a buffer only the sizes are reported.
  if (buffer != nullptr && size != 0) {
    auto* out = static_cast<char*>(buffer);
    size_t offset = frontOffset;
    for (const auto& message : inbox) {
      size_t n = std::min<size_t>(message.size() - offset, size - copied);
      std::memcpy(out + copied, message.data() + offset, n);
      copied += static_cast<DWORD>(n);
      // Only the first message can be partly read.
      offset = 0;
      // A message pipe's peek stops at the end of the first message.
      if (pipeType == PIPE_TYPE_MESSAGE || copied == size) break;
    }
  }
  if (read != nullptr) *read = copied;
  if (total != nullptr) *total = available;
  if (leftThisMessage != nullptr) {
    *leftThisMessage = 0;
    if (pipeType == PIPE_TYPE_MESSAGE && !inbox.empty()) {
      *leftThisMessage = static_cast<DWORD>(inbox.front().size() - frontOffset) - copied;
    }
  }
  return TRUE;
}

void PipeEnd::lastHandleClosed() {
  std::lock_guard<std::mutex> loopGuard(loop().lock);
  {
    std::lock_guard<std::mutex> guard(m);
    // Remembered before the state is overwritten, since the taken count is sent only on a live
    // connection.
    const bool wasConnected = state == EndState::Connected;
    state = EndState::Closed;
    while (!reads.empty()) {
      OVERLAPPED* ov = reads.front().ov;
      reads.pop_front();
      completeOverlapped(ov, kStatusPipeBroken, 0);
    }
    if (connectOv != nullptr) {
      OVERLAPPED* ov = connectOv;
      connectOv = nullptr;
      completeOverlapped(ov, kStatusPipeBroken, 0);
    }
    if (fd >= 0) {
      auto it = loop().channels.find(connId);
      if (wasConnected) {
        // Sent now when the socket takes it, so that the usual close stays immediate.
        outq += takenFrame();
        sendSome(fd, outq);
      }
      if (!outq.empty() && it != loop().channels.end()) {
        // What was written still reaches the other end: the I/O thread sends it, then closes.
        it->second.kind = Kind::Draining;
        // The channel lets go of the end, which may now be destroyed while the socket finishes
        // sending.
        it->second.end.reset();
        it->second.outq = std::move(outq);
        watch(fd, connId, true, EPOLL_CTL_MOD);
      } else {
        dropChannel(connId);
      }
      fd = -1;
      connId = 0;
    }
    cv.notify_all();
  }
  // A server end leaves its family, and entries whose ends are already gone are removed in the
  // same pass.
  if (server && family) {
    auto& list = family->instances;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::weak_ptr<PipeEnd>& weak) {
                                auto held = weak.lock();
                                return !held || held.get() == this;
                              }),
               list.end());
    if (list.empty()) {
      ::unlink(family->socketPath.c_str());
      // With the last instance the name stops being served: new clients no longer find the socket,
      // and waiting ones see their connection close.
      dropChannel(family->listenId);
      for (std::uint64_t id : family->waiters) dropChannel(id);
      family->waiters.clear();
      // The key lives inside the family being erased; the end's own pointer keeps it alive until
      // the reset below.
      loop().families.erase(family->key);
    }
    family.reset();
  }
}

HANDLE createServer(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outSize, DWORD inSize,
                    DWORD defaultTimeout) {
  size_t prefix = pipePrefix(name);
  if (prefix == 0 || name[prefix] == 0) {
    // A device path other than the pipes' names a folder that does not exist.
    bool device = name != nullptr && name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'.' || name[2] == L'?') &&
                  name[3] == L'\\' && prefix == 0;
    SetLastError(device ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  DWORD direction = openMode & PIPE_ACCESS_DUPLEX;
  constexpr DWORD knownOpen = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH |
                              FILE_FLAG_FIRST_PIPE_INSTANCE | WRITE_DAC | WRITE_OWNER | ACCESS_SYSTEM_SECURITY;
  constexpr DWORD knownMode = PIPE_NOWAIT | PIPE_READMODE_MESSAGE | PIPE_TYPE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS;
  // A pipe needs a direction, known flags and a limit from 1 to 255, which is
  // PIPE_UNLIMITED_INSTANCES. Message reads on a byte-type pipe are refused, as in setMode.
  if (direction == 0 || (openMode & ~knownOpen) != 0 || (pipeMode & ~knownMode) != 0 || maxInstances == 0 ||
      maxInstances > PIPE_UNLIMITED_INSTANCES ||
      ((pipeMode & PIPE_READMODE_MESSAGE) != 0 && (pipeMode & PIPE_TYPE_MESSAGE) == 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string key = keyOf(std::wstring(name + prefix));
  Loop& l = loop();
  std::lock_guard<std::mutex> loopGuard(l.lock);
  auto found = l.families.find(key);
  std::shared_ptr<Family> family;
  if (found != l.families.end()) {
    family = found->second;
    // The family exists in this process already, so a caller that insists on being first is
    // refused, and so is a different direction.
    if ((openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) != 0 || direction != (family->openMode & PIPE_ACCESS_DUPLEX)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (family->instances.size() >= family->maxInstances) {
      SetLastError(ERROR_PIPE_BUSY);
      return INVALID_HANDLE_VALUE;
    }
  } else {
    if ((openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) != 0) {
      // The families map covers this process alone; other servers of the name are found by their
      // socket files. A file left by a dead process does not count.
      for (const auto& path : serverSockets(key)) {
        if (processAlive(path)) {
          SetLastError(ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
      }
    }
    family = std::make_shared<Family>();
    family->key = key;
    family->openMode = openMode;
    family->pipeMode = pipeMode;
    family->maxInstances = maxInstances;
    family->defaultTimeout = defaultTimeout;
    // The process id gives each serving process a socket of its own under the shared hash.
    family->socketPath = socketDirectory() + "/" + hashOf(key) + "." + std::to_string(getpid());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, family->socketPath.c_str(), sizeof address.sun_path - 1);
    ::unlink(family->socketPath.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
      if (fd >= 0) ::close(fd);
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return INVALID_HANDLE_VALUE;
    }
    family->listenFd = fd;
    family->listenId = l.nextId++;
    l.channels.emplace(family->listenId, Channel{Kind::Listener, fd, {}, {}, family, nullptr});
    watch(fd, family->listenId, false, EPOLL_CTL_ADD);
    // Published only after the socket listens, so the failures above leave no family behind.
    l.families.emplace(key, family);
  }
  auto end = std::make_shared<PipeEnd>(true, (openMode & FILE_FLAG_OVERLAPPED) != 0);
  end->family = family;
  end->openMode = family->openMode;
  // The type is the family's, whatever this call asked for, whereas the read mode and the no-wait
  // flag below are the instance's own.
  end->pipeType = family->pipeMode & PIPE_TYPE_MESSAGE;
  end->maxInstances = family->maxInstances;
  end->outSize = outSize;
  end->inSize = inSize;
  end->readMode = pipeMode & PIPE_READMODE_MESSAGE;
  end->noWait = (pipeMode & PIPE_NOWAIT) != 0;
  end->serverPid = GetCurrentProcessId();
  family->instances.push_back(end);
  // The new end is listening already, so clients waiting for an instance can try now.
  releaseWaiters(*family);
  DWORD access = SYNCHRONIZE | (openMode & (WRITE_DAC | WRITE_OWNER | ACCESS_SYSTEM_SECURITY));
  // Inbound means towards the server, so it gives the server's handle read access; outbound gives
  // it write access.
  if (direction & PIPE_ACCESS_INBOUND) access |= FILE_GENERIC_READ;
  if (direction & PIPE_ACCESS_OUTBOUND) access |= FILE_GENERIC_WRITE;
  return insertHandle(end, access);
}

HANDLE openClient(const std::wstring& name, DWORD access, DWORD flags) {
  std::string key = keyOf(name);
  auto sockets = serverSockets(key);
  bool busy = false;
  bool denied = false;
  std::string hello;
  // The order of these fields is the one handshake reads by offset.
  putU32(hello, GetCurrentProcessId());
  putU32(hello, access);
  SidBytes sid = processToken()->snapshot().user;
  putU32(hello, static_cast<std::uint32_t>(sid.size()));
  hello.append(reinterpret_cast<const char*>(sid.data()), sid.size());
  // Several processes may serve the name. Each is tried in turn, and a busy or refusing one does
  // not end the search.
  for (const auto& path : sockets) {
    int fd = connectTo(path);
    if (fd < 0) continue;
    char type = 0;
    std::string payload;
    if (!sendAll(fd, frame(kHello, hello)) || !readFrame(fd, type, payload, 5000)) {
      ::close(fd);
      continue;
    }
    if (type != kAccept) {
      busy = busy || type == kBusy;
      denied = denied || type == kDenied;
      ::close(fd);
      continue;
    }
    auto end = std::make_shared<PipeEnd>(false, (flags & FILE_FLAG_OVERLAPPED) != 0);
    end->serverPid = getU32(payload, 0);
    end->openMode = getU32(payload, 4);
    end->pipeType = getU32(payload, 8);
    end->outSize = getU32(payload, 12);
    end->inSize = getU32(payload, 16);
    end->maxInstances = getU32(payload, 20);
    end->clientPid = GetCurrentProcessId();
    end->clientSid = sid;
    end->state = EndState::Connected;
    end->resetWriteCounts();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
      Loop& l = loop();
      std::lock_guard<std::mutex> loopGuard(l.lock);
      // Both locks are held until the channel is in the map and watched, so the I/O thread's first
      // event for the socket finds a complete end.
      std::lock_guard<std::mutex> guard(end->m);
      end->fd = fd;
      end->connId = l.nextId++;
      l.channels.emplace(end->connId, Channel{Kind::End, fd, {}, {}, nullptr, end});
      watch(fd, end->connId, false, EPOLL_CTL_ADD);
    }
    return insertHandle(end, access);
  }
  // If no server accepted, a refusal outranks a busy pipe, and not found is left for when neither
  // was reported.
  SetLastError(denied ? ERROR_ACCESS_DENIED : busy ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL waitForInstance(LPCWSTR name, DWORD timeout) {
  size_t prefix = pipePrefix(name);
  if (prefix == 0) {
    SetLastError(ERROR_BAD_PATHNAME);
    return FALSE;
  }
  std::string key = keyOf(std::wstring(name + prefix));
  std::vector<pollfd> waiting;
  DWORD defaultTimeout = 0;
  bool haveDefault = false;
  for (const auto& path : serverSockets(key)) {
    int fd = connectTo(path);
    if (fd < 0) continue;
    char type = 0;
    std::string payload;
    if (!sendAll(fd, frame(kWaitQuery, {})) || !readFrame(fd, type, payload, 5000)) {
      ::close(fd);
      continue;
    }
    // One free instance is enough; the connections held open to the other servers are no longer
    // needed.
    if (type == kReady) {
      ::close(fd);
      for (auto& p : waiting) ::close(p.fd);
      return TRUE;
    }
    if (!haveDefault) {
      // The first server that has to make us wait supplies the default time-out.
      defaultTimeout = getU32(payload, 0);
      haveDefault = true;
    }
    waiting.push_back({fd, POLLIN, 0});
  }
  if (waiting.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // A server default of 0 becomes 50 milliseconds; the deadline counts from here, after the
  // servers were asked.
  if (timeout == NMPWAIT_USE_DEFAULT_WAIT) timeout = defaultTimeout != 0 ? defaultTimeout : 50;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  BOOL result = FALSE;
  DWORD error = ERROR_SEM_TIMEOUT;
  while (!waiting.empty()) {
    int wait = -1;
    if (timeout != NMPWAIT_WAIT_FOREVER) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      wait = static_cast<int>(left.count());
    }
    int r = ::poll(waiting.data(), waiting.size(), wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    bool ready = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->revents == 0) {
        ++it;
        continue;
      }
      char type = 0;
      std::string payload;
      // A socket becomes readable through kReady or through the server closing it. In the second
      // case readFrame fails, and this server is just taken off the list.
      if (readFrame(it->fd, type, payload, 100) && type == kReady) ready = true;
      ::close(it->fd);
      it = waiting.erase(it);
    }
    if (ready) {
      result = TRUE;
      break;
    }
    // The servers have all gone without offering an instance, so the name no longer exists, which
    // is not a time-out.
    if (waiting.empty()) error = ERROR_FILE_NOT_FOUND;
  }
  // Closing these lets each server drop its Waiter channel.
  for (auto& p : waiting) ::close(p.fd);
  if (!result) SetLastError(error);
  return result;
}

} // namespace winsim::pipes

namespace winsim {

HANDLE openPipeClient(const std::wstring& name, DWORD access, DWORD flagsAndAttributes, LPSECURITY_ATTRIBUTES) {
  return pipes::openClient(name, access, flagsAndAttributes);
}

} // namespace winsim

using namespace winsim;
using namespace winsim::pipes;

extern "C" {

HANDLE WINAPI CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outSize,
                               DWORD inSize, DWORD defaultTimeout, LPSECURITY_ATTRIBUTES) {
  return createServer(name, openMode, pipeMode, maxInstances, outSize, inSize, defaultTimeout);
}

BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED ov) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  if (!end->server) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // On a handle opened without FILE_FLAG_OVERLAPPED the OVERLAPPED is ignored, and the call waits
  // for the client.
  return end->connect(end->overlapped() ? ov : nullptr);
}

BOOL WINAPI DisconnectNamedPipe(HANDLE pipe) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  if (!end->server) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return end->disconnect();
}

BOOL WINAPI WaitNamedPipeW(LPCWSTR name, DWORD timeout) {
  return waitForInstance(name, timeout);
}

BOOL WINAPI SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD, LPDWORD) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  if ((handleAccess(pipe) & FILE_WRITE_ATTRIBUTES) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A null mode asks for no change and succeeds.
  return mode == nullptr ? TRUE : end->setMode(*mode);
}

BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD total, LPDWORD left) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  if ((handleAccess(pipe) & FILE_READ_DATA) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return end->peek(buffer, size, read, total, left);
}

BOOL WINAPI GetNamedPipeInfo(HANDLE pipe, LPDWORD flags, LPDWORD outSize, LPDWORD inSize, LPDWORD maxInstances) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  // These fields are set before the handle is handed out and do not change later, so m is not
  // needed.
  if (flags != nullptr) *flags = (end->server ? PIPE_SERVER_END : PIPE_CLIENT_END) | end->pipeType;
  if (outSize != nullptr) *outSize = end->outSize;
  if (inSize != nullptr) *inSize = end->inSize;
  if (maxInstances != nullptr) *maxInstances = end->maxInstances;
  return TRUE;
}

BOOL WINAPI GetNamedPipeClientProcessId(HANDLE pipe, PULONG pid) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  // The I/O thread stores the client's id and disconnect clears it, both under m. 0 means that no
  // client is known.
  std::lock_guard<std::mutex> guard(end->m);
  if (end->clientPid == 0) {
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return FALSE;
  }
  *pid = end->clientPid;
  return TRUE;
}

BOOL WINAPI GetNamedPipeServerProcessId(HANDLE pipe, PULONG pid) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  *pid = end->serverPid;
  return TRUE;
}

BOOL WINAPI ImpersonateNamedPipeClient(HANDLE pipe) {
  auto end = endOf(pipe);
  if (!end) return FALSE;
  SidBytes sid;
  {
    // The SID is copied under m, and the token is built after the lock is released. A client end
    // fails here, as does a server end that has had no client since it was created or last
    // disconnected.
    std::lock_guard<std::mutex> guard(end->m);
    if (!end->server || end->clientSid.empty()) {
      SetLastError(ERROR_CANNOT_IMPERSONATE);
      return FALSE;
    }
    sid = end->clientSid;
  }
  try {
    // The client's process account as it stands now, at the level a client grants by default.
    TokenData data =
        duplicateData(tokenDataForAccount(sid, LOGON32_LOGON_INTERACTIVE), TokenImpersonation, SecurityImpersonation);
    return setThreadToken(GetCurrentProcessId(), GetCurrentThreadId(), newToken(std::move(data))) ? TRUE : FALSE;
  } catch (const AccountError&) {
    SetLastError(ERROR_CANNOT_IMPERSONATE);
    return FALSE;
  }
}
}

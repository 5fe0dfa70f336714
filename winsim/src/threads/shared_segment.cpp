// Named objects' shared state: one file per name under <machine>/objects, mapped by every process
// that opens the name, with a robust process-shared lock inside.
#include "threads/shared_segment.h"

#include "core/kernel.h"
#include "core/text.h"
#include "threads/process_life.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace winsim {
namespace {

// Gives processes a common view of a named event or mutex by mapping one file per name.
// SharedSegment::forName returns a cached mapping if its file still exists; otherwise mapFile
// opens, sizes, maps and if needed initialises the file under its flock. The file lock covers an
// object's birth and removal, the robust mutex inside the mapping covers the state fields, and a
// caller needing both takes the file lock first. The reference functions at the end keep a table
// of holder processes in the state, which sharedObjectLive prunes to decide whether the object
// still exists.
constexpr std::uint32_t kMagic = 0x5753594E; // set once the state is initialised

std::mutex& cacheLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Weak pointers, so the cache alone keeps no mapping open. The map is allocated once and not
// deleted, which leaves it usable while other statics are destroyed at exit.
std::map<std::string, std::weak_ptr<SharedSegment>>& cache() {
  static auto* map = new std::map<std::string, std::weak_ptr<SharedSegment>>;
  return *map;
}

// FNV-1a: xor each byte in, then multiply by the 64-bit prime, wrapping modulo 2^64. The basis is
// a parameter so that fileKey can draw two different hashes from one name.
std::uint64_t fnv1a(const std::string& text, std::uint64_t basis) {
  std::uint64_t hash = basis;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// 128 bits of two differently seeded hashes: names never meet by accident, so a file can be
// removed when its object ends without another name's object depending on its place.
std::string fileKey(const std::string& name) {
  // Two 64-bit values of 16 hex digits each make 32 characters plus the terminator, which fits in
  // 40 bytes.
  char key[40];
  std::snprintf(key, sizeof key, "%016llx%016llx", static_cast<unsigned long long>(fnv1a(name, 1469598103934665603ull)),
                static_cast<unsigned long long>(fnv1a(name, 0x84222325cbf29ce4ull)));
  return key;
}

const std::string& objectsDirectory() {
  static const std::string dir = [] {
    std::string path = machineRoot() + "/objects";
    ::mkdir(path.c_str(), 0777);
    return path;
  }();
  return dir;
}

// Runs under mapFile's exclusive flock, with a name that forName has checked to be shorter than
// the name field. The magic is stored last: if a process dies midway, the next opener finds no
// magic and starts over.
void initialiseState(SharedState* state, const std::string& name) {
  std::memset(state, 0, sizeof(SharedState));
  state->nameLength = static_cast<std::uint32_t>(name.size());
  std::memcpy(state->name, name.data(), name.size());
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&state->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  std::atomic_ref<std::uint32_t>(state->magic).store(kMagic, std::memory_order_release);
}

// Opens and maps the file of a name, making and initialising it when new. The file stays open:
// its lock guards the object's birth and end against other processes.
bool mapFile(const std::string& path, const std::string& name, int& fdOut, SharedState*& stateOut, DWORD& error) {
  // A retry means the file was unlinked between open and flock; after 100 such losses the call
  // gives up with ERROR_BUSY.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    ::flock(fd, LOCK_EX);
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      // The object ended and its file went between the open and the lock: open the name anew.
      ::flock(fd, LOCK_UN);
      ::close(fd);
      continue;
    }
    // A newly made file has size 0 and so counts as fresh. It must be extended before use, because
    // touching mapped pages beyond the end of a file raises SIGBUS.
    bool fresh = st.st_size < static_cast<off_t>(sizeof(SharedState));
    if (fresh && ::ftruncate(fd, sizeof(SharedState)) != 0) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
      error = ERROR_NOT_ENOUGH_MEMORY;
      return false;
    }
    void* memory = ::mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
      error = ERROR_NOT_ENOUGH_MEMORY;
      return false;
    }
    auto* state = static_cast<SharedState*>(memory);
    if (fresh || std::atomic_ref<std::uint32_t>(state->magic).load(std::memory_order_acquire) != kMagic) {
      initialiseState(state, name);
    }
    ::flock(fd, LOCK_UN);
    fdOut = fd;
    stateOut = state;
    return true;
  }
  error = ERROR_BUSY;
  return false;
}

} // namespace

SharedSegment::~SharedSegment() {
  if (state_ != nullptr) ::munmap(state_, sizeof(SharedState));
  if (fd_ >= 0) ::close(fd_);
}

void SharedSegment::lockFile() {
  ::flock(fd_, LOCK_EX);
}

void SharedSegment::unlockFile() {
  ::flock(fd_, LOCK_UN);
}

// An unlinked file stays usable through its open descriptor, so a link count of 0 is the sign that
// the object has ended.
bool SharedSegment::removed() const {
  struct stat st;
  return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

void SharedSegment::removeFile() {
  ::unlink(path_.c_str());
}

void SharedSegment::lock() {
  // EOWNERDEAD means the lock was obtained but its last holder died with it. Without
  // pthread_mutex_consistent the following unlock would make the mutex unusable for good.
  if (pthread_mutex_lock(&state_->lock) == EOWNERDEAD) pthread_mutex_consistent(&state_->lock);
}

void SharedSegment::unlock() {
  pthread_mutex_unlock(&state_->lock);
}

void SharedSegment::changed() {
  std::atomic_ref<std::uint32_t>(state_->changes).fetch_add(1);
  // The word is bumped before the wake, so a thread about to sleep on the old value finds it
  // changed and does not sleep. The private flag is left out because the sleepers may be in other
  // processes.
  syscall(SYS_futex, &state_->changes, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::shared_ptr<SharedSegment> SharedSegment::forName(const std::wstring& wideName, DWORD& error) {
  std::string name = utf16ToUtf8(wideName);
  if (name.size() >= kSharedNameBytes) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(cacheLock());
  auto cached = cache().find(name);
  if (cached != cache().end()) {
    auto segment = cached->second.lock();
    if (segment && !segment->removed()) return segment;
    cache().erase(cached);
  }
  auto segment = std::make_shared<SharedSegment>();
  segment->key_ = fileKey(name);
  segment->path_ = objectsDirectory() + "/" + segment->key_;
  if (!mapFile(segment->path_, name, segment->fd_, segment->state_, error)) return nullptr;
  // Compares the stored name in full, in case two names share a key. Returning here drops the
  // segment, and its destructor unmaps and closes the file.
  if (segment->state_->nameLength != name.size() || std::memcmp(segment->state_->name, name.data(), name.size()) != 0) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  cache()[name] = segment;
  return segment;
}

bool sharedObjectLive(SharedState& state) {
  bool live = false;
  for (auto& ref : state.references) {
    if (ref.count == 0) continue;
    if (!processAlive(static_cast<DWORD>(ref.processId), ref.startTime)) {
      ref = SharedReference{};
      continue;
    }
    live = true;
  }
  // The dead owner's mutex becomes free but is marked abandoned, so that the next thread to
  // acquire it is told.
  if (state.kind == SharedKind::mutex && state.ownerProcess != 0 &&
      !processAlive(static_cast<DWORD>(state.ownerProcess), state.ownerStartTime)) {
    state.ownerProcess = 0;
    state.ownerThread = 0;
    state.recursion = 0;
    state.abandoned = 1;
  }
  return live;
}

bool addSharedReference(SharedState& state) {
  auto self = static_cast<std::int32_t>(getpid());
  SharedReference* free = nullptr;
  for (auto& ref : state.references) {
    // The start time is compared too, since a dead process's slot may carry the id that this
    // process has now.
    if (ref.count != 0 && ref.processId == self && ref.startTime == ownStartTime()) {
      ++ref.count;
      return true;
    }
    if (ref.count == 0 && free == nullptr) free = &ref;
  }
  if (free == nullptr) return false;
  *free = SharedReference{self, 1, ownStartTime()};
  return true;
}

void dropSharedReference(SharedState& state) {
  auto self = static_cast<std::int32_t>(getpid());
  for (auto& ref : state.references) {
    if (ref.count != 0 && ref.processId == self && ref.startTime == ownStartTime()) {
      if (--ref.count == 0) ref = SharedReference{};
      return;
    }
  }
}

} // namespace winsim

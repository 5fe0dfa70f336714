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

constexpr std::uint32_t kMagic = 0x5753594E; // set once the state is initialised

std::mutex& cacheLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<std::string, std::weak_ptr<SharedSegment>>& cache() {
  static auto* map = new std::map<std::string, std::weak_ptr<SharedSegment>>;
  return *map;
}

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

const std::string& objectsDirectory() {
  static const std::string dir = [] {
    std::string path = machineRoot() + "/objects";
    ::mkdir(path.c_str(), 0777);
    return path;
  }();
  return dir;
}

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

// Maps the file for the name (made and initialised when new); null with error set on failure.
// Returns the mapping with its stored name, which may be another name's when the hashes collide.
SharedState* mapFile(const std::string& path, const std::string& name, DWORD& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // The file lock only covers the first initialisation; the robust lock inside does the rest.
  ::flock(fd, LOCK_EX);
  struct stat st;
  bool fresh = ::fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(SharedState));
  if (fresh && ::ftruncate(fd, sizeof(SharedState)) != 0) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  void* memory = ::mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  auto* state = static_cast<SharedState*>(memory);
  if (fresh || std::atomic_ref<std::uint32_t>(state->magic).load(std::memory_order_acquire) != kMagic) {
    initialiseState(state, name);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return state;
}

} // namespace

SharedSegment::~SharedSegment() {
  if (state_ != nullptr) ::munmap(state_, sizeof(SharedState));
}

void SharedSegment::lock() {
  if (pthread_mutex_lock(&state_->lock) == EOWNERDEAD) pthread_mutex_consistent(&state_->lock);
}

void SharedSegment::unlock() {
  pthread_mutex_unlock(&state_->lock);
}

void SharedSegment::changed() {
  std::atomic_ref<std::uint32_t>(state_->changes).fetch_add(1);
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
    if (auto segment = cached->second.lock()) return segment;
  }
  char hash[32];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(name)));
  // Names whose hashes collide take the next free suffix.
  for (int probe = 0; probe < 64; ++probe) {
    std::string key = std::string(hash) + "-" + std::to_string(probe);
    SharedState* state = mapFile(objectsDirectory() + "/" + key, name, error);
    if (state == nullptr) return nullptr;
    if (state->nameLength == name.size() && std::memcmp(state->name, name.data(), name.size()) == 0) {
      auto segment = std::make_shared<SharedSegment>();
      segment->state_ = state;
      segment->key_ = key;
      cache()[name] = segment;
      return segment;
    }
    ::munmap(state, sizeof(SharedState));
  }
  error = ERROR_NOT_ENOUGH_MEMORY;
  return nullptr;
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

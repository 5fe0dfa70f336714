// The state of a named event or mutex, kept in a small file of the machine directory that every
// process naming the object maps.
#pragma once

#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace winsim {

enum class SharedKind : std::uint32_t { none = 0, event = 1, mutex = 2 };

struct SharedReference {
  std::int32_t processId;
  std::uint32_t count;
  std::uint64_t startTime;
};

constexpr std::size_t kSharedReferenceSlots = 200;
constexpr std::size_t kSharedNameBytes = 1040;

struct SharedState {
  std::uint32_t magic;
  std::uint32_t nameLength;
  char name[kSharedNameBytes];
  // Robust and process-shared: a process that dies holding it does not block the others.
  pthread_mutex_t lock;
  std::uint32_t changes; // futex word
  SharedKind kind;
  // Event.
  std::uint32_t manualReset;
  std::uint32_t signaled;
  // Mutex.
  std::int32_t ownerProcess;
  std::uint32_t ownerThread;
  std::uint64_t ownerStartTime;
  std::uint32_t recursion;
  std::uint32_t abandoned;
  // Which processes hold handles; the object exists while a living one does.
  SharedReference references[kSharedReferenceSlots];
};

// One mapping of a named object's state per process.
class SharedSegment {
public:
  ~SharedSegment();
  SharedState* state() const { return state_; }
  const std::string& key() const { return key_; }
  void lock();
  void unlock();
  // Bumps the change word and wakes the sleepers of every process.
  void changed();
  // The file lock that orders an object's first handle and last close between processes (it does
  // not exclude threads of one process from each other).
  void lockFile();
  void unlockFile();
  // Whether the object ended and its file was removed (a new object of the name needs a new file).
  bool removed() const;
  void removeFile();

  // The mapping for a name (after the "Global\" or "Local\" prefix), made or shared.
  static std::shared_ptr<SharedSegment> forName(const std::wstring& name, DWORD& error);

private:
  SharedState* state_ = nullptr;
  int fd_ = -1;
  std::string key_;
  std::string path_;
};

// With the segment locked: drops the references of processes that died (and gives up a mutex
// that one of them owned); answers whether a living process still holds the object.
bool sharedObjectLive(SharedState& state);
// With the segment locked: counts one more (or one less) handle of this process.
bool addSharedReference(SharedState& state);
void dropSharedReference(SharedState& state);

} // namespace winsim

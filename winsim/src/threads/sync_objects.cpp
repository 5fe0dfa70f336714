// Events and mutexes: unnamed ones live in the process; named ones in shared state of the machine
// directory, so that every process of the machine meets the same object.
#include "threads/process_life.h"
#include "threads/shared_segment.h"
#include "threads/thread_object.h"

#include <unistd.h>

#include <functional>
#include <map>

using namespace winsim;

namespace {

// Implements the Win32 event and mutex calls over two families of objects. Unnamed objects keep
// their state in members guarded by waitLock(), while named ones keep it in a SharedSegment
// guarded by the segment's lock. The exported functions turn a handle into an EventObject or
// MutexObject and call it without knowing which family it is from. Named creation and opening both
// go through openNamed, which takes namedLock, then the file lock, then the state lock; dropHandle
// takes them in the same order when a handle closes. Mutexes also report ownership to the thread's
// record, so that a thread's end can abandon them.
constexpr DWORD kMaximumAllowed = 0x02000000;
// How often a waiter looks whether a mutex's owner in another process has died unannounced.
constexpr DWORD kDeadOwnerRecheckMs = 50;

DWORD selfThread() {
  return currentThreadRecord()->threadId;
}

// What SetEvent and ResetEvent need, so that they work alike on local and named events.
class EventObject : public Waitable {
public:
  virtual void set() = 0;
  virtual void reset() = 0;
};

class MutexObject : public OwnableMutex {
public:
  // False with the error when the caller does not own the mutex.
  virtual bool release(DWORD& error) = 0;
};

class LocalEvent final : public EventObject {
public:
  LocalEvent(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
  bool signaled() override { return signaled_; }
  // Taking an auto-reset event consumes its signal, so one set satisfies one acquire; a
  // manual-reset event stays signalled until reset. The result says whether an abandoned mutex was
  // taken, which is false for an event.
  bool acquire() override {
    if (!manualReset_) signaled_ = false;
    return false;
  }
  void set() override {
    std::lock_guard<std::mutex> guard(waitLock());
    signaled_ = true;
    notifyWaitersLocked();
  }
  void reset() override {
    std::lock_guard<std::mutex> guard(waitLock());
    signaled_ = false;
  }

private:
  bool manualReset_;
  bool signaled_;
};

// Recursive mutex owned by a thread id, with 0 for free. Its fields are guarded by waitLock(),
// which set-up code such as CreateMutexW holds around acquire.
class LocalMutex final : public MutexObject {
public:
  bool signaled() override { return owner_ == 0 || owner_ == selfThread(); }
  bool acquire() override {
    // A repeated acquire by the owner only deepens the recursion: three acquires need three
    // releases. The ownership was noted at the first one and must not be noted again, since
    // release forgets it once.
    if (owner_ == selfThread()) {
      ++recursion_;
      return false;
    }
    owner_ = selfThread();
    recursion_ = 1;
    bool wasAbandoned = abandoned_;
    abandoned_ = false;
    // May be reached with waitLock() held, so the thread's record must exist already: creating it
    // would take the same non-recursive lock again.
    noteOwned(*this);
    return wasAbandoned;
  }
  bool release(DWORD& error) override {
    {
      std::lock_guard<std::mutex> guard(waitLock());
      if (owner_ != selfThread()) {
        error = ERROR_NOT_OWNER;
        return false;
      }
      if (--recursion_ > 0) return true;
      owner_ = 0;
      notifyWaitersLocked();
    }
    noteReleased(*this);
    return true;
  }
  // Called from the ending thread's clean-up, which has already emptied its list of owned mutexes,
  // so noteReleased is not needed. A mutex that has another owner by now is left alone.
  void abandon(DWORD threadId) override {
    std::lock_guard<std::mutex> guard(waitLock());
    if (owner_ != threadId) return;
    owner_ = 0;
    recursion_ = 0;
    abandoned_ = true;
    notifyWaitersLocked();
  }

private:
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

// Common to the named objects: the shared state, its lock and the count of this process's handles.
class NamedBase : public HandleCountedObject {
public:
  explicit NamedBase(std::shared_ptr<SharedSegment> segment) : segment_(std::move(segment)) {}
  SharedState& state() const { return *segment_->state(); }
  SharedSegment& segment() const { return *segment_; }
  // Counts a further handle to an object that is already open. The first handle is counted in
  // openNamed, under the file lock.
  void addHandle() {
    segment_->lock();
    addSharedReference(state());
    segment_->unlock();
  }
  void dropHandle();
  void onHandleDuplicated() override { addHandle(); }

protected:
  std::shared_ptr<SharedSegment> segment_;
};

// One object per name in this process, whatever the number of handles naming it.
std::mutex& namedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// The last handle of the machine gone, the object ends and so does its file.
void NamedBase::dropHandle() {
  // namedLock keeps this process's threads apart, because they share the segment's descriptor and
  // an flock on it does not exclude them from each other.
  std::lock_guard<std::mutex> guard(namedLock());
  segment_->lockFile();
  segment_->lock();
  dropSharedReference(state());
  // Handles of dead processes do not count as holders, so a crashed process does not keep the file
  // alive.
  if (!sharedObjectLive(state())) segment_->removeFile();
  segment_->unlock();
  segment_->unlockFile();
}

class NamedEvent final : public EventObject, public NamedBase {
public:
  using NamedBase::NamedBase;
  void lockState() override { segment_->lock(); }
  void unlockState() override { segment_->unlock(); }
  const std::string& lockOrderKey() const override { return segment_->key(); }
  std::uint32_t* changeWord() override { return &state().changes; }
  bool signaled() override { return state().signaled != 0; }
  bool acquire() override {
    if (state().manualReset == 0) state().signaled = 0;
    return false;
  }
  void set() override {
    segment_->lock();
    state().signaled = 1;
    // Two groups of waiters have to be woken: changed() reaches those asleep on the shared futex
    // word, and notifyWaiters() those on this process's condition variable. The latter takes
    // waitLock(), so it is called after the segment lock is released.
    segment_->changed();
    segment_->unlock();
    notifyWaiters();
  }
  void reset() override {
    segment_->lock();
    state().signaled = 0;
    segment_->unlock();
  }
  void onHandleClosed() override { dropHandle(); }
};

class NamedMutex final : public MutexObject, public NamedBase {
public:
  using NamedBase::NamedBase;
  void lockState() override { segment_->lock(); }
  void unlockState() override { segment_->unlock(); }
  const std::string& lockOrderKey() const override { return segment_->key(); }
  std::uint32_t* changeWord() override { return &state().changes; }
  // Needs the process id as well as the thread id, because the state is shared between processes.
  bool ownedBySelf() const {
    return state().ownerProcess == static_cast<std::int32_t>(getpid()) && state().ownerThread == selfThread();
  }
  // Finds an owner in another process that died without releasing. The own process is excluded,
  // since its ending threads abandon their mutexes through their records.
  bool ownerGone() const {
    return state().ownerProcess != 0 && state().ownerProcess != static_cast<std::int32_t>(getpid()) &&
           !processAlive(static_cast<DWORD>(state().ownerProcess), state().ownerStartTime);
  }
  bool signaled() override { return state().ownerProcess == 0 || ownedBySelf() || ownerGone(); }
  bool acquire() override {
    SharedState& s = state();
    if (ownedBySelf()) {
      ++s.recursion;
      return false;
    }
    // Relies on signaled() having been true under the same lock. A non-zero owner that is not the
    // caller can then only be a dead one, so the mutex counts as abandoned even if nobody has set
    // the flag.
    bool wasAbandoned = s.abandoned != 0 || s.ownerProcess != 0;
    s.ownerProcess = static_cast<std::int32_t>(getpid());
    s.ownerThread = selfThread();
    s.ownerStartTime = ownStartTime();
    s.recursion = 1;
    s.abandoned = 0;
    noteOwned(*this);
    return wasAbandoned;
  }
  // A process that dies wakes nobody, so a waiter has to look again at intervals while the owner
  // is foreign. A free mutex, or one owned in this process, gets a proper wake-up and can be
  // waited for without a limit.
  DWORD recheckInterval() override {
    bool foreignOwner = state().ownerProcess != 0 && state().ownerProcess != static_cast<std::int32_t>(getpid());
    return foreignOwner ? kDeadOwnerRecheckMs : INFINITE;
  }
  bool release(DWORD& error) override {
    segment_->lock();
    if (!ownedBySelf()) {
      segment_->unlock();
      error = ERROR_NOT_OWNER;
      return false;
    }
    bool freed = --state().recursion == 0;
    if (freed) {
      state().ownerProcess = 0;
      state().ownerThread = 0;
      segment_->changed();
    }
    segment_->unlock();
    // Done outside the segment lock. An inner release of a recursive hold skips this: with
    // recursion 2, the first call leaves 1 and wakes nobody.
    if (freed) {
      noteReleased(*this);
      notifyWaiters();
    }
    return true;
  }
  void abandon(DWORD threadId) override {
    segment_->lock();
    // The thread ending is the one passed in, so its id is compared instead of the caller's own
    // through ownedBySelf().
    bool owned = state().ownerProcess == static_cast<std::int32_t>(getpid()) && state().ownerThread == threadId;
    if (owned) {
      state().ownerProcess = 0;
      state().ownerThread = 0;
      state().recursion = 0;
      state().abandoned = 1;
      segment_->changed();
    }
    segment_->unlock();
    if (owned) notifyWaiters();
  }
  void onHandleClosed() override { dropHandle(); }
};

std::map<std::wstring, std::weak_ptr<Waitable>>& namedObjects() {
  static auto* map = new std::map<std::wstring, std::weak_ptr<Waitable>>;
  return *map;
}

// The object's name in the one namespace of the machine (the session prefixes name the same).
std::wstring objectName(LPCWSTR name) {
  std::wstring text(name);
  // At most one prefix is removed: "Global\Foo" becomes "Foo", while "Global\Local\Foo" becomes
  // "Local\Foo", which openNamed then refuses because of its backslash.
  for (const wchar_t* prefix : {L"Global\\", L"Local\\"}) {
    std::size_t n = std::wcslen(prefix);
    if (text.compare(0, n, prefix) == 0) return text.substr(n);
  }
  return text;
}

// Opens or creates a named object and returns a new handle. The initialise callback runs for a new
// object under the state lock, before other processes can see it; afterCreate runs later with the
// finished object and no segment lock held. On failure the result is null and the last error is
// set.
template <class T>
HANDLE openNamed(SharedKind kind, LPCWSTR rawName, bool create, DWORD access,
                 const std::function<void(SharedState&)>& initialise, const std::function<void(T&)>& afterCreate) {
  std::wstring name = objectName(rawName);
  if (name.find(L'\\') != std::wstring::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(namedLock());
  DWORD error = 0;
  std::shared_ptr<SharedSegment> segment;
  // The object may end between forName and the file lock. The segment then refers to an unlinked
  // file, and the next forName call drops it from the cache and maps a new one.
  for (;;) {
    segment = SharedSegment::forName(name, error);
    if (!segment) {
      SetLastError(error);
      return nullptr;
    }
    // Held until this handle counts, so that no other process ends the object meanwhile.
    segment->lockFile();
    if (!segment->removed()) break;
    segment->unlockFile();
  }
  segment->lock();
  SharedState& state = *segment->state();
  // Also prunes dead holders, which may free a slot for the reference added below. A file left
  // behind by crashed processes gives false here and is treated as a new object.
  bool existed = sharedObjectLive(state);
  if (existed && state.kind != kind) {
    error = ERROR_INVALID_HANDLE;
  } else if (!existed && !create) {
    error = ERROR_FILE_NOT_FOUND;
  } else if (!addSharedReference(state)) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  } else if (!existed) {
    // The file may still hold the values of an earlier object whose holders all died, so each
    // field is reset before initialise runs.
    state.kind = kind;
    state.signaled = 0;
    state.manualReset = 0;
    state.ownerProcess = 0;
    state.ownerThread = 0;
    state.recursion = 0;
    state.abandoned = 0;
    initialise(state);
    segment->changed();
  }
  // A name opened in vain leaves no file behind.
  if (error != 0 && !existed) segment->removeFile();
  segment->unlock();
  segment->unlockFile();
  if (error != 0) {
    SetLastError(error);
    return nullptr;
  }
  std::shared_ptr<T> object;
  auto& slot = namedObjects()[name];
  // A known object is reused only if it has the same type and the same segment. An owned mutex can
  // outlive its last handle through its owner's record; if the name is then created again, the old
  // object still points to the removed file and must not be returned.
  if (auto known = std::dynamic_pointer_cast<T>(slot.lock()); known && &known->segment() == segment.get()) {
    object = known;
  } else {
    object = std::make_shared<T>(segment);
    slot = object;
  }
  if (!existed && afterCreate) afterCreate(*object);
  HANDLE handle = insertHandle(object, access);
  // An existing object is a success with ERROR_ALREADY_EXISTS, which is what the create functions
  // report; the open functions overwrite it.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Finds the object behind a handle and checks its access. Any one of the needed bits is enough,
// and 0 skips the check. On failure the last error tells a wrong handle from a missing right.
template <class T>
std::shared_ptr<T> objectOfHandle(HANDLE handle, DWORD needed) {
  auto object = lookupHandleAs<T>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (needed != 0 && (handleAccess(handle) & needed) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

// A request for the maximum allowed access becomes the full set of rights; other requests pass
// unchanged.
DWORD openAccess(DWORD desired, DWORD all) {
  return (desired & kMaximumAllowed) != 0 ? all : desired;
}

// An empty name counts as no name, so the create functions then make an unnamed object.
bool hasName(LPCWSTR name) {
  return name != nullptr && *name != L'\0';
}

} // namespace

extern "C" {

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!hasName(name)) {
    SetLastError(ERROR_SUCCESS);
    return insertHandle(std::make_shared<LocalEvent>(manualReset != FALSE, initialState != FALSE), EVENT_ALL_ACCESS);
  }
  return openNamed<NamedEvent>(
      SharedKind::event, name, true, EVENT_ALL_ACCESS,
      [&](SharedState& state) {
        state.manualReset = manualReset ? 1 : 0;
        state.signaled = initialState ? 1 : 0;
      },
      nullptr);
}

HANDLE WINAPI OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = openNamed<NamedEvent>(
      SharedKind::event, name, false, openAccess(desiredAccess, EVENT_ALL_ACCESS), [](SharedState&) {}, nullptr);
  // Replaces the ERROR_ALREADY_EXISTS that openNamed leaves for an object it found.
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI SetEvent(HANDLE event) {
  auto object = objectOfHandle<EventObject>(event, EVENT_MODIFY_STATE);
  if (!object) return FALSE;
  object->set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  auto object = objectOfHandle<EventObject>(event, EVENT_MODIFY_STATE);
  if (!object) return FALSE;
  object->reset();
  return TRUE;
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  // Creates the thread's record now, because acquire() below needs it while waitLock() is held.
  currentThreadRecord();
  if (!hasName(name)) {
    auto mutex = std::make_shared<LocalMutex>();
    if (initialOwner) {
      std::lock_guard<std::mutex> guard(waitLock());
      mutex->acquire();
    }
    SetLastError(ERROR_SUCCESS);
    return insertHandle(mutex, MUTEX_ALL_ACCESS);
  }
  // An existing mutex is opened as it is: the initial ownership asked for applies to a new one only,
  // and is taken under the state's lock so that no other process gets in first.
  return openNamed<NamedMutex>(
      SharedKind::mutex, name, true, MUTEX_ALL_ACCESS,
      [&](SharedState& state) {
        if (!initialOwner) return;
        // Written directly instead of through acquire(), because no NamedMutex exists yet at this
        // point. The second callback completes the work by noting the ownership in the thread's
        // record.
        state.ownerProcess = static_cast<std::int32_t>(getpid());
        state.ownerThread = selfThread();
        state.ownerStartTime = ownStartTime();
        state.recursion = 1;
      },
      [&](NamedMutex& mutex) {
        if (initialOwner) noteOwned(mutex);
      });
}

HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = openNamed<NamedMutex>(
      SharedKind::mutex, name, false, openAccess(desiredAccess, MUTEX_ALL_ACCESS), [](SharedState&) {}, nullptr);
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  // The thread's record is made before any lock is taken (making it takes the wait lock).
  currentThreadRecord();
  // No access right is demanded here; ownership, checked in release(), decides.
  auto object = objectOfHandle<MutexObject>(mutex, 0);
  if (!object) return FALSE;
  DWORD error = 0;
  if (!object->release(error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

} // extern "C"

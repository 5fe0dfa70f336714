// CreateFileW for files, folders and the NUL device, share modes between opens, and the calls on an open handle.
#include "files/fileobject.h"

#include "core/text.h"
#include "files/fspath.h"
#include "files/meta.h"
#include "files/reparse.h"
#include "files/security_hooks.h"
#include "files/state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace winsim::files {
namespace {

// Share modes are kept as locks on six bytes starting at offset 2^62, far above real content. The
// host allows locks past the end of a file, so nothing is ever stored there.
constexpr off_t kShareBase = off_t(1) << 62;
// The first three bytes say which kinds of access an open has, the next three which kinds it
// denies to others. The first three must keep the order of the bits from kindsOf, because hold
// uses a bit's number as the byte's offset.
enum ShareByte : off_t { kHeldRead, kHeldWrite, kHeldDelete, kDenyRead, kDenyWrite, kDenyDelete, kShareBytes };

// Asks whether a write lock could be placed on these bytes, without placing it; a write lock
// clashes with the read locks that hold takes. These locks belong to the open file description, so
// another open in the same process counts as another holder, while fd's own locks do not.
bool heldByOther(int fd, off_t byte, off_t length = 1) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + byte;
  fl.l_len = length;
  // If the host cannot answer the query, the bytes count as free.
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Holds the bytes whose bits are set in mask, one call per run of neighbours.
void hold(int fd, unsigned mask) {
  // The mask 110001 in binary, a reader that shares only reading, takes two calls: byte 0 alone,
  // then bytes 4 and 5 as one run.
  for (off_t byte = 0; byte < kShareBytes;) {
    if (!(mask & (1u << byte))) {
      ++byte;
      continue;
    }
    off_t end = byte;
    while (end < kShareBytes && (mask & (1u << end))) ++end;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    // Read locks can overlap, so several opens can hold the same byte; whether they get along is
    // decided in claimShareAccess. A read lock needs a descriptor open for reading, which is why
    // files are never opened write-only here.
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareBase + byte;
    fl.l_len = end - byte;
    fcntl(fd, F_OFD_SETLK, &fl);
    byte = end;
  }
}

// Bit 0 stands for reading, bit 1 for writing and bit 2 for deleting. Access to attributes alone
// can give 0, which takes no part in sharing.
unsigned kindsOf(DWORD access) {
  return ((access & kReadKinds) ? 1u : 0u) | ((access & kWriteKinds) ? 2u : 0u) | ((access & DELETE) ? 4u : 0u);
}

// Turns the generic rights into file rights and removes the generic bits, so that later tests such
// as FILE_WRITE_DATA work on the result. MAXIMUM_ALLOWED is answered with full access.
DWORD mapGenerics(DWORD access) {
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  if (access & GENERIC_READ) mapped |= FILE_GENERIC_READ;
  if (access & GENERIC_WRITE) mapped |= FILE_GENERIC_WRITE;
  if (access & GENERIC_EXECUTE) mapped |= FILE_GENERIC_EXECUTE;
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) mapped |= FILE_ALL_ACCESS;
  return mapped;
}

// NUL: every write is taken whole, every read finds the end.
class NullDevice : public IoObject {
public:
  NullDevice() : IoObject(false) {}
  BOOL read(void*, DWORD, DWORD* done, OVERLAPPED*) override {
    *done = 0;
    return TRUE;
  }
  BOOL write(const void*, DWORD size, DWORD* done, OVERLAPPED*) override {
    *done = size;
    return TRUE;
  }
  int cancel(OVERLAPPED*, DWORD) override { return 0; }
  void lastHandleClosed() override {}
};

// CONIN$ and CONOUT$: the process's console is its standard input and output.
class ConsoleDevice : public IoObject {
public:
  // The descriptor is borrowed: closing the handle does not close the standard input or output of
  // the process.
  explicit ConsoleDevice(int fd) : IoObject(false), fd_(fd) {}
  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    ssize_t n;
    // A read broken off by a signal is repeated; a short read is passed on as it is.
    do {
      n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      SetLastError(errorOfHostCall(errno));
      return FALSE;
    }
    *done = static_cast<DWORD>(n);
    return TRUE;
  }
  BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
    const char* p = static_cast<const char*>(buffer);
    DWORD total = 0;
    // Repeats until all bytes are taken, and reports on failure how many were.
    while (total < size) {
      ssize_t n = ::write(fd_, p + total, size - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *done = total;
        SetLastError(errorOfHostCall(errno));
        return FALSE;
      }
      total += static_cast<DWORD>(n);
    }
    *done = total;
    return TRUE;
  }
  int cancel(OVERLAPPED*, DWORD) override { return 0; }
  void lastHandleClosed() override {}

private:
  int fd_;
};

// Only letters of the path are raised to upper case, so name must be given in upper case. The
// first difference ends the comparison, and neither string is read past its terminator.
bool isConsoleName(LPCWSTR path, const wchar_t* name) {
  for (std::size_t i = 0;; ++i) {
    wchar_t a = path[i], b = name[i];
    if (a >= L'a' && a <= L'z') a = static_cast<wchar_t>(a - L'a' + L'A');
    if (a != b) return false;
    if (a == 0) return true;
  }
}

// Opens report failure with INVALID_HANDLE_VALUE, not with a null handle.
HANDLE fail(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

} // namespace

// Any host error without a case of its own becomes access denied. Callers that need another code
// for the same errno choose it themselves, as the create of a new file does for EEXIST.
DWORD errorOfHostCall(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EISDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Checks a new open against the others and, if it fits, records it on fd. The claim has no release
// call: it lasts until the open file description is closed.
DWORD claimShareAccess(int fd, DWORD access, DWORD share) {
  const unsigned kinds = kindsOf(access);
  if (kinds == 0) return NO_ERROR;
  // One open at a time looks and takes, across processes.
  flock(fd, LOCK_EX);
  // One query over all six bytes settles the common case where nobody else has the file open.
  if (heldByOther(fd, 0, kShareBytes)) {
    // Sharing is tested both ways: what this open wants against what others deny, and what it
    // denies against what others have. If a first open reads and shares only reading, it holds
    // bytes 0, 4 and 5; a second one that wants to write then meets kDenyWrite and is refused.
    const bool conflict = ((kinds & 1) && heldByOther(fd, kDenyRead)) || ((kinds & 2) && heldByOther(fd, kDenyWrite)) ||
                          ((kinds & 4) && heldByOther(fd, kDenyDelete)) ||
                          (!(share & FILE_SHARE_READ) && heldByOther(fd, kHeldRead)) ||
                          (!(share & FILE_SHARE_WRITE) && heldByOther(fd, kHeldWrite)) ||
                          (!(share & FILE_SHARE_DELETE) && heldByOther(fd, kHeldDelete));
    if (conflict) {
      flock(fd, LOCK_UN);
      return ERROR_SHARING_VIOLATION;
    }
  }
  unsigned mask = kinds; // bits 0-2: the kinds held
  if (!(share & FILE_SHARE_READ)) mask |= 1u << kDenyRead;
  if (!(share & FILE_SHARE_WRITE)) mask |= 1u << kDenyWrite;
  if (!(share & FILE_SHARE_DELETE)) mask |= 1u << kDenyDelete;
  // The bytes are taken before the flock is released, or another open could look in between and
  // miss this one.
  hold(fd, mask);
  flock(fd, LOCK_UN);
  return NO_ERROR;
}

// Asks only one direction and takes nothing. It serves calls that touch a file briefly, such as a
// copy or a delete, and have no share mode of their own.
bool shareConflict(int fd, DWORD access) {
  const unsigned kinds = kindsOf(access);
  if (!heldByOther(fd, 0, kShareBytes)) return false;
  return ((kinds & 1) && heldByOther(fd, kDenyRead)) || ((kinds & 2) && heldByOther(fd, kDenyWrite)) ||
         ((kinds & 4) && heldByOther(fd, kDenyDelete));
}

// The object owns fd from here on and closes it.
FileObject::FileObject(int fd, std::string host, bool directory, wchar_t drive, DWORD access, bool overlapped,
                       bool deleteOnClose)
    : IoObject(overlapped),
      fd_(fd),
      host_(std::move(host)),
      directory_(directory),
      drive_(drive),
      access_(access),
      deleteOnClose_(deleteOnClose) {}

// lastHandleClosed leaves -1 behind, so this closes only a descriptor that did not go that way.
FileObject::~FileObject() {
  if (fd_ >= 0) close(fd_);
}

BOOL FileObject::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) {
  *done = 0;
  if (directory_) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // The lock covers both the shared position and the descriptor, which reopen may exchange.
  std::lock_guard<std::mutex> guard(lock_);
  // An overlapped call brings its own offset: OffsetHigh 1 and Offset 0x10 give 0x100000010. The
  // host's file position is not used at all.
  std::int64_t at = ov ? (static_cast<std::int64_t>(ov->OffsetHigh) << 32 | ov->Offset) : position;
  ssize_t n;
  do {
    n = pread(fd_, buffer, size, at);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(errorOfHostCall(errno));
    // An overlapped request is completed on failure too, so that its status carries the error as
    // well.
    if (ov) completeOverlapped(ov, statusOfWin32(GetLastError()), 0);
    return FALSE;
  }
  *done = static_cast<DWORD>(n);
  if (ov) {
    // An overlapped read at the end reports it, where a synchronous one answers 0 bytes.
    if (n == 0 && size != 0) {
      completeOverlapped(ov, kStatusEndOfFile, 0);
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    completeOverlapped(ov, kStatusSuccess, *done);
  } else {
    // Only synchronous reads move the position.
    position = at + n;
  }
  return TRUE;
}

BOOL FileObject::write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) {
  *done = 0;
  if (directory_) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(lock_);
  std::int64_t at = ov ? (static_cast<std::int64_t>(ov->OffsetHigh) << 32 | ov->Offset) : position;
  // Append-only access, or the offset 0xFFFFFFFF:0xFFFFFFFF, writes at the end.
  if ((!(access_ & FILE_WRITE_DATA) && (access_ & FILE_APPEND_DATA)) || at == -1) {
    // The end is looked up under this object's lock, just before writing. The offset with both
    // halves 0xFFFFFFFF comes out as -1 in the signed value.
    struct stat st;
    if (fstat(fd_, &st) == 0) at = st.st_size;
  }
  const char* p = static_cast<const char*>(buffer);
  std::size_t total = 0;
  // The host may take fewer bytes than offered, so each round goes on at at + total. After an
  // error, done holds what was written, and the position stays where it was.
  while (total < size) {
    ssize_t n = pwrite(fd_, p + total, size - total, at + static_cast<std::int64_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errorOfHostCall(errno));
      if (ov) completeOverlapped(ov, statusOfWin32(GetLastError()), static_cast<DWORD>(total));
      *done = static_cast<DWORD>(total);
      return FALSE;
    }
    total += static_cast<std::size_t>(n);
  }
  *done = size;
  if (ov) {
    completeOverlapped(ov, kStatusSuccess, size);
  } else {
    // After an append this is the new end of the file, because at was replaced above.
    position = at + size;
  }
  return TRUE;
}

BOOL FileObject::flush() {
  // EINVAL means that the host cannot sync this kind of descriptor, which counts as success.
  if (fsync(fd_) != 0 && errno != EINVAL) {
    SetLastError(errorOfHostCall(errno));
    return FALSE;
  }
  return TRUE;
}

// Takes ownership of fd and closes the old one. Passing the descriptor already held changes only
// the link flag.
void FileObject::reopen(int fd, bool link) {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
  link_ = link;
}

// Runs the delete-on-close by path and then closes the descriptor, which also releases the share
// locks. A failed delete is not reported, as the close has no caller waiting for it.
void FileObject::lastHandleClosed() {
  if (deleteOnClose_) {
    if (entryRemoved) entryRemoved(host_);
    // The link must be tested first: such an object is created with directory_ true, and rmdir
    // does not remove a link.
    if (link_) {
      forgetJunction(host_);
      if (unlink(host_.c_str()) == 0) noteEntry(host_, false);
    } else if (directory_ ? rmdir(host_.c_str()) == 0 : unlink(host_.c_str()) == 0) {
      noteEntry(host_, false);
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0) close(fd_);
  // Marks the descriptor as closed, so the destructor does not close a number that the host may
  // have given out again.
  fd_ = -1;
}

// Without a hook, the descriptor kept by the general kernel object is used in place of one
// belonging to the file.
DWORD FileObject::querySecurity(DWORD info, std::vector<unsigned char>& selfRelative) {
  if (querySecurityOfHost == nullptr) return KernelObject::querySecurity(info, selfRelative);
  return querySecurityOfHost(host_, directory_, info, selfRelative);
}

DWORD FileObject::applySecurity(DWORD info, void* descriptor) {
  if (applySecurityToHost == nullptr) return KernelObject::applySecurity(info, descriptor);
  return applySecurityToHost(host_, directory_, info, descriptor);
}

std::shared_ptr<FileObject> fileObjectOf(HANDLE handle) {
  auto object = lookupHandleAs<FileObject>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

} // namespace winsim::files

namespace winsim {

using namespace files;

// Names that are no files are dealt with first, then a junction is followed or kept, and then the
// disposition decides between opening and creating. For an existing file the order is attributes,
// access rights, share mode, and only then truncation.
HANDLE openFileObject(LPCWSTR path, DWORD desired, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flags, HANDLE) {
  AccessCheckScope checks;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail(ERROR_INVALID_PARAMETER);
  // The console names are tested before the path is resolved, where they would pass for relative
  // file names.
  if (isConsoleName(path, L"CONOUT$") || isConsoleName(path, L"CONIN$")) {
    SetLastError(NO_ERROR);
    return insertHandle(std::make_shared<ConsoleDevice>(path[3] == L'O' || path[3] == L'o' ? 1 : 0),
                        mapGenerics(desired));
  }
  HostPath hp;
  DWORD rc = resolvePath(path, hp);
  if (rc != NO_ERROR) return fail(rc);
  if (hp.device) {
    if (hp.name != L"NUL") return fail(ERROR_FILE_NOT_FOUND);
    SetLastError(NO_ERROR);
    return insertHandle(std::make_shared<NullDevice>(), mapGenerics(desired));
  }
  DWORD access = desired;
  const bool deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  // Deleting on close needs the delete right, which also makes it count in the share check against
  // the other opens.
  if (deleteOnClose) access |= DELETE;
  const bool backup = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  const bool overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  DWORD granted = 0;
  DWORD lastError = NO_ERROR;
  int fd = -1;
  bool directory = false;

  // A junction is followed to its target unless the caller opens the link itself.
  const bool openLink = hp.junction && (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  if (hp.junction && !openLink) {
    // With its target gone a junction cannot be opened, and no disposition creates anything
    // through it.
    if (!hp.targetExists) {
      if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return fail(ERROR_FILE_NOT_FOUND);
      return fail(ERROR_ACCESS_DENIED);
    }
    // From here on hp.host is the target, so the attributes, checks, locks and a delete on close
    // apply to it.
    hp.host = junctionTarget(hp.host);
  }
  if (hp.exists) {
    if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    directory = hp.directory;
    // A folder opens only with backup semantics, and never with a disposition that would empty it.
    if (directory && (!backup || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
      return fail(ERROR_ACCESS_DENIED);
    }
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // Truncating demands that the caller asked for writing itself; the other dispositions do not.
    if (disposition == TRUNCATE_EXISTING && !(desired & (GENERIC_WRITE | FILE_WRITE_DATA | GENERIC_ALL))) {
      return fail(ERROR_INVALID_PARAMETER);
    }
    EntryMeta meta;
    if (openLink) {
      // The link's attributes are put in the form of a stored record, so that the tests below
      // serve both cases.
      meta.stored = true;
      meta.attributes = junctionAttributes(hp.host) & kSettableAttributes;
    } else {
      readMeta(hp.host, meta);
    }
    const DWORD attributes = visibleAttributes(meta, directory);
    // The access is mapped first, so that GENERIC_WRITE is recognised as writing.
    if (!directory && (attributes & FILE_ATTRIBUTE_READONLY) &&
        ((mapGenerics(access) & kWriteKinds) || truncate || deleteOnClose)) {
      return fail(ERROR_ACCESS_DENIED);
    }
    if (directory && (attributes & FILE_ATTRIBUTE_READONLY) && deleteOnClose) return fail(ERROR_ACCESS_DENIED);
    // Replacing a hidden or system file needs the same attributes asked for again.
    if (disposition == CREATE_ALWAYS && (attributes & ~flags & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      return fail(ERROR_ACCESS_DENIED);
    }
    if (checkOpenAccess != nullptr) {
      DWORD want = access;
      // CREATE_ALWAYS empties the file even when the caller asked only for reading, so the right
      // to write data is checked as well.
      if (truncate) want |= FILE_WRITE_DATA;
      rc = checkOpenAccess(hp.host, directory, want, flags, granted);
      if (rc != NO_ERROR) return fail(rc);
    } else {
      granted = mapGenerics(access);
    }
    if (openLink) {
      // The link's own descriptor takes no share locks (an O_PATH descriptor cannot hold them).
      fd = open(hp.host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return fail(errorOfHostCall(errno));
      // The link is treated as a folder, so reading and writing through its handle are refused.
      auto object = std::make_shared<FileObject>(fd, hp.host, true, hp.drive, granted, overlapped, deleteOnClose);
      object->markLink();
      HANDLE handle = insertHandle(object, granted);
      SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
      return handle;
    }
    if (directory) {
      fd = open(hp.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
      // Truncation needs a writable descriptor even if the handle itself is granted no writing.
      fd = open(hp.host.c_str(), ((granted & kWriteKinds) || truncate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    }
    if (fd < 0) return fail(errorOfHostCall(errno));
    // The share mode is claimed before the truncation, so a refused open leaves the content as it
    // was.
    rc = claimShareAccess(fd, granted, share);
    if (rc != NO_ERROR) {
      close(fd);
      return fail(rc);
    }
    if (truncate) {
      if (ftruncate(fd, 0) != 0) {
        rc = errorOfHostCall(errno);
        close(fd);
        return fail(rc);
      }
      if (disposition == CREATE_ALWAYS) {
        // CREATE_ALWAYS sets new attributes, but the rest of the record read above, such as a
        // creation time, is written back. TRUNCATE_EXISTING does not touch the record.
        meta.attributes = (flags & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
        meta.stored = true;
        writeMetaFd(fd, meta);
      }
    }
    // The open succeeds with this last error, which tells the caller that the file was already
    // there.
    if (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) lastError = ERROR_ALREADY_EXISTS;
  } else {
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return fail(ERROR_FILE_NOT_FOUND);
    // A name that ends in a separator means a folder, and this call creates only files.
    if (hp.trailingSeparator) return fail(ERROR_INVALID_NAME);
    if (checkCreateChild != nullptr) {
      rc = checkCreateChild(hp.parentHost, false);
      if (rc != NO_ERROR) return fail(rc);
    }
    fd = open(hp.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A file that another process made since the resolution is reported with the same code as
    // CREATE_NEW gives above.
    if (fd < 0) return fail(errno == EEXIST ? ERROR_FILE_EXISTS : errorOfHostCall(errno));
    noteEntry(hp.host, true);
    const DWORD attributes = (flags & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    // A file with nothing but the archive attribute needs no record.
    if (attributes != FILE_ATTRIBUTE_ARCHIVE) {
      EntryMeta meta;
      meta.stored = true;
      meta.attributes = attributes;
      writeMetaFd(fd, meta);
    }
    if (assignDescriptor != nullptr) {
      rc = assignDescriptor(hp.host, hp.parentHost, false, security);
      if (rc != NO_ERROR) {
        close(fd);
        unlink(hp.host.c_str());
        noteEntry(hp.host, false);
        return fail(rc);
      }
    }
    // A creator gets what it asked for without checkOpenAccess, as the right to create in the
    // folder was already checked. A file created read-only can thus still be written through this
    // handle.
    granted = mapGenerics(access);
    claimShareAccess(fd, granted, share);
  }
  auto object = std::make_shared<FileObject>(fd, hp.host, directory, hp.drive, granted, overlapped, deleteOnClose);
  HANDLE handle = insertHandle(object, granted);
  // Set at the very end, so that no call in between changes what the caller reads.
  SetLastError(lastError);
  return handle;
}

} // namespace winsim

using namespace winsim;
using namespace winsim::files;

extern "C" {

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD method) {
  auto object = fileObjectOf(file);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> guard(object->lock());
  std::int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = object->position;
  } else if (method == FILE_END) {
    struct stat st;
    if (fstat(object->fd(), &st) != 0) return succeed(errorOfHostCall(errno));
    base = st.st_size;
  } else if (method != FILE_BEGIN) {
    return succeed(ERROR_INVALID_PARAMETER);
  }
  // A position past the end is allowed and does not make the file longer. A negative one is
  // refused, and the old position stays.
  std::int64_t target = base + distance.QuadPart;
  if (target < 0) return succeed(ERROR_NEGATIVE_SEEK);
  object->position = target;
  if (newPointer != nullptr) newPointer->QuadPart = target;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  LARGE_INTEGER move;
  // With a high part, the low part is taken as unsigned, or its sign would spill into the upper
  // half: high -1 and low -10 join to -10. Without one, the distance is widened with its sign, so
  // -10 also moves back.
  move.QuadPart = distanceHigh ? (static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance)
                               : static_cast<LONGLONG>(distance);
  LARGE_INTEGER result;
  if (!SetFilePointerEx(file, move, &result, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(result.QuadPart >> 32);
  // The low part may equal the failure value: a cleared last error tells success.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(result.QuadPart);
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
  auto object = fileObjectOf(file);
  if (!object) return FALSE;
  if ((handleAccess(file) & FILE_WRITE_DATA) == 0) return succeed(ERROR_ACCESS_DENIED);
  std::lock_guard<std::mutex> guard(object->lock());
  // Cuts the file at the position, or lengthens it with zeros if the position lies past the end.
  if (ftruncate(object->fd(), object->position) != 0) return succeed(errorOfHostCall(errno));
  return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  auto object = fileObjectOf(file);
  if (!object) return FALSE;
  struct stat st;
  if (fstat(object->fd(), &st) != 0) return succeed(errorOfHostCall(errno));
  // Folders have a size on the host, but are answered with 0.
  size->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (high != nullptr) *high = static_cast<DWORD>(size.QuadPart >> 32);
  // A size of 0x1FFFFFFFF has the low part 0xFFFFFFFF, the same as INVALID_FILE_SIZE; only the
  // cleared last error shows success.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size.QuadPart);
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  auto object = fileObjectOf(file);
  if (!object) return FALSE;
  if (info == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  EntryFacts facts;
  // The facts come from the descriptor and not from the path, so they hold even after the file was
  // renamed.
  if (int e = statEntryFd(object->fd(), facts)) return succeed(errorOfHostCall(e));
  EntryMeta meta;
  readMetaFd(object->fd(), meta);
  info->dwFileAttributes =
      object->link() ? junctionAttributes(object->host()) : visibleAttributes(meta, facts.directory);
  // The host's size of a link is the length of its target text, which is no file content.
  if (object->link()) facts.size = 0;
  info->ftCreationTime = toFileTime(meta.creation ? meta.creation : facts.creation);
  info->ftLastAccessTime = toFileTime(facts.lastAccess);
  info->ftLastWriteTime = toFileTime(facts.lastWrite);
  info->dwVolumeSerialNumber = volumeSerial(object->drive());
  info->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(facts.size);
  info->nNumberOfLinks = facts.links;
  // The inode serves as the file index, so two hard links of one file give the same index and
  // volume serial.
  info->nFileIndexHigh = static_cast<DWORD>(facts.inode >> 32);
  info->nFileIndexLow = static_cast<DWORD>(facts.inode);
  return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto object = fileObjectOf(file);
  if (!object) return FALSE;
  if ((handleAccess(file) & FILE_READ_ATTRIBUTES) == 0) return succeed(ERROR_ACCESS_DENIED);
  EntryFacts facts;
  if (int e = statEntryFd(object->fd(), facts)) return succeed(errorOfHostCall(e));
  EntryMeta meta;
  readMetaFd(object->fd(), meta);
  if (creation != nullptr) *creation = toFileTime(meta.creation ? meta.creation : facts.creation);
  if (lastAccess != nullptr) *lastAccess = toFileTime(facts.lastAccess);
  if (lastWrite != nullptr) *lastWrite = toFileTime(facts.lastWrite);
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  auto object = fileObjectOf(file);
  if (!object) return FALSE;
  if ((handleAccess(file) & FILE_WRITE_ATTRIBUTES) == 0) return succeed(ERROR_ACCESS_DENIED);
  // A null pointer, a zero time or 0xFFFFFFFF:0xFFFFFFFF leaves that time as it is.
  auto given = [](const FILETIME* ft) {
    if (ft == nullptr) return false;
    std::uint64_t t = fromFileTime(*ft);
    return t != 0 && t != 0xFFFFFFFFFFFFFFFFull;
  };
  auto toSpec = [](const FILETIME* ft) {
    // A FILETIME counts steps of 100 ns from 1601, and the constant is the number of such steps up
    // to 1970, where host times start.
    std::int64_t ticks = static_cast<std::int64_t>(fromFileTime(*ft)) - 116444736000000000ll;
    timespec ts;
    ts.tv_sec = ticks / 10000000;
    ts.tv_nsec = (ticks % 10000000) * 100;
    // Times before 1970 leave a negative remainder, which the host does not accept. For ticks = -1
    // this turns 0 s and -100 ns into -1 s and 999999900 ns.
    if (ts.tv_nsec < 0) {
      ts.tv_nsec += 1000000000;
      ts.tv_sec -= 1;
    }
    return ts;
  };
  if (given(lastAccess) || given(lastWrite)) {
    timespec times[2];
    // UTIME_OMIT makes the host keep a time, so setting one of the two does not disturb the other.
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = times[1].tv_sec = 0;
    if (given(lastAccess)) times[0] = toSpec(lastAccess);
    if (given(lastWrite)) times[1] = toSpec(lastWrite);
    if (futimens(object->fd(), times) != 0) return succeed(errorOfHostCall(errno));
  }
  if (given(creation)) {
    EntryMeta meta;
    // futimens has no place for a creation time, so it goes into the record. If there is none yet,
    // the new one is filled with the default attributes, or the file would seem to have had all of
    // them cleared.
    if (!readMetaFd(object->fd(), meta)) {
      EntryFacts facts;
      statEntryFd(object->fd(), facts);
      meta.stored = true;
      meta.attributes = defaultAttributes(facts.directory);
    }
    meta.creation = fromFileTime(*creation);
    if (!writeMetaFd(object->fd(), meta)) return succeed(errorOfHostCall(errno));
  }
  return TRUE;
}

DWORD WINAPI GetFileType(HANDLE file) {
  auto object = lookupHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  // Cleared because FILE_TYPE_UNKNOWN can also be a valid answer, for a handle that is no I/O
  // object.
  SetLastError(NO_ERROR);
  if (std::dynamic_pointer_cast<FileObject>(object)) return FILE_TYPE_DISK;
  if (std::dynamic_pointer_cast<NullDevice>(object) || std::dynamic_pointer_cast<ConsoleDevice>(object)) {
    return FILE_TYPE_CHAR;
  }
  // Files and the two devices are I/O objects too, so this general test must come after theirs;
  // what is left is taken for a pipe.
  if (std::dynamic_pointer_cast<IoObject>(object)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}
}

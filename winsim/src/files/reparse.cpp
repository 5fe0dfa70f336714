// Junctions: their records in the machine directory, and DeviceIoControl's reparse-point controls.
#include "files/reparse.h"

#include "core/kernel.h"
#include "core/text.h"
#include "files/fileobject.h"
#include "files/fspath.h"
#include "files/meta.h"
#include "files/security_hooks.h"
#include "files/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <winioctl.h>

namespace winsim::files {
namespace {

// Makes an empty folder into a junction, reads its reparse data back, and turns it into a folder
// again. On the host a junction is a symbolic link plus a record file whose name comes from the
// link's device and inode, so the record can be found only while the link can still be examined.
// DeviceIoControl picks one of three control functions; the two that change the entry check the
// handle's access and the caller's buffer before touching the host, then replace the entry under
// the same path and reopen the file object on what now stands there.
constexpr std::size_t kHeaderSize = 8;       // tag, data length, reserved
constexpr std::size_t kMountPointFields = 8; // the two names' offsets and lengths
constexpr std::size_t kLargestBuffer = 16 * 1024;

const std::string& recordFolder() {
  static const std::string folder = machineRoot() + "/reparse";
  return folder;
}

std::string recordPath(const struct stat& st) {
  // Two 64-bit values take at most 16 hex digits each, so with the slash, the dash and the
  // terminator 35 characters are enough.
  char name[64];
  std::snprintf(name, sizeof name, "/%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return recordFolder() + name;
}

// Built byte by byte in little-endian order, so the caller's buffer needs no alignment. The top
// byte is widened to unsigned before the shift to keep it out of an int's sign bit.
std::uint32_t get32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The substitute name of a mount-point buffer as a drive path ("C:\target"); empty when it is not
// one winsim can follow ("\??\" and a drive letter).
std::wstring substituteTarget(const unsigned char* buffer, std::size_t size) {
  // The data length counts what follows the 8-byte header. It must cover the four name fields and
  // stay inside the buffer before any of those fields is read; the names then start at byte 16.
  const std::size_t dataLength = get16(buffer + 4);
  if (dataLength < kMountPointFields || kHeaderSize + dataLength > size) return {};
  const std::size_t names = dataLength - kMountPointFields;
  const std::size_t subOffset = get16(buffer + 8), subLength = get16(buffer + 10);
  const std::size_t printOffset = get16(buffer + 12), printLength = get16(buffer + 14);
  // Offsets and lengths are in bytes while the names are 2-byte units, so one odd value refuses
  // the buffer.
  if ((subOffset | subLength | printOffset | printLength) & 1) return {};
  // All four values come from 16 bits, so their sums cannot wrap. The print name is checked for
  // range although only the substitute name is used.
  if (subOffset + subLength > names || printOffset + printLength > names || subLength == 0) return {};
  const unsigned char* text = buffer + kHeaderSize + kMountPointFields + subOffset;
  std::wstring name;
  for (std::size_t i = 0; i < subLength; i += 2) name.push_back(static_cast<wchar_t>(get16(text + i)));
  if (name.size() < 6 || name.compare(0, 4, L"\\??\\") != 0 || name[5] != L':') return {};
  const wchar_t letter = name[4];
  if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) return {};
  if (name.size() > 6 && name[6] != L'\\') return {};
  std::wstring target = name.substr(4);
  while (target.size() > 3 && target.back() == L'\\') target.pop_back();
  if (target.size() == 2) target.push_back(L'\\');
  return target;
}

// The host path a drive path stands for, whether or not it exists.
std::string hostOfTarget(const std::wstring& target) {
  // Resolution is tried first, in the literal form. When it fails, the path is put together by
  // hand from the drive's host folder: "C:\a\\b" becomes that folder plus "/a/b", since an empty
  // component is skipped.
  HostPath hp;
  const std::wstring literal = L"\\\\?\\" + target;
  if (resolvePath(literal.c_str(), hp) == NO_ERROR && !hp.device) return hp.host;
  std::string host = driveHost(target[0]);
  std::size_t at = 3;
  while (at < target.size()) {
    std::size_t next = target.find(L'\\', at);
    if (next == std::wstring::npos) next = target.size();
    if (next > at) host += "/" + utf16ToUtf8(target.substr(at, next - at));
    at = next + 1;
  }
  return host;
}

DWORD setReparsePoint(FileObject& object, DWORD access, const unsigned char* in, DWORD inSize) {
  if (!(access & (FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES))) return ERROR_ACCESS_DENIED;
  if (in == nullptr || inSize < kHeaderSize || inSize > kLargestBuffer) return ERROR_INVALID_REPARSE_DATA;
  const DWORD tag = get32(in);
  // The size must match exactly: a data length of 40 needs an input of 48 bytes.
  if (inSize != get16(in + 4) + kHeaderSize) return ERROR_INVALID_REPARSE_DATA;
  if (tag != IO_REPARSE_TAG_MOUNT_POINT) return ERROR_NOT_SUPPORTED;
  if (!object.directory()) return ERROR_DIRECTORY;
  const std::wstring target = substituteTarget(in, inSize);
  if (target.empty()) return ERROR_INVALID_REPARSE_DATA;
  const std::string& host = object.host();
  JunctionRecord record;
  record.data.assign(in, in + inSize);
  // A handle already on a junction retargets it. The old record's attributes are carried over, and
  // must be read before the record is dropped.
  if (object.link()) {
    struct stat old;
    if (lstat(host.c_str(), &old) == 0) {
      JunctionRecord previous;
      if (readJunction(old, previous)) record.attributes = previous.attributes;
    }
    forgetJunction(host);
    if (unlink(host.c_str()) != 0) return errorOfHostCall(errno);
  } else {
    // Only an empty folder can become a junction. If the listing itself fails, rmdir still refuses
    // a folder with entries.
    std::vector<std::string> names;
    if (listHostFolder(host, names) && !names.empty()) return ERROR_DIR_NOT_EMPTY;
    EntryMeta meta;
    // The attributes are taken from the open folder before it is removed; they move into the
    // record.
    if (readMetaFd(object.fd(), meta)) record.attributes = meta.attributes & kSettableAttributes;
    if (entryRemoved) entryRemoved(host);
    if (rmdir(host.c_str()) != 0) return errorOfHostCall(errno);
  }
  noteEntry(host, false);
  // The folder is already gone here, so a failed link puts a plain folder back under the name.
  if (symlink(hostOfTarget(target).c_str(), host.c_str()) != 0) {
    const DWORD rc = errorOfHostCall(errno);
    if (mkdir(host.c_str(), 0777) == 0) noteEntry(host, true);
    return rc;
  }
  noteEntry(host, true);
  struct stat st;
  // The record is named by the new link's inode, which exists only after symlink. Without its
  // record the link would not count as a junction, so a failed write swaps it for a folder. The
  // name was already noted as present and is withdrawn only if that folder cannot be made.
  if (lstat(host.c_str(), &st) != 0 || !writeJunction(st, record)) {
    const DWORD rc = errorOfHostCall(errno);
    unlink(host.c_str());
    if (mkdir(host.c_str(), 0777) != 0) noteEntry(host, false);
    return rc;
  }
  // O_PATH with O_NOFOLLOW opens the link itself instead of its target. The previous descriptor
  // still refers to the removed entry.
  object.reopen(open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), true);
  return NO_ERROR;
}

DWORD getReparsePoint(FileObject& object, unsigned char* out, DWORD outSize, DWORD& returned) {
  struct stat st;
  JunctionRecord record;
  if (!object.link() || fstat(object.fd(), &st) != 0 || !readJunction(st, record)) return ERROR_NOT_A_REPARSE_POINT;
  if (out == nullptr || outSize < kHeaderSize) return ERROR_INSUFFICIENT_BUFFER;
  // A short buffer still gets what fits: 24 bytes of a 48-byte record are copied, returned is 24
  // and the answer is ERROR_MORE_DATA.
  const std::size_t n = std::min<std::size_t>(outSize, record.data.size());
  std::memcpy(out, record.data.data(), n);
  returned = static_cast<DWORD>(n);
  return n < record.data.size() ? ERROR_MORE_DATA : NO_ERROR;
}

DWORD deleteReparsePoint(FileObject& object, DWORD access, const unsigned char* in, DWORD inSize) {
  if (!(access & (FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES))) return ERROR_ACCESS_DENIED;
  // The input is a header alone: its data length must be 0, and its tag must equal the stored one.
  // Reading that stored tag is in range because readJunction refuses data shorter than a header.
  if (in == nullptr || inSize < kHeaderSize || get16(in + 4) != 0) return ERROR_INVALID_REPARSE_DATA;
  struct stat st;
  JunctionRecord record;
  if (!object.link() || fstat(object.fd(), &st) != 0 || !readJunction(st, record)) return ERROR_NOT_A_REPARSE_POINT;
  if (get32(in) != get32(record.data.data())) return ERROR_REPARSE_TAG_MISMATCH;
  // The link becomes the empty folder it was made on.
  const std::string& host = object.host();
  const std::string parent = host.substr(0, host.rfind('/'));
  forgetJunction(host);
  if (unlink(host.c_str()) != 0) return errorOfHostCall(errno);
  noteEntry(host, false);
  if (mkdir(host.c_str(), 0777) != 0) return errorOfHostCall(errno);
  noteEntry(host, true);
  if (assignDescriptor != nullptr) assignDescriptor(host, parent.empty() ? "/" : parent, true, nullptr);
  if (record.attributes != 0) {
    EntryMeta meta;
    meta.stored = true;
    meta.attributes = record.attributes;
    writeMeta(host, meta);
  }
  object.reopen(open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), false);
  return NO_ERROR;
}

} // namespace

// Only the record's existence is tested; its content is not read.
bool isJunction(const struct stat& linkStat) {
  if (!S_ISLNK(linkStat.st_mode)) return false;
  struct stat st;
  return stat(recordPath(linkStat).c_str(), &st) == 0;
}

bool isJunctionPath(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && isJunction(st);
}

bool readJunction(const struct stat& linkStat, JunctionRecord& record) {
  if (!S_ISLNK(linkStat.st_mode)) return false;
  int fd = open(recordPath(linkStat).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Sized for the 4 attribute bytes plus the largest buffer setReparsePoint accepts. The record
  // argument is left untouched on failure, which junctionAttributes uses to fall back to no stored
  // attributes.
  unsigned char buffer[4 + kLargestBuffer];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < static_cast<ssize_t>(4 + kHeaderSize)) return false;
  record.attributes = get32(buffer);
  record.data.assign(buffer + 4, buffer + n);
  return true;
}

// The file holds the attributes as 4 little-endian bytes, then the reparse buffer unchanged. An
// existing folder makes mkdir fail harmlessly, and the process id keeps processes from sharing a
// temporary file.
bool writeJunction(const struct stat& linkStat, const JunctionRecord& record) {
  mkdir(recordFolder().c_str(), 0777);
  const std::string path = recordPath(linkStat);
  const std::string temporary = path + ".new-" + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::vector<unsigned char> bytes;
  bytes.reserve(4 + record.data.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(record.attributes >> (8 * i)));
  bytes.insert(bytes.end(), record.data.begin(), record.data.end());
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  // Renamed into place, so that a reader in another process never sees half a record.
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The inode can be looked up only while the link exists. A record left behind could later make an
// unrelated link that reuses the inode look like a junction.
void forgetJunction(const std::string& host) {
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(recordPath(st).c_str());
}

DWORD junctionAttributes(const std::string& host) {
  struct stat st;
  JunctionRecord record;
  if (lstat(host.c_str(), &st) == 0) readJunction(st, record);
  return (record.attributes & kSettableAttributes) | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
}

std::string junctionTarget(const std::string& host) {
  char buffer[4096];
  // readlink adds no terminator, so the string is built from the returned count.
  ssize_t n = readlink(host.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace winsim::files

using namespace winsim;
using namespace winsim::files;

extern "C" BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                       LPDWORD returned, LPOVERLAPPED) {
  if (returned != nullptr) *returned = 0;
  auto object = lookupHandleAs<FileObject>(device);
  // A live handle to some other kind of object gives ERROR_INVALID_FUNCTION, a handle that is not
  // known gives ERROR_INVALID_HANDLE.
  if (!object) return succeed(lookupHandle(device) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
  const DWORD access = handleAccess(device);
  DWORD done = 0;
  DWORD rc;
  switch (code) {
    case FSCTL_SET_REPARSE_POINT:
      rc = setReparsePoint(*object, access, static_cast<const unsigned char*>(in), inSize);
      break;
    case FSCTL_GET_REPARSE_POINT:
      rc = getReparsePoint(*object, static_cast<unsigned char*>(out), outSize, done);
      break;
    case FSCTL_DELETE_REPARSE_POINT:
      rc = deleteReparsePoint(*object, access, static_cast<const unsigned char*>(in), inSize);
      break;
    default:
      rc = ERROR_INVALID_FUNCTION;
  }
  // Written on failure as well, so that a caller given ERROR_MORE_DATA learns how much was copied.
  if (returned != nullptr) *returned = done;
  return succeed(rc);
}

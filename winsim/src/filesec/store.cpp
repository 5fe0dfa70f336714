// The descriptor store: the attribute first, the fallback file for what the attribute cannot hold.
#include "filesec/store.h"

#include "core/kernel.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace winsim::filesec {

namespace {

// The attribute of an entry whose descriptor lives in the fallback file: the magic, the device
// and the inode the file is named by. A self-relative descriptor starts with revision 1, so the
// two never meet.
constexpr char kMagic[4] = {'W', 'S', 'D', 'X'};
constexpr std::size_t kMarkerSize = 4 + 8 + 8;

DWORD win32OfErrno(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ERROR_GEN_FAILURE;
  }
}

void putU64(BYTE* at, unsigned long long v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

unsigned long long getU64(const BYTE* at) {
  unsigned long long v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

std::string largeFolder() {
  return machineRoot() + "/filesec";
}

std::string largeFile(unsigned long long device, unsigned long long inode) {
  char name[64];
  std::snprintf(name, sizeof name, "/%llx-%llx.sd", device, inode);
  return largeFolder() + name;
}

bool readWholeFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool isMarker(const BYTE* value, std::size_t size) {
  return size == kMarkerSize && std::memcmp(value, kMagic, 4) == 0;
}

DWORD writeLarge(const std::string& hostPath, const Bytes& descriptor) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0) return win32OfErrno(errno);
  const std::string target = largeFile(st.st_dev, st.st_ino);
  // Written beside its place and renamed over it, so that a reader in another process sees the
  // old descriptor or the new one, never a part.
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      target + "." + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      mkdir(largeFolder().c_str(), 0777);
      out.open(temporary, std::ios::binary | std::ios::trunc);
      if (!out) return ERROR_ACCESS_DENIED;
    }
    out.write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
    if (!out.flush()) {
      unlink(temporary.c_str());
      return ERROR_DISK_FULL;
    }
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const DWORD code = win32OfErrno(errno);
    unlink(temporary.c_str());
    return code;
  }
  BYTE marker[kMarkerSize];
  std::memcpy(marker, kMagic, 4);
  putU64(marker + 4, st.st_dev);
  putU64(marker + 12, st.st_ino);
  if (setxattr(hostPath.c_str(), kAttributeName, marker, sizeof marker, 0) != 0) {
    const DWORD code = win32OfErrno(errno);
    unlink(target.c_str());
    return code;
  }
  return 0;
}

} // namespace

namespace {

enum class Read { Stored, None, Retry };

Read readOnce(const std::string& hostPath, Bytes& descriptor) {
  // One read in the common case: a descriptor of a few hundred bytes fits this buffer.
  BYTE buffer[4096];
  ssize_t got = getxattr(hostPath.c_str(), kAttributeName, buffer, sizeof buffer);
  if (got < 0 && errno == ERANGE) {
    const ssize_t size = getxattr(hostPath.c_str(), kAttributeName, nullptr, 0);
    if (size < 0) return Read::None;
    descriptor.resize(static_cast<std::size_t>(size));
    got = getxattr(hostPath.c_str(), kAttributeName, descriptor.data(), descriptor.size());
    // Grown in between by another writer.
    if (got < 0) return errno == ERANGE ? Read::Retry : Read::None;
    descriptor.resize(static_cast<std::size_t>(got));
    if (!isMarker(descriptor.data(), descriptor.size())) return Read::Stored;
    std::memcpy(buffer, descriptor.data(), kMarkerSize);
  } else if (got < 0) {
    return Read::None;
  } else if (!isMarker(buffer, static_cast<std::size_t>(got))) {
    descriptor.assign(buffer, buffer + got);
    return Read::Stored;
  }
  // The marker names the inode the descriptor was stored for: the same file under any of its
  // names, and also a copy that carried the attribute along. A file gone between the two reads
  // was replaced by a small descriptor in the attribute.
  const std::string file = largeFile(getU64(buffer + 4), getU64(buffer + 12));
  return readWholeFile(file, descriptor) ? Read::Stored : Read::Retry;
}

} // namespace

bool readStored(const std::string& hostPath, Bytes& descriptor) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (readOnce(hostPath, descriptor)) {
      case Read::Stored:
        return true;
      case Read::None:
        return false;
      case Read::Retry:
        break;
    }
  }
  errno = ENODATA;
  return false;
}

DWORD writeStored(const std::string& hostPath, const Bytes& descriptor, bool mayHaveStored) {
  if (descriptor.size() <= kLargestInAttribute) {
    BYTE before[kMarkerSize + 1];
    const ssize_t had = mayHaveStored ? getxattr(hostPath.c_str(), kAttributeName, before, sizeof before) : -1;
    if (setxattr(hostPath.c_str(), kAttributeName, descriptor.data(), descriptor.size(), 0) == 0) {
      // A descriptor that was large before leaves no file behind (unless the marker was copied
      // from another entry, whose file it is).
      struct stat st {};
      if (had >= 0 && isMarker(before, static_cast<std::size_t>(had)) && stat(hostPath.c_str(), &st) == 0 &&
          getU64(before + 4) == static_cast<unsigned long long>(st.st_dev) &&
          getU64(before + 12) == static_cast<unsigned long long>(st.st_ino)) {
        unlink(largeFile(st.st_dev, st.st_ino).c_str());
      }
      return 0;
    }
    // Other attributes of the entry may take the room: the fallback takes the descriptor then.
    if (errno != ENOSPC && errno != E2BIG) return win32OfErrno(errno);
  }
  return writeLarge(hostPath, descriptor);
}

bool hasStored(const std::string& hostPath) {
  return getxattr(hostPath.c_str(), kAttributeName, nullptr, 0) >= 0;
}

void forgetStored(dev_t device, ino_t inode, nlink_t linkCount) {
  if (linkCount > 1) return;
  unlink(largeFile(device, inode).c_str());
}

std::string fallbackPathIfAny(dev_t device, ino_t inode) {
  const std::string file = largeFile(device, inode);
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? file : std::string();
}

} // namespace winsim::filesec

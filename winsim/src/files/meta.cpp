// Entry metadata in one user xattr, host facts through statx, and the assignment of short names.
#include "files/meta.h"

#include "core/text.h"
#include "files/fspath.h"
#include "files/names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <system_error>
#include <thread>

namespace winsim::files {
namespace {

// Packs an entry's attributes, creation time and short name into one small binary xattr and pairs
// it with what statx reports. A listing runs through namedListing: the names are read, a few
// threads gather metadata and facts, the entries are sorted, and assignShortNames then names those
// that lack a short name and writes the result back. Lookups by short name, and of one entry's
// missing short name, rest on that same listing. A stored short name counts only while the hash
// beside it matches the entry's present name, so a rename invalidates it without any write.
constexpr const char* kMetaName = "user.winsim.meta";
// Version byte, attributes, creation time, name hash and short name length make 18 bytes. At most
// 12 UTF-16 units follow, so the longest record is 18 + 24 = 42 bytes and fits the 64-byte buffers
// below.
constexpr std::size_t kFixed = 1 + 4 + 8 + 4 + 1;
constexpr std::uint64_t kEpochDifference = 116444736000000000ull; // 1601 to 1970 in 100 ns

// Least significant byte first whatever the host's own order: 0x1234 in two bytes is stored as 34
// 12.
void put(unsigned char* p, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// The offsets must stay in step with decode. The cap of 12 is the longest 8.3 name: 8 characters,
// a period and 3 more.
std::size_t encode(const EntryMeta& meta, unsigned char* buffer) {
  buffer[0] = 1;
  put(buffer + 1, meta.attributes, 4);
  put(buffer + 5, meta.creation, 8);
  put(buffer + 13, meta.nameHash, 4);
  std::size_t n = std::min<std::size_t>(meta.shortName.size(), 12);
  buffer[17] = static_cast<unsigned char>(n);
  for (std::size_t i = 0; i < n; ++i) put(buffer + kFixed + 2 * i, static_cast<std::uint16_t>(meta.shortName[i]), 2);
  return kFixed + 2 * n;
}

// Resets meta first, so after false the caller holds defaults with stored unset. Callers pass the
// xattr call's result unchecked: a failure's -1 is below kFixed and ends here, as does a record
// with another version byte.
bool decode(const unsigned char* buffer, ssize_t size, EntryMeta& meta) {
  meta = EntryMeta();
  if (size < static_cast<ssize_t>(kFixed) || buffer[0] != 1) return false;
  std::size_t n = buffer[17];
  // The length byte is itself stored data, so it is checked against the bytes really read before
  // the loop uses it: n = 8 needs 18 + 16 = 34 bytes.
  if (static_cast<std::size_t>(size) < kFixed + 2 * n) return false;
  meta.stored = true;
  meta.attributes = static_cast<DWORD>(get(buffer + 1, 4));
  meta.creation = get(buffer + 5, 8);
  meta.nameHash = static_cast<std::uint32_t>(get(buffer + 13, 4));
  for (std::size_t i = 0; i < n; ++i) meta.shortName.push_back(static_cast<wchar_t>(get(buffer + kFixed + 2 * i, 2)));
  return true;
}

void fill(const struct statx& sx, EntryFacts& facts) {
  facts.directory = S_ISDIR(sx.stx_mode);
  facts.size = facts.directory ? 0 : sx.stx_size;
  facts.lastAccess = fileTimeOf(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  facts.lastWrite = fileTimeOf(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  // Not every file system reports a birth time; the earlier of last write and last status change
  // then stands in.
  facts.creation = (sx.stx_mask & STATX_BTIME)
                       ? fileTimeOf(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                       : std::min(facts.lastWrite, fileTimeOf(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec));
  facts.inode = sx.stx_ino;
  facts.device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  facts.links = sx.stx_nlink;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME |
                                STATX_BTIME | STATX_INO | STATX_NLINK;

#ifndef __NR_getxattrat
#define __NR_getxattrat 464
#endif

// The kernel's getxattrat arguments.
struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

// An entry's metadata read relative to its open folder, so that a listing does not walk the
// whole host path once per entry; kernels without getxattrat take the full path.
bool readMetaAt(int folder, const std::string& folderHost, const std::string& name, EntryMeta& meta) {
  // Set once the kernel answers ENOSYS and shared by the listing threads. It guards no other data,
  // so relaxed order is enough; at worst several threads each try the call before they see it set.
  static std::atomic<bool> noGetxattrat{false};
  unsigned char buffer[64];
  ssize_t n = -1;
  if (!noGetxattrat.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(buffer), sizeof buffer, 0};
    n = syscall(__NR_getxattrat, folder, name.c_str(), AT_SYMLINK_NOFOLLOW, kMetaName, &args, sizeof args);
    if (n < 0 && errno == ENOSYS) noGetxattrat.store(true, std::memory_order_relaxed);
  }
  // The flag is tested again, not in an else, so that the very call that meets ENOSYS still gets
  // its answer by path. Other errors leave n at -1.
  if (noGetxattrat.load(std::memory_order_relaxed)) n = lgetxattr((folderHost + "/" + name).c_str(), kMetaName, buffer, sizeof buffer);
  return decode(buffer, n, meta);
}

} // namespace

bool readMeta(const std::string& host, EntryMeta& meta) {
  unsigned char buffer[64];
  ssize_t n = lgetxattr(host.c_str(), kMetaName, buffer, sizeof buffer);
  return decode(buffer, n, meta);
}

bool readMetaFd(int fd, EntryMeta& meta) {
  unsigned char buffer[64];
  ssize_t n = fgetxattr(fd, kMetaName, buffer, sizeof buffer);
  return decode(buffer, n, meta);
}

// Replaces the whole record, so meta must be complete: change a field in what readMeta returned,
// not in a fresh EntryMeta.
bool writeMeta(const std::string& host, const EntryMeta& meta) {
  unsigned char buffer[64];
  std::size_t n = encode(meta, buffer);
  return lsetxattr(host.c_str(), kMetaName, buffer, n, 0) == 0;
}

bool writeMetaFd(int fd, const EntryMeta& meta) {
  unsigned char buffer[64];
  std::size_t n = encode(meta, buffer);
  return fsetxattr(fd, kMetaName, buffer, n, 0) == 0;
}

DWORD defaultAttributes(bool directory) {
  return directory ? 0 : FILE_ATTRIBUTE_ARCHIVE;
}

// NORMAL appears only when nothing else is set: a file stored with 0 reads as NORMAL, one with no
// record as ARCHIVE, and a read-only folder as READONLY | DIRECTORY.
DWORD visibleAttributes(const EntryMeta& meta, bool directory) {
  DWORD a = (meta.stored ? meta.attributes : defaultAttributes(directory)) & kSettableAttributes;
  if (directory) return a | FILE_ATTRIBUTE_DIRECTORY;
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

// 32-bit FNV-1a over the upper-cased UTF-16 units, so a rename that changes only case keeps the
// short name. Zero becomes 1 because 0 is the value of a record without a name. Changing this
// function would make the stored short names stale.
std::uint32_t nameHash(const std::wstring& name) {
  std::uint32_t h = 2166136261u;
  for (wchar_t c : upperCase(name)) {
    h ^= static_cast<std::uint16_t>(c);
    h *= 16777619u;
  }
  return h == 0 ? 1 : h;
}

int statEntry(const std::string& host, EntryFacts& facts, bool follow) {
  struct statx sx;
  if (statx(AT_FDCWD, host.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) return errno;
  fill(sx, facts);
  // Reached only when follow is false, as statx otherwise describes the link's target.
  if (S_ISLNK(sx.stx_mode)) {
    facts.link = facts.directory = true;
    facts.size = 0;
  }
  return 0;
}

int statEntryFd(int fd, EntryFacts& facts) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) return errno;
  fill(sx, facts);
  return 0;
}

std::uint64_t fileTimeOf(std::int64_t seconds, std::uint32_t nanoseconds) {
  // The sum is signed until the cast, so times before 1970 work too: the epoch difference brings
  // them back above zero. One second and 250 ns give 10000000 + 2 ticks past 1970.
  return static_cast<std::uint64_t>(seconds * 10000000 + nanoseconds / 100) + kEpochDifference;
}

FILETIME toFileTime(std::uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

std::uint64_t fromFileTime(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

bool shortNameCurrent(const NamedEntry& entry) {
  return !entry.meta.shortName.empty() && entry.meta.nameHash == nameHash(entry.name);
}

// Takes the folder lock only when some entry needs a name. In a fresh folder holding "Program
// Files", "Program Files (x86)" and "ProgramData" in that order, they become PROGRA~1, PROGRA~2
// and PROGRA~3.
void assignShortNames(const std::string& folderHost, std::vector<NamedEntry>& entries) {
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!isShortNameValid(entries[i].name) && !shortNameCurrent(entries[i])) pending.push_back(i);
  }
  if (pending.empty()) return;
  int dirFd = open(folderHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Held until dirFd is closed at the end, so that the reread, the choice and the writes are one
  // step to other processes that take the lock.
  if (dirFd >= 0) flock(dirFd, LOCK_EX);
  // Another process may have named some meanwhile: their names count as taken.
  for (std::size_t i : pending) readMeta(folderHost + "/" + entries[i].hostName, entries[i].meta);
  std::set<std::wstring> used;
  for (const auto& e : entries) {
    // Real names that are already 8.3 block a candidate too. The set holds upper case throughout,
    // as candidates do, so a plain lookup suffices.
    if (isShortNameValid(e.name)) {
      used.insert(upperCase(e.name));
    } else if (shortNameCurrent(e)) {
      used.insert(e.meta.shortName);
    }
  }
  for (std::size_t i : pending) {
    NamedEntry& e = entries[i];
    if (shortNameCurrent(e)) continue;
    ShortNameBasis basis = shortNameBasis(e.name);
    std::wstring chosen;
    // 13 is the last k for which shortNameCandidate still ends in a digit. If all are taken, the
    // entry goes without a new name.
    for (int k = 1; k <= 13 && chosen.empty(); ++k) {
      std::wstring candidate = shortNameCandidate(basis, k, e.name);
      if (!used.count(candidate)) chosen = candidate;
    }
    if (chosen.empty()) continue;
    used.insert(chosen);
    const std::string host = folderHost + "/" + e.hostName;
    // Writing a record makes its attributes count from then on, so a first record must carry the
    // defaults; with 0 a file would turn from ARCHIVE to NORMAL just by getting a short name.
    if (!e.meta.stored) {
      EntryFacts facts;
      if (statEntry(host, facts) != 0) continue;
      e.meta.attributes = defaultAttributes(facts.directory);
      e.meta.stored = true;
    }
    e.meta.shortName = chosen;
    e.meta.nameHash = nameHash(e.name);
    writeMeta(host, e.meta);
  }
  if (dirFd >= 0) close(dirFd);
}

namespace {

// NTFS answers a listing from the folder's index; here each entry costs two calls (its metadata
// and its facts), so a large folder has them made by a few threads at once, each on its own
// slice of the entries. A thread that cannot be started leaves its slice to the caller.
void readInParallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& read) {
  constexpr std::size_t kPerThread = 256;
  constexpr std::size_t kMaxThreads = 4;
  const std::size_t wanted = std::min<std::size_t>(
      {kMaxThreads, std::max<std::size_t>(1, std::thread::hardware_concurrency()), count / kPerThread});
  // Below 512 entries count / 256 is at most 1 and the caller does all the work, an empty folder
  // included.
  if (wanted <= 1) {
    read(0, count);
    return;
  }
  // Rounded up so that the slices cover everything: 1000 entries for 3 threads give 334, 334 and
  // 332.
  const std::size_t slice = (count + wanted - 1) / wanted;
  std::vector<std::thread> helpers;
  std::size_t begin = slice; // the first slice is the caller's
  for (; begin < count; begin += slice) {
    const std::size_t end = std::min(count, begin + slice);
    try {
      helpers.emplace_back(read, begin, end);
    } catch (const std::system_error&) {
      // begin still marks the slice that found no thread; the loop after the caller's own slice
      // resumes from there.
      break;
    }
  }
  read(0, slice);
  for (; begin < count; begin += slice) read(begin, std::min(count, begin + slice));
  // The helpers use read and the locals it captures by reference, so they must end before this
  // returns.
  for (std::thread& t : helpers) t.join();
}

} // namespace

std::vector<NamedEntry> namedListing(const std::string& folderHost, bool withFacts) {
  std::vector<std::string> names;
  std::vector<NamedEntry> entries;
  if (!listHostFolder(folderHost, names)) return entries;
  const int folder = open(folderHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return entries;
  entries.resize(names.size());
  std::vector<std::wstring> keys(names.size()); // upper-cased names, for the order below
  // Each call touches only elements begin to end of vectors sized beforehand, so the threads need
  // no lock. Nothing in here may resize them.
  auto read = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      NamedEntry& e = entries[i];
      e.hostName = std::move(names[i]);
      e.name = utf8ToUtf16(e.hostName);
      keys[i] = upperCase(e.name);
      readMetaAt(folder, folderHost, e.hostName, e.meta);
      struct statx sx;
      if (withFacts && statx(folder, e.hostName.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) == 0) {
        fill(sx, e.facts);
        if (S_ISLNK(sx.stx_mode)) {
          e.facts.link = e.facts.directory = true;
          e.facts.size = 0;
        }
        // Stays false when statx fails, for example when the entry was deleted after its name was
        // read.
        e.hasFacts = true;
      }
    }
  };
  readInParallel(entries.size(), read);
  close(folder);
  // NTFS order, so that numbering follows the names as a listing shows them.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<NamedEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  // Must follow the sort, since lower numbers go to earlier entries.
  assignShortNames(folderHost, sorted);
  return sorted;
}

std::wstring shortNameOf(const std::string& folderHost, const std::string& hostName) {
  const std::wstring name = utf8ToUtf16(hostName);
  if (isShortNameValid(name)) return {};
  NamedEntry self{hostName, name, {}};
  readMeta(folderHost + "/" + hostName, self.meta);
  // The common case costs one xattr read; only a missing or stale name pays for listing the whole
  // folder, which assigns it.
  if (shortNameCurrent(self)) return self.meta.shortName;
  for (auto& e : namedListing(folderHost)) {
    if (e.hostName == hostName) return e.meta.shortName;
  }
  return {};
}

bool findByShortName(const std::string& folderHost, const std::wstring& shortName, std::string& hostName) {
  const std::wstring wanted = upperCase(shortName);
  for (auto& e : namedListing(folderHost)) {
    // An entry renamed to a valid 8.3 name may still carry the short name of its former long name;
    // the last test keeps that leftover from matching.
    if (!e.meta.shortName.empty() && e.meta.shortName == wanted && !isShortNameValid(e.name)) {
      hostName = e.hostName;
      return true;
    }
  }
  return false;
}

} // namespace winsim::files

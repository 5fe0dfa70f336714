// What the file system keeps beside each host entry: attributes, creation time, short name (internal to winsim).
#pragma once

#include <windows.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winsim::files {

// Kept in one user xattr per inode, so a listing reads it with one call per entry. Entries without
// it read as new ones: ARCHIVE for a file, nothing for a folder, the host's birth time.
struct EntryMeta {
  bool stored = false;
  DWORD attributes = 0;       // without FILE_ATTRIBUTE_DIRECTORY
  std::uint64_t creation = 0; // FILETIME ticks set through SetFileTime; 0 = the host's birth time
  std::uint32_t nameHash = 0; // the upper-cased long name the short name was made for
  std::wstring shortName;     // empty: none assigned yet (or the name needs none)
};

constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool readMeta(const std::string& host, EntryMeta& meta);
bool readMetaFd(int fd, EntryMeta& meta);
bool writeMeta(const std::string& host, const EntryMeta& meta);
bool writeMetaFd(int fd, const EntryMeta& meta);
// The attributes callers see: stored ones plus DIRECTORY, NORMAL for a file with none.
DWORD visibleAttributes(const EntryMeta& meta, bool directory);
DWORD defaultAttributes(bool directory);

std::uint32_t nameHash(const std::wstring& name);

// Host facts of an entry as the API reports them.
struct EntryFacts {
  bool directory = false;
  std::uint64_t size = 0;
  std::uint64_t creation = 0, lastAccess = 0, lastWrite = 0; // FILETIME ticks
  std::uint64_t inode = 0, device = 0;
  std::uint32_t links = 1;
  bool link = false; // a host link read without following it
};
// statx of a path (follows links unless follow is false: then a link reads as an empty folder,
// as a junction is); errno on failure.
int statEntry(const std::string& host, EntryFacts& facts, bool follow = true);
int statEntryFd(int fd, EntryFacts& facts);

std::uint64_t fileTimeOf(std::int64_t seconds, std::uint32_t nanoseconds);
FILETIME toFileTime(std::uint64_t ticks);
std::uint64_t fromFileTime(const FILETIME& ft);

// The short names of folder entries. Names are assigned on first sight, for every entry of the
// folder that needs one at once (so uniqueness is settled with one pass over the folder), and
// stored with the entry. Serialised between processes by a lock on the folder.
struct NamedEntry {
  std::string hostName; // as stored on the host
  std::wstring name;    // the same in UTF-16
  EntryMeta meta;       // read by the caller (readMeta)
  EntryFacts facts;     // the entry's own (links not followed), when the listing was asked for them
  bool hasFacts = false;
};
// entries is the folder's whole listing: those that need a short name and have none get one
// (meta.shortName filled and stored), in the order given.
void assignShortNames(const std::string& folderHost, std::vector<NamedEntry>& entries);
// Whether an entry's stored short name belongs to its current name.
bool shortNameCurrent(const NamedEntry& entry);
// The short name of one entry of a folder (assigning the folder's names when needed); empty when
// its name needs none.
std::wstring shortNameOf(const std::string& folderHost, const std::string& hostName);
// The folder's entries in NTFS order (upper-cased names), metadata read, short names assigned.
std::vector<NamedEntry> namedListing(const std::string& folderHost, bool withFacts = false);
// The entry of a folder whose short name is shortName.
bool findByShortName(const std::string& folderHost, const std::wstring& shortName, std::string& hostName);

} // namespace winsim::files

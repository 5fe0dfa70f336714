// The name-based calls: attributes, folders, delete, move, copy, hard links, current and full paths.
#include "core/text.h"
#include "files/fileobject.h"
#include "files/fspath.h"
#include "files/meta.h"
#include "files/names.h"
#include "files/reparse.h"
#include "files/security_hooks.h"
#include "files/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using namespace winsim;
using namespace winsim::files;

namespace {

// Resolves a path that must name an existing entry; false with the last error set otherwise.
bool resolveExisting(LPCWSTR path, HostPath& hp) {
  // Device names resolve without error but stand for no entry on disk, so they are answered as not
  // found. After a true result the caller can use hp.host as the path of something that exists.
  DWORD rc = resolvePath(path, hp);
  if (rc == NO_ERROR && hp.device) rc = ERROR_FILE_NOT_FOUND;
  if (rc == NO_ERROR && !hp.exists) rc = ERROR_FILE_NOT_FOUND;
  return succeed(rc);
}

// What the access checks take a resolved entry for: a junction is what its target is (a folder
// while the target exists), anything else what the resolution found.
bool checkedAsDirectory(const HostPath& hp) {
  // stat follows the link, so a junction whose target is gone fails here and is checked as a file.
  if (!hp.junction) return hp.directory;
  struct stat st;
  return stat(hp.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An entry without a stored record still gets an answer: the result of readMeta is ignored, and
// visibleAttributes works from meta and the kind of entry.
DWORD attributesOf(const std::string& host, bool directory) {
  EntryMeta meta;
  readMeta(host, meta);
  return visibleAttributes(meta, directory);
}

// A delete or the source of a rename: refused while some open does not share delete access.
DWORD deleteShareCheck(const std::string& host, bool directory) {
  // The descriptor is opened only to ask about the locks of other opens and takes none itself. An
  // entry that the host will not open counts as free of conflict, which leaves the error to the
  // unlink, rmdir or rename that follows.
  int fd = open(host.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return NO_ERROR;
  bool conflict = shareConflict(fd, DELETE);
  close(fd);
  return conflict ? ERROR_SHARING_VIOLATION : NO_ERROR;
}

// Copies the bytes of one host file into another. The created flag tells the caller whether the
// target was made here or overwritten, which decides whether it needs a security descriptor of its
// own.
DWORD copyContent(const std::string& from, const std::string& to, bool failIfExists, bool& created) {
  created = false;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errorOfHostCall(errno);
  if (shareConflict(in, FILE_READ_DATA)) {
    close(in);
    return ERROR_SHARING_VIOLATION;
  }
  // Trying the exclusive create first lets the host decide in one step whether the target is new,
  // even when another process makes the same name at that moment.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out >= 0) {
    created = true;
    noteEntry(to, true);
  } else if (errno == EEXIST && !failIfExists) {
    out = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out >= 0 && shareConflict(out, FILE_WRITE_DATA)) {
      close(out);
      close(in);
      return ERROR_SHARING_VIOLATION;
    }
  } else if (errno == EEXIST) {
    // The name was taken and overwriting is not allowed; errno is still the one left by the
    // exclusive create.
    close(in);
    return ERROR_FILE_EXISTS;
  }
  if (out < 0) {
    // The code is taken before close, which may change errno.
    DWORD rc = errorOfHostCall(errno);
    close(in);
    return rc;
  }
  char buffer[65536];
  DWORD rc = NO_ERROR;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errorOfHostCall(errno);
      break;
    }
    if (n == 0) break;
    // A write may take less than it was offered. With n = 65536 and a first write of 40000, the
    // next one starts at buffer + 40000 with 25536 bytes left.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        rc = errorOfHostCall(errno);
        break;
      }
      done += w;
    }
    // The break in the inner loop leaves only that loop; this one stops the reading after a failed
    // write.
    if (rc != NO_ERROR) break;
  }
  // The copy keeps the source's last-write time; its creation time is its own.
  struct stat st;
  // The times are set after the last write, because any later write would move the last-write time
  // to now again.
  if (rc == NO_ERROR && fstat(in, &st) == 0) {
    timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  close(in);
  close(out);
  return rc;
}

// Moves a file to another volume: copied with its attributes and times, then the source removed.
DWORD moveAcrossVolumes(const HostPath& src, const HostPath& dst, bool replace) {
  // The source is removed as the last step, so a failed copy or a refused descriptor leaves it in
  // place.
  if (dst.exists && !replace) return ERROR_ALREADY_EXISTS;
  bool created = false;
  DWORD rc = copyContent(src.host, dst.host, false, created);
  if (rc != NO_ERROR) return rc;
  EntryMeta meta;
  if (readMeta(src.host, meta)) {
    EntryFacts facts;
    // A creation time of 0 means that none was recorded. The host's own is then written down,
    // since the new file's would be the moment of the move.
    if (!meta.creation && statEntry(src.host, facts) == 0) meta.creation = facts.creation;
    // The short name stays behind, as another entry of the new folder may already use it.
    meta.shortName.clear();
    writeMeta(dst.host, meta);
  }
  // Only a file made by this move is given a descriptor; a replaced one is left with what it has.
  if (created && assignDescriptor != nullptr) {
    rc = assignDescriptor(dst.host, dst.parentHost, false, nullptr);
    if (rc != NO_ERROR) {
      // The half-made target is taken away again, and the caller sees the move fail with the
      // source untouched.
      unlink(dst.host.c_str());
      noteEntry(dst.host, false);
      return rc;
    }
  }
  // The hook runs before the unlink, while the path still leads to the entry. The other removals
  // here keep the same order.
  if (entryRemoved) entryRemoved(src.host);
  if (unlink(src.host.c_str()) == 0) noteEntry(src.host, false);
  return NO_ERROR;
}

} // namespace

extern "C" {

// This does not go through resolveExisting, because a device name such as NUL is answered with the
// archive attribute instead of an error.
DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  HostPath hp;
  DWORD rc = resolvePath(path, hp);
  if (rc == NO_ERROR && hp.device) return FILE_ATTRIBUTE_ARCHIVE;
  if (rc == NO_ERROR && !hp.exists) rc = ERROR_FILE_NOT_FOUND;
  // The check also takes the parent folder, and a drive root is answered without it.
  if (rc == NO_ERROR && checkReadAttributes != nullptr && !hp.driveRoot)
    rc = checkReadAttributes(hp.host, hp.parentHost, checkedAsDirectory(hp));
  if (!succeed(rc)) return INVALID_FILE_ATTRIBUTES;
  // A junction shows the attributes of the link, not those of the folder it leads to.
  if (hp.junction) return junctionAttributes(hp.host);
  return attributesOf(hp.host, hp.directory);
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  // Only the standard level is supported, and the buffer must be given.
  if (level != GetFileExInfoStandard || information == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  HostPath hp;
  if (!resolveExisting(path, hp)) return FALSE;
  if (checkReadAttributes != nullptr && !hp.driveRoot && !succeed(checkReadAttributes(hp.host, hp.parentHost, checkedAsDirectory(hp)))) {
    return FALSE;
  }
  EntryFacts facts;
  // A junction passes false as the last argument, in line with the attributes below, which are
  // also the link's own.
  if (int e = statEntry(hp.host, facts, !hp.junction)) return succeed(errorOfHostCall(e));
  EntryMeta meta;
  readMeta(hp.host, meta);
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  data->dwFileAttributes = hp.junction ? junctionAttributes(hp.host) : visibleAttributes(meta, facts.directory);
  // A recorded creation time wins over the host's; 0 means none was recorded.
  data->ftCreationTime = toFileTime(meta.creation ? meta.creation : facts.creation);
  data->ftLastAccessTime = toFileTime(facts.lastAccess);
  data->ftLastWriteTime = toFileTime(facts.lastWrite);
  // The 64-bit size is split in two: 5 GiB is 0x140000000, so the high part is 1 and the low part
  // 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(facts.size);
  return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  HostPath hp;
  if (!resolveExisting(path, hp)) return FALSE;
  if (checkWriteAttributes != nullptr && !succeed(checkWriteAttributes(hp.host, hp.parentHost, checkedAsDirectory(hp)))) return FALSE;
  if (hp.junction) {
    // The link's own attributes, kept with its reparse data (never the target's).
    struct stat st;
    JunctionRecord record;
    // The record is found through the result of lstat, so it is the link that must be examined;
    // stat would give the target's identity.
    if (lstat(hp.host.c_str(), &st) != 0 || !readJunction(st, record)) return succeed(errorOfHostCall(errno));
    record.attributes = attributes & kSettableAttributes;
    if (!writeJunction(st, record)) return succeed(errorOfHostCall(errno));
    return TRUE;
  }
  EntryMeta meta;
  // The record is read before it is changed, so that a creation time or short name already in it
  // survives. Bits outside kSettableAttributes are dropped without an error.
  readMeta(hp.host, meta);
  meta.stored = true;
  meta.attributes = attributes & kSettableAttributes;
  if (!writeMeta(hp.host, meta)) return succeed(errorOfHostCall(errno));
  return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  AccessCheckScope checks;
  HostPath hp;
  DWORD rc = resolvePath(path, hp);
  // resolvePath can refuse a name and still report that an entry stands there; the caller is then
  // told that it exists.
  if (rc == ERROR_INVALID_NAME && hp.exists) rc = ERROR_ALREADY_EXISTS;
  if (rc != NO_ERROR) return succeed(rc);
  if (hp.device) return succeed(ERROR_INVALID_NAME);
  if (hp.exists) return succeed(ERROR_ALREADY_EXISTS);
  if (checkCreateChild != nullptr && !succeed(checkCreateChild(hp.parentHost, true))) return FALSE;
  // If another process makes the folder after the resolution, mkdir fails with EEXIST, which
  // becomes the same ERROR_ALREADY_EXISTS as above.
  if (mkdir(hp.host.c_str(), 0777) != 0) return succeed(errorOfHostCall(errno));
  noteEntry(hp.host, true);
  if (assignDescriptor != nullptr) {
    rc = assignDescriptor(hp.host, hp.parentHost, true, security);
    if (rc != NO_ERROR) {
      // A folder that could not get its descriptor is not left behind.
      rmdir(hp.host.c_str());
      noteEntry(hp.host, false);
      return succeed(rc);
    }
  }
  return TRUE;
}

// The checks form a chain in which rc keeps the first failure, so their order decides which error
// the caller sees. Nothing is changed until all of them have passed.
BOOL WINAPI RemoveDirectoryW(LPCWSTR path) {
  HostPath hp;
  DWORD rc = resolvePath(path, hp);
  if (rc == NO_ERROR && (hp.device || !hp.exists)) rc = ERROR_FILE_NOT_FOUND;
  if (rc == NO_ERROR && !hp.directory) rc = ERROR_DIRECTORY;
  if (rc == NO_ERROR && hp.driveRoot) rc = ERROR_ACCESS_DENIED;
  if (rc == NO_ERROR && hp.junction) {
    // Only the link goes: its target and whatever the target holds stay.
    if (junctionAttributes(hp.host) & FILE_ATTRIBUTE_READONLY) rc = ERROR_ACCESS_DENIED;
    if (rc == NO_ERROR && checkDelete != nullptr) rc = checkDelete(hp.host, hp.parentHost, checkedAsDirectory(hp));
    if (rc != NO_ERROR) return succeed(rc);
    if (entryRemoved) entryRemoved(hp.host);
    // Both the hook and forgetJunction are given the path, so they run while the link is still
    // there. The link is not a folder to the host, hence unlink and not rmdir.
    forgetJunction(hp.host);
    if (unlink(hp.host.c_str()) != 0) return succeed(errorOfHostCall(errno));
    noteEntry(hp.host, false);
    return TRUE;
  }
  if (rc == NO_ERROR && (attributesOf(hp.host, true) & FILE_ATTRIBUTE_READONLY)) rc = ERROR_ACCESS_DENIED;
  if (rc == NO_ERROR && checkDelete != nullptr) rc = checkDelete(hp.host, hp.parentHost, checkedAsDirectory(hp));
  if (rc == NO_ERROR) rc = deleteShareCheck(hp.host, true);
  if (rc == NO_ERROR) {
    // The process keeps its current directory open without sharing its deletion.
    char cwd[4096];
    // This works because SetCurrentDirectoryW moves the host's directory too. It compares with the
    // current directory of this process only.
    if (getcwd(cwd, sizeof cwd) != nullptr && hp.host == cwd) rc = ERROR_SHARING_VIOLATION;
  }
  if (rc == NO_ERROR) {
    std::vector<std::string> names;
    // Emptiness is tested before entryRemoved is called, so a folder that still has entries is
    // never announced as removed.
    if (listHostFolder(hp.host, names) && !names.empty()) rc = ERROR_DIR_NOT_EMPTY;
  }
  if (rc != NO_ERROR) return succeed(rc);
  if (entryRemoved) entryRemoved(hp.host);
  if (rmdir(hp.host.c_str()) != 0) return succeed(errorOfHostCall(errno));
  noteEntry(hp.host, false);
  return TRUE;
}

// Folders are refused with access denied, as RemoveDirectoryW is the call for them. A read-only
// file is refused whatever rights the caller has.
BOOL WINAPI DeleteFileW(LPCWSTR path) {
  HostPath hp;
  DWORD rc = resolvePath(path, hp);
  if (rc == NO_ERROR && (hp.device || !hp.exists)) rc = ERROR_FILE_NOT_FOUND;
  if (rc == NO_ERROR && hp.directory) rc = ERROR_ACCESS_DENIED;
  if (rc == NO_ERROR && (attributesOf(hp.host, false) & FILE_ATTRIBUTE_READONLY)) rc = ERROR_ACCESS_DENIED;
  if (rc == NO_ERROR && checkDelete != nullptr) rc = checkDelete(hp.host, hp.parentHost, checkedAsDirectory(hp));
  if (rc == NO_ERROR) rc = deleteShareCheck(hp.host, false);
  if (rc != NO_ERROR) return succeed(rc);
  if (entryRemoved) entryRemoved(hp.host);
  if (unlink(hp.host.c_str()) != 0) return succeed(errorOfHostCall(errno));
  noteEntry(hp.host, false);
  return TRUE;
}

// Both names are resolved and the refusals settled first. Then one of four ways is taken: copy and
// delete between volumes, a change of case, dropping one of two links of the same file, or a plain
// rename.
BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  AccessCheckScope checks;
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return succeed(ERROR_INVALID_PARAMETER);
  HostPath src, dst;
  if (!resolveExisting(existing, src)) return FALSE;
  // A null new name has a meaning only together with the delayed move, which is refused above.
  if (newName == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  DWORD rc = resolvePath(newName, dst);
  if (rc == ERROR_INVALID_NAME && dst.exists) rc = ERROR_ALREADY_EXISTS;
  if (rc == NO_ERROR && dst.device) rc = ERROR_ACCESS_DENIED;
  if (rc != NO_ERROR) return succeed(rc);
  if (src.driveRoot) return succeed(ERROR_ACCESS_DENIED);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  // The same name in another case or by its short name.
  const bool sameEntry = dst.exists && dst.host == src.host;
  // A change of case is not a replacement: renaming report.txt to REPORT.TXT finds the file itself
  // as the target and must not need the replace flag.
  if (dst.exists && !sameEntry) {
    if (!replace) return succeed(ERROR_ALREADY_EXISTS);
    // Only a file replaces, and only a file is replaced.
    if (dst.directory || src.directory) return succeed(ERROR_ACCESS_DENIED);
    if (attributesOf(dst.host, false) & FILE_ATTRIBUTE_READONLY) return succeed(ERROR_ACCESS_DENIED);
  }
  // This is worked out now, because after the rename the old path no longer leads anywhere, and
  // entryRenamed still needs the answer.
  const bool movedAsDirectory = checkedAsDirectory(src);
  if (checkDelete != nullptr && !succeed(checkDelete(src.host, src.parentHost, movedAsDirectory))) return FALSE;
  // Opening a junction would follow it and ask about the opens of its target, so it is left out.
  if (!src.junction && !succeed(deleteShareCheck(src.host, src.directory))) return FALSE;
  if (dst.exists && !sameEntry) {
    if (checkDelete != nullptr && !succeed(checkDelete(dst.host, dst.parentHost, checkedAsDirectory(dst)))) return FALSE;
    if (!succeed(deleteShareCheck(dst.host, false))) return FALSE;
  }
  // The drive letters decide, even if the host could rename between the two folders. Folders are
  // never copied across, and files only with MOVEFILE_COPY_ALLOWED.
  if (src.drive != dst.drive) {
    if (src.directory || !(flags & MOVEFILE_COPY_ALLOWED)) return succeed(ERROR_NOT_SAME_DEVICE);
    if (checkCreateChild != nullptr && !dst.exists && !succeed(checkCreateChild(dst.parentHost, false))) return FALSE;
    return succeed(moveAcrossVolumes(src, dst, replace));
  }
  // Replacing a file adds no new name to the folder, so the right to create a child is asked for
  // only when the target does not exist.
  if (!sameEntry && !dst.exists && checkCreateChild != nullptr &&
      !succeed(checkCreateChild(dst.parentHost, src.directory))) {
    return FALSE;
  }
  if (sameEntry && dst.host == src.host) {
    // The same name: only a change of case remains, which dst.name no longer shows.
    std::wstring wanted = dst.full.substr(dst.full.rfind(L'\\') + 1);
    // The new name is parsed once more to get the spelling the caller gave. For report.txt moved
    // to REPORT.txt, dst.host ends in report.txt, while the last parsed component is REPORT.txt.
    ParsedPath parsed;
    if (parsePath(newName, parsed) == NO_ERROR && !parsed.components.empty()) {
      wanted = parsed.components.back();
    }
    const std::string target = dst.parentHost + "/" + utf16ToUtf8(wanted);
    // The spelling is identical, so there is nothing to do and the call succeeds.
    if (target == src.host) return TRUE;
    if (rename(src.host.c_str(), target.c_str()) != 0) return succeed(errorOfHostCall(errno));
    noteEntry(src.host, false);
    noteEntry(target, true);
    if (entryRenamed) entryRenamed(src.host, target, movedAsDirectory);
    return TRUE;
  }
  // A folder cannot move into its own subtree.
  if (src.directory && dst.host.compare(0, src.host.size() + 1, src.host + "/") == 0) {
    // The slash is part of the comparison: for the source a/b, the target a/b/c is refused while
    // a/bc is not.
    return succeed(ERROR_SHARING_VIOLATION);
  }
  // The replaced entry is announced before the rename, which overwrites it in the same step.
  if (dst.exists && entryRemoved) entryRemoved(dst.host);
  struct stat a, b;
  if (dst.exists && stat(src.host.c_str(), &a) == 0 && stat(dst.host.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
      a.st_dev == b.st_dev) {
    // Two links of one file: the host's rename would keep both names, where the replaced name goes.
    if (entryRemoved) entryRemoved(src.host);
    if (unlink(src.host.c_str()) != 0) return succeed(errorOfHostCall(errno));
    noteEntry(src.host, false);
    return TRUE;
  }
  if (rename(src.host.c_str(), dst.host.c_str()) != 0) {
    int e = errno;
    // One drive can still span two host file systems, for example through a mounted folder. The
    // host then refuses the rename and the copying way is taken under the same conditions.
    if (e == EXDEV) {
      if (src.directory || !(flags & MOVEFILE_COPY_ALLOWED)) return succeed(ERROR_NOT_SAME_DEVICE);
      return succeed(moveAcrossVolumes(src, dst, replace));
    }
    return succeed(errorOfHostCall(e));
  }
  noteEntry(src.host, false);
  noteEntry(dst.host, true);
  if (entryRenamed) entryRenamed(src.host, dst.host, movedAsDirectory);
  return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR existing, LPCWSTR newName) {
  // A move to another volume is allowed, but an existing target is never replaced.
  return MoveFileExW(existing, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists) {
  AccessCheckScope checks;
  HostPath src, dst;
  if (!resolveExisting(existing, src)) return FALSE;
  if (src.directory) return succeed(ERROR_ACCESS_DENIED);
  DWORD rc = resolvePath(newName, dst);
  if (rc != NO_ERROR) return succeed(rc);
  if (dst.device) return succeed(ERROR_ACCESS_DENIED);
  if (checkOpenAccess != nullptr) {
    DWORD granted = 0;
    if (!succeed(checkOpenAccess(src.host, false, GENERIC_READ, 0, granted))) return FALSE;
  }
  if (dst.exists) {
    if (failIfExists) return succeed(ERROR_FILE_EXISTS);
    if (dst.directory) return succeed(ERROR_ACCESS_DENIED);
    // A hidden target is refused as well as a read-only one, which is stricter than the
    // replacement in MoveFileExW.
    if (attributesOf(dst.host, false) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) {
      return succeed(ERROR_ACCESS_DENIED);
    }
    if (checkOpenAccess != nullptr) {
      DWORD granted = 0;
      if (!succeed(checkOpenAccess(dst.host, false, GENERIC_WRITE, 0, granted))) return FALSE;
    }
  } else if (checkCreateChild != nullptr && !succeed(checkCreateChild(dst.parentHost, false))) {
    return FALSE;
  }
  struct stat a, b;
  // Two names of one file must not reach copyContent: opening the target truncates it, and the
  // source would be empty before it is read.
  if (dst.exists && stat(src.host.c_str(), &a) == 0 && stat(dst.host.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
      a.st_dev == b.st_dev) {
    return succeed(ERROR_SHARING_VIOLATION);
  }
  bool created = false;
  // failIfExists is passed on although it was tested above, so that a target which appeared in the
  // meantime is not overwritten.
  rc = copyContent(src.host, dst.host, failIfExists != FALSE, created);
  if (rc != NO_ERROR) return succeed(rc);
  EntryMeta from;
  readMeta(src.host, from);
  EntryMeta to;
  if (!created) readMeta(dst.host, to); // a new file has none yet
  to.stored = true;
  // A source without a record counts as having the default attributes of a file. A read-only
  // source gives a copy that is read-only and archive.
  to.attributes = (from.stored ? from.attributes : defaultAttributes(false)) | FILE_ATTRIBUTE_ARCHIVE;
  // An overwritten file keeps the creation time recorded for it; 0 leaves a new one with the
  // host's.
  to.creation = created ? 0 : to.creation;
  writeMeta(dst.host, to);
  if (created && assignDescriptor != nullptr) {
    rc = assignDescriptor(dst.host, dst.parentHost, false, nullptr);
    if (rc != NO_ERROR) {
      unlink(dst.host.c_str());
      noteEntry(dst.host, false);
      return succeed(rc);
    }
  }
  return TRUE;
}

// The security attributes are ignored and no descriptor is assigned, since the new name leads to
// the same host file.
BOOL WINAPI CreateHardLinkW(LPCWSTR fileName, LPCWSTR existing, LPSECURITY_ATTRIBUTES) {
  HostPath src, dst;
  if (!resolveExisting(existing, src)) return FALSE;
  if (src.directory) return succeed(ERROR_ACCESS_DENIED);
  DWORD rc = resolvePath(fileName, dst);
  if (rc != NO_ERROR) return succeed(rc);
  if (dst.device) return succeed(ERROR_ACCESS_DENIED);
  if (dst.exists) return succeed(ERROR_ALREADY_EXISTS);
  if (src.drive != dst.drive) return succeed(ERROR_NOT_SAME_DEVICE);
  if (checkCreateChild != nullptr && !succeed(checkCreateChild(dst.parentHost, false))) return FALSE;
  if (link(src.host.c_str(), dst.host.c_str()) != 0) return succeed(errorOfHostCall(errno));
  noteEntry(dst.host, true);
  return TRUE;
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  // For C:\Temp, 7 characters long, a size of 7 answers 8 and a size of 8 answers 7. A result
  // below the given size therefore means success.
  const std::wstring text = currentDirectory();
  // Too small a buffer: the size needed, terminator included, and nothing written.
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
  if (path == nullptr) return succeed(ERROR_INVALID_PARAMETER);
  HostPath hp;
  DWORD rc = resolvePath(path, hp);
  if (rc == NO_ERROR && (hp.device || !hp.exists)) rc = ERROR_FILE_NOT_FOUND;
  if (rc == NO_ERROR && !hp.directory) rc = ERROR_DIRECTORY;
  if (rc == NO_ERROR && checkOpenAccess != nullptr) {
    DWORD granted = 0;
    rc = checkOpenAccess(hp.host, true, FILE_TRAVERSE | SYNCHRONIZE, 0, granted);
  }
  if (rc != NO_ERROR) return succeed(rc);
  // The host's own directory follows, so that relative host paths agree with it.
  if (chdir(hp.host.c_str()) != 0) return succeed(errorOfHostCall(errno));
  // The recorded directory changes only after chdir has succeeded, so a failure leaves both where
  // they were.
  setCurrentDirectory(hp.full);
  return TRUE;
}

// Only text is worked on here: the named file need not exist, and no access is checked.
DWORD WINAPI GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (fileName == nullptr || *fileName == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::wstring text;
  const std::wstring_view given(fileName);
  if (given.size() >= 4 && given.substr(0, 4) == L"\\\\?\\") {
    text = std::wstring(given); // taken literally
  } else {
    ParsedPath parsed;
    DWORD rc = parsePath(given, parsed);
    if (rc == ERROR_BAD_NETPATH) {
      // A UNC name is normalised below its share and kept.
      std::wstring unc(given);
      for (auto& c : unc) {
        if (c == L'/') c = L'\\';
      }
      text = unc;
    } else if (rc != NO_ERROR && rc != ERROR_INVALID_NAME) {
      SetLastError(rc);
      return 0;
    } else {
      // An invalid name is let through on purpose of the branch above, since a path can be put
      // together whether or not such an entry could exist.
      text = joinParsed(parsed);
      // joinParsed works from the components, so a closing backslash given by the caller is added
      // back; a bare root and a device name get none here.
      if (parsed.trailingSeparator && !parsed.components.empty() && !parsed.device) text.push_back(L'\\');
    }
  }
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
  buffer[text.size()] = 0;
  if (filePart != nullptr) {
    std::size_t slash = text.rfind(L'\\');
    *filePart = (slash == std::wstring::npos || slash + 1 == text.size()) ? nullptr : buffer + slash + 1;
  }
  return static_cast<DWORD>(text.size());
}
}

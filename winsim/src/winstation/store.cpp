// The machine's window stations and desktops and their stored descriptors. Each descriptor is a
// file of self-relative bytes under <machine>/winstations; a write replaces the file by a rename,
// so a reader in another process sees the old or the new descriptor, never a mix, and a lock
// file orders the read-modify-write of two processes.
#include "winstation/userobject.h"

#include "accounts/sid.h"
#include "security/sdformat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace winsim::winstation {

namespace {

// These tables are the complete set of objects. findStation and findDesktop return pointers into
// them and UserObject keeps a reference, so the entries must stay in place for the life of the
// process.
const NamedObject stations[] = {
    {Kind::Station, L"WinSta0", L"", "WinSta0.sd"},
};
const NamedObject desktops[] = {
    {Kind::Desktop, L"Default", L"WinSta0", "WinSta0.Default.sd"},
};

// Only a to z are folded, independent of locale: "winsta0" matches "WinSta0", while letters
// outside ASCII must match exactly.
wchar_t fold(wchar_t c) {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string storeDir() {
  return machineRoot() + "/winstations";
}

void appendAllowAce(std::vector<BYTE>& acl, DWORD mask, const SidBytes& sid) {
  // The size covers the header, the mask and the SID that follows them. A SID with one
  // subauthority takes 12 bytes, so its entry is 4 + 4 + 12 = 20 bytes.
  const WORD size = static_cast<WORD>(sizeof(ACE_HEADER) + sizeof(DWORD) + sid.size());
  const std::size_t at = acl.size();
  acl.resize(at + size);
  ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, size};
  std::memcpy(acl.data() + at, &header, sizeof header);
  std::memcpy(acl.data() + at + sizeof header, &mask, sizeof mask);
  std::memcpy(acl.data() + at + sizeof header + sizeof mask, sid.data(), sid.size());
}

// What a fresh machine's interactive window station and its desktop allow: full access to
// SYSTEM, the administrators and the interactive logon.
std::vector<BYTE> defaultDescriptor(Kind kind) {
  const DWORD all =
      kind == Kind::Station ? (STANDARD_RIGHTS_REQUIRED | WINSTA_ALL_ACCESS) : (STANDARD_RIGHTS_REQUIRED | 0x01FF);
  const SidBytes system = makeSid(5, {SECURITY_LOCAL_SYSTEM_RID});
  const SidBytes administrators = makeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
  const SidBytes interactive = makeSid(5, {SECURITY_INTERACTIVE_RID});
  // Room for the ACL header is reserved first so that the entries land right behind it.
  std::vector<BYTE> acl(sizeof(ACL));
  appendAllowAce(acl, all, system);
  appendAllowAce(acl, all, administrators);
  appendAllowAce(acl, all, interactive);
  // The header is written last because the total size is known only now: 8 + 20 + 24 + 20 = 72
  // bytes, the administrators' SID having two subauthorities. The count of 3 must match the number
  // of appendAllowAce calls above.
  ACL header{ACL_REVISION, 0, static_cast<WORD>(acl.size()), 3, 0};
  std::memcpy(acl.data(), &header, sizeof header);

  security::Descriptor d;
  d.owner = system;
  d.group = system;
  d.setDacl(acl);
  return security::buildSelfRelative(d);
}

// Returns false only when the file cannot be opened, which readDescriptor takes as the sign of a
// first use. The output is left untouched in that case.
bool readFile(const std::string& path, std::vector<BYTE>& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  BYTE buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return true;
}

// Writes a temporary file of this thread; its path, or empty on failure.
std::string writeTemporary(const std::string& path, const std::vector<BYTE>& bytes) {
  // Process and thread id in the name keep concurrent writers off each other's file. It sits
  // beside the target because rename and link work only within one file system.
  const std::string temporary =
      path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(static_cast<long>(syscall(SYS_gettid)));
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::string();
  std::size_t done = 0;
  // A write may take fewer bytes than offered, so the loop continues from where it stopped: of 100
  // bytes, a first write of 60 leaves 40 for the next round.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // An incomplete file is removed here, so callers never rename or link a partial descriptor into
  // place.
  if (done != bytes.size()) {
    unlink(temporary.c_str());
    return std::string();
  }
  return temporary;
}

// Replaces the file whole: a reader sees the old bytes or the new ones.
DWORD replaceFile(const std::string& path, const std::vector<BYTE>& bytes) {
  const std::string temporary = writeTemporary(path, bytes);
  if (temporary.empty()) return ERROR_WRITE_FAULT;
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return ERROR_WRITE_FAULT;
  }
  return NO_ERROR;
}

// Stores the bytes only when the file does not exist yet (a link fails on an existing name), so a
// first use can never overwrite a descriptor another process has just set.
DWORD createFileOnce(const std::string& path, const std::vector<BYTE>& bytes) {
  const std::string temporary = writeTemporary(path, bytes);
  if (temporary.empty()) return ERROR_WRITE_FAULT;
  // An existing name counts as success, because the descriptor another process stored first is the
  // one to keep. errno is examined before unlink, which could change it.
  const bool linked = link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST;
  // The temporary name goes in either case; after a successful link the data lives on under the
  // final name.
  unlink(temporary.c_str());
  return linked ? NO_ERROR : ERROR_WRITE_FAULT;
}

} // namespace

const NamedObject* findStation(const std::wstring& name) {
  for (const auto& s : stations) {
    if (sameName(s.name, name)) return &s;
  }
  return nullptr;
}

// Both the station and the desktop name must match, so "Default" is found only together with
// "WinSta0".
const NamedObject* findDesktop(const std::wstring& station, const std::wstring& name) {
  for (const auto& d : desktops) {
    if (sameName(d.station, station) && sameName(d.name, name)) return &d;
  }
  return nullptr;
}

// openAccess hands this table to the access check, which needs it to turn generic rights into the
// specific rights of the kind. The tables are static, so the returned reference stays valid.
const GENERIC_MAPPING& mappingOf(Kind kind) {
  static const GENERIC_MAPPING station = {
      STANDARD_RIGHTS_READ | WINSTA_ENUMDESKTOPS | WINSTA_ENUMERATE | WINSTA_READATTRIBUTES | WINSTA_READSCREEN,
      STANDARD_RIGHTS_WRITE | WINSTA_ACCESSCLIPBOARD | WINSTA_CREATEDESKTOP | WINSTA_WRITEATTRIBUTES,
      STANDARD_RIGHTS_EXECUTE | WINSTA_ACCESSGLOBALATOMS | WINSTA_EXITWINDOWS,
      STANDARD_RIGHTS_REQUIRED | WINSTA_ALL_ACCESS};
  static const GENERIC_MAPPING desktop = {
      STANDARD_RIGHTS_READ | DESKTOP_ENUMERATE | DESKTOP_READOBJECTS,
      STANDARD_RIGHTS_WRITE | DESKTOP_CREATEMENU | DESKTOP_CREATEWINDOW | DESKTOP_HOOKCONTROL |
          DESKTOP_JOURNALPLAYBACK | DESKTOP_JOURNALRECORD | DESKTOP_WRITEOBJECTS,
      STANDARD_RIGHTS_EXECUTE | DESKTOP_SWITCHDESKTOP,
      STANDARD_RIGHTS_REQUIRED | DESKTOP_CREATEMENU | DESKTOP_CREATEWINDOW | DESKTOP_ENUMERATE | DESKTOP_HOOKCONTROL |
          DESKTOP_JOURNALPLAYBACK | DESKTOP_JOURNALRECORD | DESKTOP_READOBJECTS | DESKTOP_SWITCHDESKTOP |
          DESKTOP_WRITEOBJECTS};
  return kind == Kind::Station ? station : desktop;
}

DWORD readDescriptor(const NamedObject& object, std::vector<BYTE>& bytes) {
  const std::string path = storeDir() + "/" + object.storeName;
  if (readFile(path, bytes)) return NO_ERROR;
  // First use on this machine: store the default, unless another process got there first.
  mkdir(storeDir().c_str(), 0700);
  DWORD status = createFileOnce(path, defaultDescriptor(object.kind));
  if (status != NO_ERROR) return status;
  // The file is read back instead of returning the default just built, since another process may
  // have stored a different descriptor first.
  return readFile(path, bytes) ? NO_ERROR : ERROR_READ_FAULT;
}

// Takes no lock itself. A caller that bases the new bytes on the old ones must hold StoreLock from
// the read through this write, as applySecurity does.
DWORD writeDescriptor(const NamedObject& object, const std::vector<BYTE>& bytes) {
  mkdir(storeDir().c_str(), 0700);
  return replaceFile(storeDir() + "/" + object.storeName, bytes);
}

namespace {

// Held around a read-modify-write of a descriptor, across processes.
class StoreLock {
public:
  StoreLock() {
    mkdir(storeDir().c_str(), 0700);
    // A separate file is locked because descriptor files are replaced by rename, and a lock on one
    // of them would stay with the replaced file. Each StoreLock opens the file anew, so flock also
    // orders two threads of one process.
    fd_ = open((storeDir() + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~StoreLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

private:
  int fd_ = -1;
};

// Number of coming querySecurity calls that are to fail, and the error they return; set through
// WinsimFailUserObjectSecurityReads.
std::atomic<DWORD> failingReads{0};
std::atomic<DWORD> failingReadError{ERROR_NOT_ENOUGH_MEMORY};

} // namespace

DWORD UserObject::querySecurity(DWORD info, std::vector<unsigned char>& selfRelative) {
  DWORD pending = failingReads.load();
  // Each call takes at most one failure. When another thread changes the counter first, the
  // exchange reloads pending and the loop tests it again, so the counter never drops below 0. With
  // a count of 2, two calls fail and the third proceeds.
  while (pending > 0 && !failingReads.compare_exchange_weak(pending, pending - 1)) {
  }
  // pending still holds the value from before the decrement, so above 0 means this call took a
  // failure. That happens ahead of the access checks.
  if (pending > 0) return failingReadError.load();

  const DWORD readParts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  // The test uses the rights granted when the handle was opened, so a later change of the DACL
  // does not affect this handle. Owner, group and DACL need READ_CONTROL; the SACL needs
  // ACCESS_SYSTEM_SECURITY.
  if ((info & readParts) != 0 && (granted_ & READ_CONTROL) == 0) return ERROR_ACCESS_DENIED;
  if ((info & SACL_SECURITY_INFORMATION) != 0 && (granted_ & ACCESS_SYSTEM_SECURITY) == 0) return ERROR_ACCESS_DENIED;

  std::vector<BYTE> stored;
  DWORD status = readDescriptor(object_, stored);
  if (status != NO_ERROR) return status;
  security::Descriptor parsed;
  status = security::parseSelfRelative(stored.data(), stored.size(), parsed);
  if (status != NO_ERROR) return status;
  // The output is assigned only here, so on any error the caller's vector is unchanged.
  selfRelative = security::buildSelfRelative(security::selectParts(parsed, info));
  return NO_ERROR;
}

DWORD UserObject::applySecurity(DWORD info, void* descriptor) {
  const DWORD daclParts =
      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
  // The two protection flags change how the DACL behaves, so they need WRITE_DAC even when no new
  // DACL is supplied. All rights are checked before anything is parsed or stored.
  if ((info & daclParts) != 0 && (granted_ & WRITE_DAC) == 0) return ERROR_ACCESS_DENIED;
  if ((info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) != 0 && (granted_ & WRITE_OWNER) == 0)
    return ERROR_ACCESS_DENIED;
  if ((info & SACL_SECURITY_INFORMATION) != 0 && (granted_ & ACCESS_SYSTEM_SECURITY) == 0) return ERROR_ACCESS_DENIED;

  security::Descriptor request;
  // The request is parsed before the lock is taken, so malformed input fails without holding up
  // other processes.
  DWORD status = security::parseDescriptor(descriptor, request);
  if (status != NO_ERROR) return status;

  // Must come before the read and last until the write returns. Otherwise, if one process sets the
  // owner while another sets the DACL, both could start from the same stored bytes and the later
  // write would drop the earlier change.
  StoreLock lock;
  std::vector<BYTE> stored;
  status = readDescriptor(object_, stored);
  if (status != NO_ERROR) return status;
  security::Descriptor merged;
  status = security::parseSelfRelative(stored.data(), stored.size(), merged);
  if (status != NO_ERROR) return status;
  status = security::mergeSet(merged, info, request);
  if (status != NO_ERROR) return status;
  return writeDescriptor(object_, security::buildSelfRelative(merged));
}

} // namespace winsim::winstation

extern "C" void WINAPI WinsimFailUserObjectSecurityReads(DWORD count, DWORD error) {
  // The error is stored before the count, so a read that picks up the new count also finds its
  // error. A new count replaces what was left of the old one, and 0 ends the failures.
  winsim::winstation::failingReadError.store(error);
  winsim::winstation::failingReads.store(count);
}

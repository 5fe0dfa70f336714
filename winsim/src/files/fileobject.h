// The kernel object of an open file or folder, and the share modes between opens (internal to winsim).
#pragma once

#include "io/ioobject.h"

#include <mutex>
#include <string>

namespace winsim::files {

// Share modes between every open of a file, in any process: each open holds shared OFD locks on
// reserved bytes far beyond any data, one byte per access kind it has and one per kind it does
// not share; a new open looks for a conflicting holder. Locks go with the descriptor, so a process
// that dies releases them.
constexpr DWORD kReadKinds = FILE_READ_DATA | FILE_EXECUTE;
constexpr DWORD kWriteKinds = FILE_WRITE_DATA | FILE_APPEND_DATA;
// NO_ERROR or ERROR_SHARING_VIOLATION; on success fd holds the open's locks.
DWORD claimShareAccess(int fd, DWORD access, DWORD share);
// Whether some open of the file behind fd refuses to share the kinds of access (an open with
// that access would fail).
bool shareConflict(int fd, DWORD access);

class FileObject : public IoObject {
public:
  FileObject(int fd, std::string host, bool directory, wchar_t drive, DWORD access, bool overlapped,
             bool deleteOnClose);
  ~FileObject() override;

  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override;
  BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override;
  BOOL flush() override;
  int cancel(OVERLAPPED*, DWORD) override { return 0; }
  void lastHandleClosed() override;

  DWORD querySecurity(DWORD info, std::vector<unsigned char>& selfRelative) override;
  DWORD applySecurity(DWORD info, void* descriptor) override;

  int fd() const { return fd_; }
  const std::string& host() const { return host_; }
  bool directory() const { return directory_; }
  // An open of a junction itself (FILE_FLAG_OPEN_REPARSE_POINT): fd is an O_PATH descriptor of the link.
  bool link() const { return link_; }
  // After a reparse point was set or deleted the entry is another host object: the open moves to it.
  void reopen(int fd, bool link);
  void markLink() { link_ = true; }
  wchar_t drive() const { return drive_; }

  // The file pointer, shared by the handles of this open.
  std::mutex& lock() { return lock_; }
  std::int64_t position = 0;

private:
  int fd_;
  std::string host_;
  bool directory_;
  wchar_t drive_;
  DWORD access_;
  bool deleteOnClose_;
  bool link_ = false;
  std::mutex lock_;
};

// The file object behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> fileObjectOf(HANDLE handle);

} // namespace winsim::files

// VFile: one Win32 file handle and the path it was opened with.
#pragma once

#include <windows.h>

#include <string>

class VFile {
public:
  VFile() = default;
  // Opens at once; a failure leaves no object.
  VFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  ~VFile();
  VFile(const VFile&) = delete;
  VFile& operator=(const VFile&) = delete;

  // CreateFileW; on success the handle held before is closed. A failure keeps the old handle.
  void open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  // Bytes read; 0 at the end of the file.
  DWORD read(void* buffer, DWORD count);
  // Pieces of 1024 bytes until the end of the file.
  void readAll(std::string& out);
  // Bytes written; with exact, fewer than count raises.
  DWORD write(const void* buffer, DWORD count, bool exact);
  void close();

  HANDLE handle() const { return m_handle; }
  const std::wstring& path() const { return m_path; }

  // MoveFileExW with the MOVEFILE flags given.
  static void moveEx(const std::wstring& from, const std::wstring& to, DWORD flags);

private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  std::wstring m_path;
};

// VFile.
#include "base/fs/vfile.h"

#include "base/runtime/format.h"
#include "base/runtime/raise.h"

namespace {

// Wraps a Win32 file handle so that failures become exceptions naming the path. Reads and writes
// use the handle and path that a successful open stored, and the destructor releases the handle.
// Error codes are saved before the message is built, since building it could change the last
// error.
SourceLocation at(const char* function, int line) {
  return SourceLocation(std::wstring(), function, line);
}

} // namespace

VFile::VFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  open(path, access, share, disposition, flags);
}

VFile::~VFile() {
  close();
}

void VFile::open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  const HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    raiseOsError((L"Open file '" + path + L"'").c_str(), code, at("VFile::open", __LINE__));
  }
  // The old handle is given up once the new one exists. Both are open for a moment, so reopening
  // the same file needs sharing modes that allow it.
  close();
  m_handle = handle;
  m_path = path;
}

DWORD VFile::read(void* buffer, DWORD count) {
  DWORD done = 0;
  if (!ReadFile(m_handle, buffer, count, &done, nullptr)) {
    const DWORD code = GetLastError();
    // The end-of-file code is not an error: the count stays 0, which is also what a plain read at
    // the end gives and what readAll stops on.
    if (code != ERROR_HANDLE_EOF)
      raiseOsError((L"Read from file '" + m_path + L"'").c_str(), code, at("VFile::read", __LINE__));
  }
  return done;
}

void VFile::readAll(std::string& out) {
  out.clear();
  char piece[1024];
  for (;;) {
    const DWORD done = read(piece, sizeof piece);
    if (done == 0) return;
    out.append(piece, done);
  }
}

DWORD VFile::write(const void* buffer, DWORD count, bool exact) {
  DWORD done = 0;
  if (!WriteFile(m_handle, buffer, count, &done, nullptr)) {
    const DWORD code = GetLastError();
    raiseOsError((L"Write to file '" + m_path + L"'").c_str(), code, at("VFile::write", __LINE__));
  }
  // A write can succeed with fewer bytes than asked. Without exact the caller has to compare the
  // result with count itself.
  if (exact && done < count) {
    throw vexception(format(L"Unable to write %d bytes into file '", static_cast<int>(count)) + m_path + L"'",
                     at("VFile::write", __LINE__));
  }
  return done;
}

void VFile::close() {
  if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  // Resetting the handle makes a second close, or the destructor after a close, do nothing.
  m_handle = INVALID_HANDLE_VALUE;
}

void VFile::moveEx(const std::wstring& from, const std::wstring& to, DWORD flags) {
  if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
    const DWORD code = GetLastError();
    raiseOsError((L"Move file '" + from + L"' to '" + to + L"'").c_str(), code, at("VFile::moveEx", __LINE__));
  }
}

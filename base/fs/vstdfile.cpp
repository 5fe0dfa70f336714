// VStdFile.
#include "base/fs/vstdfile.h"

#include <windows.h>

#include <stdio.h>

#include "base/runtime/vexception.h"

// Holds one C stream, closing the old one before opening the next, so a failed open leaves no
// stream at all.
void VStdFile::open(const std::wstring& path, const std::wstring& mode) {
  close();
  m_stream = _wfopen(path.c_str(), mode.c_str());
  if (m_stream == nullptr) {
    throw vexception(L"Failed to open file " + path, SourceLocation(std::wstring(), "VStdFile::open", __LINE__));
  }
}

void VStdFile::close() {
  if (m_stream != nullptr) std::fclose(m_stream);
  m_stream = nullptr;
}

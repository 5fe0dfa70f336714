// VStdFile: one runtime-library stream.
#pragma once

#include <cstdio>
#include <string>

class VStdFile {
public:
  VStdFile() = default;
  ~VStdFile() { close(); }
  VStdFile(const VStdFile&) = delete;
  VStdFile& operator=(const VStdFile&) = delete;

  // _wfopen after closing the stream held; raises "Failed to open file " + path.
  void open(const std::wstring& path, const std::wstring& mode);
  void close();
  std::FILE* stream() const { return m_stream; }

private:
  std::FILE* m_stream = nullptr;
};

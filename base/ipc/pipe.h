// The Con::Pipe family: named-pipe ends with one read/write contract (exact transfers, end of pipe).
#pragma once

#include <windows.h>

#include <string>

namespace Con {

// An OVERLAPPED whose manual-reset event (created signalled) belongs to the object.
class Overlapped {
public:
  Overlapped();
  // Duplicates the event handle (not inheritable) and copies the other fields.
  Overlapped(const Overlapped& other);
  ~Overlapped();
  Overlapped& operator=(const Overlapped&) = delete;

  void resert();
  OVERLAPPED* get() { return &m_overlapped; }
  HANDLE event() const { return m_overlapped.hEvent; }

private:
  OVERLAPPED m_overlapped;
};

class Pipe {
public:
  // Takes ownership of the handle (INVALID_HANDLE_VALUE or null: none).
  explicit Pipe(HANDLE handle);
  // Starts with no handle and, when the source holds one, an inheritable duplicate of it.
  Pipe(const Pipe& other);
  Pipe& operator=(const Pipe&) = delete;
  virtual ~Pipe();

  virtual DWORD read(void* buffer, DWORD size, bool exact);
  virtual DWORD write(const void* buffer, DWORD size, bool exact);
  virtual void close(bool noDisconnect);
  virtual Pipe* clone() const;

  // Reads to the end of the pipe, appending the bytes unchanged.
  void readAll(std::string& out);

  HANDLE handle() const { return m_handle; }
  bool holdsHandle() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  bool eof() const { return m_eof; }
  DWORD pending() const { return m_pending; }

protected:
  void plainClose();

  HANDLE m_handle;
  bool m_eof = false;
  DWORD m_pending = 0;
};

class ServerPipe : public Pipe {
public:
  using Pipe::Pipe;
  ~ServerPipe() override;

  static HANDLE create(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                       DWORD inBufferSize, DWORD defaultTimeout, SECURITY_ATTRIBUTES* security);
  void connect();
  void close(bool noDisconnect) override;
};

class ClientPipe : public Pipe {
public:
  using Pipe::Pipe;

  static HANDLE create(const wchar_t* name, DWORD access, DWORD readMode, int defaultTries);
};

class OverlappedPipe : public Pipe {
public:
  // If the event cannot be made, the handle is closed before the error leaves.
  explicit OverlappedPipe(HANDLE handle);
  OverlappedPipe(const OverlappedPipe& other);
  // An operation still pending is cancelled and waited out before the handle and event go.
  ~OverlappedPipe() override;

  DWORD read(void* buffer, DWORD size, bool exact) override;
  DWORD write(const void* buffer, DWORD size, bool exact) override;
  void close(bool noDisconnect) override;
  Pipe* clone() const override;

  DWORD beginRead(void* buffer, DWORD size, bool exact);
  DWORD beginWrite(const void* buffer, DWORD size, bool exact);
  // Finishes the pending operation; on the abort event or the time limit it is cancelled (its
  // buffer is no longer touched once this returns) and 0 is returned.
  DWORD complete(HANDLE abortEvent, DWORD timeoutMs, bool exact);
  DWORD internalComplete(bool exact);

  bool idle() const { return m_idle; }

protected:
  // Cancels a pending operation and waits until the system has let go of its buffer.
  void abandonPending();
  // Starts a read or a write: beginRead and beginWrite differ only in the call and the texts.
  DWORD begin(bool write, void* buffer, DWORD size, bool exact);
  void overlappedClose();

  Overlapped m_overlapped;
  bool m_idle = true;
};

class ServerOverlappedPipe : public OverlappedPipe {
public:
  using OverlappedPipe::OverlappedPipe;
  ~ServerOverlappedPipe() override;

  static HANDLE create(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                       DWORD inBufferSize, DWORD defaultTimeout, SECURITY_ATTRIBUTES* security);
  void connect();
  void close(bool noDisconnect) override;
};

class ClientOverlappedPipe : public OverlappedPipe {
public:
  using OverlappedPipe::OverlappedPipe;

  static HANDLE create(const wchar_t* name, DWORD access, DWORD readMode, int defaultTries);
};

} // namespace Con

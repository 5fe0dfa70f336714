// Volumes (one per drive), the process error mode, and the NT file queries that ntdll hands out.
#include "core/text.h"
#include "files/fileobject.h"
#include "files/fspath.h"
#include "files/meta.h"
#include "files/state.h"

#include <winternl.h>

#include <sys/stat.h>

#include <atomic>

using namespace winsim;
using namespace winsim::files;

namespace winsim::files {

// Answers questions about a drive, keeps the process error mode and turns NT statuses into Win32
// codes. GetVolumeInformationW reduces the root to a drive letter, finds the host folder behind it
// and reports fixed properties plus a serial, which volumeSerial hashes from that folder's path
// with 32-bit FNV-1a. NtQueryInformationFile starts from an open handle instead and returns NT
// statuses, which RtlNtStatusToDosError can translate through its table.
DWORD volumeSerial(wchar_t drive) {
  // Stable for a machine: made from the drive's host folder.
  const std::string host = driveHost(drive);
  std::uint32_t h = 2166136261u;
  for (unsigned char c : host) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

} // namespace winsim::files

namespace {

// Shared by all threads of the process, hence atomic; it holds whatever bits were last set,
// unfiltered.
std::atomic<UINT> errorMode{0};

constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// The status is unsigned because values such as 0xC0000008 do not fit a signed 32-bit number and
// would be rejected as narrowing in the braces below.
struct StatusMapping {
  std::uint32_t status;
  ULONG code;
};

constexpr StatusMapping kStatusMappings[] = {
    {0x00000000, ERROR_SUCCESS},           {0xC0000008, ERROR_INVALID_HANDLE},
    {0xC0000003, ERROR_INVALID_PARAMETER}, {0xC000000D, ERROR_INVALID_PARAMETER},
    {0xC0000004, ERROR_BAD_LENGTH},        {0xC0000022, ERROR_ACCESS_DENIED},
    {0xC0000034, ERROR_FILE_NOT_FOUND},    {0xC000003A, ERROR_PATH_NOT_FOUND},
    {0xC0000033, ERROR_INVALID_NAME},      {0xC0000035, ERROR_ALREADY_EXISTS},
    {0xC0000043, ERROR_SHARING_VIOLATION}, {0xC0000101, ERROR_DIR_NOT_EMPTY},
    {0xC0000103, ERROR_DIRECTORY},         {0xC00000BA, ERROR_ACCESS_DENIED},
    {0xC00000D4, ERROR_NOT_SAME_DEVICE},   {0xC0000011, ERROR_HANDLE_EOF},
    {0xC0000017, ERROR_NOT_ENOUGH_MEMORY}, {0xC0000002, ERROR_INVALID_FUNCTION},
    {0xC0000010, ERROR_INVALID_FUNCTION},  {0xC0000023, ERROR_INSUFFICIENT_BUFFER},
    {0x80000005, ERROR_MORE_DATA},         {0xC0000120, ERROR_OPERATION_ABORTED},
};

// The size counts the terminating zero: "NTFS" needs 5 characters, so 4 fails and writes nothing.
// A null buffer means the text is not wanted and succeeds whatever the size.
bool copyText(const std::wstring& text, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr) return true;
  if (size <= text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i];
  buffer[text.size()] = 0;
  return true;
}

} // namespace

extern "C" {

BOOL WINAPI GetVolumeInformationW(LPCWSTR root, LPWSTR nameBuffer, DWORD nameSize, LPDWORD serial, LPDWORD maxComponent,
                                  LPDWORD flags, LPWSTR fsNameBuffer, DWORD fsNameSize) {
  std::wstring text;
  if (root == nullptr) {
    text = currentDirectory().substr(0, 3);
  } else {
    text = root;
    if (text.compare(0, 4, L"\\\\?\\") == 0) text = text.substr(4);
  }
  for (auto& c : text) {
    if (c == L'/') c = L'\\';
  }
  // Only a root with its separator names a volume.
  if (text.size() < 3 || text[1] != L':' || text[2] != L'\\') {
    if (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\') return succeed(ERROR_BAD_NETPATH);
    return succeed(ERROR_INVALID_NAME);
  }
  if (text.size() > 3) return succeed(ERROR_DIR_NOT_ROOT);
  const std::string host = driveHost(text[0]);
  struct stat st;
  if (host.empty()) return succeed(ERROR_INVALID_NAME);
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return succeed(ERROR_PATH_NOT_FOUND);
  wchar_t drive = text[0];
  if (drive >= L'a' && drive <= L'z') drive = static_cast<wchar_t>(drive - L'a' + L'A');
  // Both texts come before the numeric outputs, so a buffer that is too small leaves serial,
  // maxComponent and flags unwritten.
  if (!copyText(L"", nameBuffer, nameSize) || !copyText(L"NTFS", fsNameBuffer, fsNameSize)) {
    return succeed(ERROR_BAD_LENGTH);
  }
  if (serial != nullptr) *serial = volumeSerial(drive);
  if (maxComponent != nullptr) *maxComponent = 255;
  if (flags != nullptr) {
    *flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS |
             FILE_FILE_COMPRESSION | FILE_VOLUME_QUOTAS | FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_REPARSE_POINTS |
             FILE_SUPPORTS_OBJECT_IDS | FILE_SUPPORTS_ENCRYPTION | FILE_NAMED_STREAMS | FILE_SUPPORTS_HARD_LINKS;
  }
  return TRUE;
}

UINT WINAPI SetErrorMode(UINT mode) {
  // One atomic step, so each caller gets the mode its own call replaced even when two threads set
  // it together.
  return errorMode.exchange(mode);
}

UINT WINAPI GetErrorMode(void) {
  return errorMode.load();
}

NTSTATUS NTAPI NtQueryInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                      FILE_INFORMATION_CLASS infoClass) {
  auto object = lookupHandleAs<FileObject>(file);
  if (!object) return kStatusInvalidHandle;
  if (infoClass != FileInternalInformation) return kStatusInvalidInfoClass;
  if (length < 8) return kStatusInfoLengthMismatch;
  EntryFacts facts;
  if (statEntryFd(object->fd(), facts) != 0) return kStatusInvalidHandle;
  auto* out = static_cast<unsigned char*>(information);
  // Written lowest byte first, which asks no alignment of the caller's buffer: inode 0x1234
  // becomes 34 12 and six zero bytes.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(facts.inode >> (8 * i));
  if (status != nullptr) {
    status->Status = 0;
    status->Information = 8;
  }
  return 0;
}

// The table is searched first; a status outside it may still carry a Win32 code in its low half,
// as 0xC0070005 gives 5.
ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status) {
  const auto value = static_cast<std::uint32_t>(status);
  for (const auto& m : kStatusMappings) {
    if (m.status == value) return m.code;
  }
  // Win32 codes carried as customer statuses read back as themselves.
  if ((value & 0xFFFF0000u) == 0xC0070000u || (value & 0xFFFF0000u) == 0x80070000u) return value & 0xFFFF;
  return ERROR_MR_MID_NOT_FOUND;
}
}

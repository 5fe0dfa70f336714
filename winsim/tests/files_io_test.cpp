// CreateFileW on files and folders: dispositions, access, share modes, attributes at open, I/O calls.
#include "files_fixture.h"

#include <winternl.h>

using namespace filestest;

namespace {

using FilesIo = FilesTest;

// Opens files and folders with CreateFileW and checks what each open allows, refuses, leaves on
// disk and reports through its handle. Tables cover the dispositions, the share modes and the
// status codes; the other tests walk one or a few handles through a fixed order of calls. Handles
// given to keep are closed by TearDown, so a test that closes one itself also clears open, or it
// would be closed twice. sizeOf answers 0xFFFFFFFF when the query fails, which the disposition
// table uses for "no such file". The file id and the status conversion are reached through entry
// points looked up in ntdll at run time.
DWORD sizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0xFFFFFFFF;
  return data.nFileSizeLow;
}

// Tries each of the five dispositions on a missing and on an existing file. Each case has a file
// of its own, d0 to d9, so none sees what another left.
TEST_F(FilesIo, Dispositions) {
  struct Case {
    DWORD disposition;
    bool existing;
    DWORD error;     // of the open; 0 for success
    DWORD lastError; // after a successful open
    DWORD size;      // of the file afterwards (existing content: 4 bytes)
  } cases[] = {
      {CREATE_NEW, false, 0, 0, 0},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, 0, 4},
      {CREATE_ALWAYS, false, 0, 0, 0},
      {CREATE_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, 0},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, 0xFFFFFFFF},
      {OPEN_EXISTING, true, 0, 0, 4},
      {OPEN_ALWAYS, false, 0, 0, 0},
      {OPEN_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, 4},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, 0xFFFFFFFF},
      {TRUNCATE_EXISTING, true, 0, 0, 0},
  };
  int i = 0;
  for (const auto& c : cases) {
    // The counter moves on here, which is why the messages below print i - 1.
    const std::wstring path = at(L"d" + number(i++));
    if (c.existing) write(path, "1234");
    // A value that none of the cases expects: a successful open has to set the last error itself,
    // to 0 or to ERROR_ALREADY_EXISTS, and not leave the old one standing.
    SetLastError(12345);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    EXPECT_EQ(c.error, error) << "case " << i - 1;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(c.lastError, GetLastError()) << "case " << i - 1;
      CloseHandle(h);
    }
    // Tells emptied from kept: for an existing file of 4 bytes, CREATE_ALWAYS and
    // TRUNCATE_EXISTING leave 0, while OPEN_ALWAYS and the refused CREATE_NEW leave 4.
    EXPECT_EQ(c.size, sizeOf(path)) << "case " << i - 1;
  }
  // Even a disposition that makes the file does not make its missing folder, and the error names
  // the path, not the file.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            errorOfHandle(CreateFileW(at(L"no\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)));
}

// One handle goes through the whole test. Reads, writes and seeks all move the same file pointer,
// so each expected number depends on the steps before it.
TEST_F(FilesIo, ReadWriteAndPointer) {
  HANDLE h = keep(CreateFileW(at(L"f").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
  EXPECT_EQ(11u, done);
  EXPECT_EQ(11u, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
  // From 11, after the write, back to 6. The read then asks for 32 bytes, gets the 5 that are
  // left, "world", and stops at 11 again.
  EXPECT_EQ(6u, SetFilePointer(h, 6, nullptr, FILE_BEGIN));
  char buffer[32] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(5u, done);
  EXPECT_EQ(std::string("world"), std::string(buffer, done));
  // At the end a synchronous read succeeds with nothing.
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(0u, done);
  // Counted from the end: 11 - 2 = 9.
  EXPECT_EQ(9u, SetFilePointer(h, -2, nullptr, FILE_END));
  // INVALID_SET_FILE_POINTER can also be the low half of a real position, so the last error
  // decides, and it is cleared first. The seek would land at 9 - 20 = -11 and is refused.
  SetLastError(0);
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -20, nullptr, FILE_CURRENT));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
  LARGE_INTEGER move, now;
  move.QuadPart = 5;
  ASSERT_TRUE(SetFilePointerEx(h, move, &now, FILE_BEGIN));
  EXPECT_EQ(5, now.QuadPart);
  // Cuts the file at the pointer, which is at 5, leaving "hello".
  ASSERT_TRUE(SetEndOfFile(h));
  // Starts at a value other than 0 to show that the call writes the high half.
  DWORD high = 7;
  EXPECT_EQ(5u, GetFileSize(h, &high));
  EXPECT_EQ(0u, high);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(5, size.QuadPart);
  // Past the end, a write fills the gap with zeros.
  move.QuadPart = 8;
  // Moving past the end does not change the size. The write at 8 does: bytes 5 to 7 become zeros
  // and the file is 9 bytes long.
  ASSERT_TRUE(SetFilePointerEx(h, move, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(h, "!", 1, &done, nullptr));
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  // The handle was closed here because it shares nothing, so read could not open the file. It has
  // to leave the list as well, or TearDown would close it again.
  open.clear();
  // The length is given because the text holds zeros; without it the string would end after
  // "hello".
  EXPECT_EQ(std::string("hello\0\0\0!", 9), read(at(L"f")));
  EXPECT_EQ(static_cast<DWORD>(FILE_TYPE_DISK), [&] {
    HANDLE r = CreateFileW(at(L"f").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD type = GetFileType(r);
    CloseHandle(r);
    return type;
  }());
}

// Access belongs to the handle and not to the file. Both opens share reading and writing, so
// neither blocks the other and the two refusals come from the access alone.
TEST_F(FilesIo, AccessOfTheHandle) {
  write(at(L"f"), "abc");
  HANDLE r = keep(CreateFileW(at(L"f").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  HANDLE w = keep(CreateFileW(at(L"f").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, r);
  ASSERT_NE(INVALID_HANDLE_VALUE, w);
  DWORD done = 0;
  char buffer[4];
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(WriteFile(r, "x", 1, &done, nullptr)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), errorOf(ReadFile(w, buffer, 4, &done, nullptr)));
}

// A pair of opens is checked both ways: what the second asks for must be shared by the first, and
// what the first holds must be shared by the second. In the third row the first shares everything,
// but the second does not share the reading already going on; the fourth row adds FILE_SHARE_READ
// and passes. An open for attributes alone takes no part, so it succeeds even where neither side
// shares.
TEST_F(FilesIo, ShareModesBetweenOpens) {
  write(at(L"f"), "abc");
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Case {
    DWORD access1, share1, access2, share2, error;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, 0},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, all, ERROR_SHARING_VIOLATION},
      {GENERIC_READ, all, GENERIC_WRITE, FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
      {GENERIC_READ, all, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
      {GENERIC_READ, 0, GENERIC_READ, all, ERROR_SHARING_VIOLATION},
      {GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0, 0},
      {FILE_READ_ATTRIBUTES, 0, GENERIC_READ | GENERIC_WRITE, 0, 0},
      {GENERIC_READ, FILE_SHARE_READ, DELETE, all, ERROR_SHARING_VIOLATION},
      {DELETE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
  };
  int i = 0;
  for (const auto& c : cases) {
    HANDLE first = CreateFileW(at(L"f").c_str(), c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
    // Without the first handle the row would compare nothing, so the test stops here.
    ASSERT_NE(INVALID_HANDLE_VALUE, first) << "case " << i;
    // errorOfHandle closes the second handle when the open succeeds, so it cannot clash with the
    // next row.
    EXPECT_EQ(c.error,
              errorOfHandle(CreateFileW(at(L"f").c_str(), c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr)))
        << "case " << i;
    CloseHandle(first);
    ++i;
  }
  // Closing the last handle ends the open's claim.
  HANDLE first = CreateFileW(at(L"f").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE copy = nullptr;
  // Both handles refer to one open. Closing the first leaves its claim in force, and the next open
  // is still refused until the copy is closed too.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), first, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(first);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
            errorOfHandle(CreateFileW(at(L"f").c_str(), GENERIC_READ, all, nullptr, OPEN_EXISTING, 0, nullptr)));
  CloseHandle(copy);
  EXPECT_EQ(0u, errorOfHandle(CreateFileW(at(L"f").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
}

TEST_F(FilesIo, DeleteAndRenameOfOpenFiles) {
  write(at(L"kept"), "abc");
  HANDLE h = keep(CreateFileW(at(L"kept").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // Deleting and renaming both need delete access, which this open does not share. Sharing reading
  // is not enough.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), errorOf(DeleteFileW(at(L"kept").c_str())));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), errorOf(MoveFileW(at(L"kept").c_str(), at(L"moved").c_str())));
  EXPECT_TRUE(exists(at(L"kept")));
  // With delete shared, the name goes once the handle is closed at the latest.
  write(at(L"shared"), "abc");
  HANDLE s = CreateFileW(at(L"shared").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, s);
  EXPECT_TRUE(DeleteFileW(at(L"shared").c_str())) << GetLastError();
  CloseHandle(s);
  // Checked only after the close, so it does not matter whether the name went at the delete or
  // with the last handle.
  EXPECT_FALSE(exists(at(L"shared")));
}

TEST_F(FilesIo, Folders) {
  const std::wstring sub = at(L"sub");
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; without it the answer is
  // ERROR_ACCESS_DENIED, whatever the sharing.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED),
            errorOfHandle(CreateFileW(sub.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)));
  HANDLE h = keep(
      CreateFileW(sub.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_NE(0u, info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Share modes hold on folders too.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION),
            errorOfHandle(CreateFileW(sub.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  // The open handle shares nothing, so removal is refused as well. It succeeds at the end of the
  // test, once the handle is closed.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), errorOf(RemoveDirectoryW(sub.c_str())));
  CloseHandle(h);
  open.clear();
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS),
            errorOfHandle(
                CreateFileW(sub.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
}

// The handle is not given to keep, since closing it is the step under test: the name exists up to
// CloseHandle and is gone right after.
TEST_F(FilesIo, DeleteOnClose) {
  HANDLE h = CreateFileW(at(L"temp").c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_TRUE(exists(at(L"temp")));
  CloseHandle(h);
  EXPECT_FALSE(exists(at(L"temp")));
}

TEST_F(FilesIo, TimesAndIdentity) {
  write(at(L"a"), "abc");
  ASSERT_TRUE(CreateHardLinkW(at(L"b").c_str(), at(L"a").c_str(), nullptr)) << GetLastError();
  write(at(L"c"), "xyz");
  // All three opens share reading and writing, so they can be open together, two of them on the
  // same file. Only "a" asks for FILE_WRITE_ATTRIBUTES, which SetFileTime needs.
  auto openOf = [&](const wchar_t* name, DWORD access) {
    return keep(
        CreateFileW(at(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  };
  HANDLE a = openOf(L"a", GENERIC_READ | FILE_WRITE_ATTRIBUTES);
  HANDLE b = openOf(L"b", GENERIC_READ);
  HANDLE c = openOf(L"c", GENERIC_READ);
  BY_HANDLE_FILE_INFORMATION ia, ib, ic;
  ASSERT_TRUE(GetFileInformationByHandle(a, &ia));
  ASSERT_TRUE(GetFileInformationByHandle(b, &ib));
  ASSERT_TRUE(GetFileInformationByHandle(c, &ic));
  // Both names count as links of one file, whichever handle is asked.
  EXPECT_EQ(2u, ia.nNumberOfLinks);
  EXPECT_EQ(ia.nFileIndexLow, ib.nFileIndexLow);
  EXPECT_EQ(ia.nFileIndexHigh, ib.nFileIndexHigh);
  EXPECT_EQ(ia.dwVolumeSerialNumber, ic.dwVolumeSerialNumber);
  // The index is one 64-bit number in two halves. Two files may agree in one half, so only both
  // together tell them apart.
  EXPECT_FALSE(ia.nFileIndexLow == ic.nFileIndexLow && ia.nFileIndexHigh == ic.nFileIndexHigh);

  // The file id through ntdll's entry point: the same for both names of a file.
  using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "NtQueryInformationFile")));
  ASSERT_NE(nullptr, query);
  auto idOf = [&](HANDLE h) {
    IO_STATUS_BLOCK status;
    ULONGLONG id = 0;
    // The buffer is the 8 bytes of id, and the query must succeed with exactly that size;
    // FileIdQueryRefusals tries a shorter one.
    NTSTATUS rc = query(h, &status, &id, sizeof id, static_cast<FILE_INFORMATION_CLASS>(6));
    EXPECT_EQ(0, rc);
    return id;
  };
  EXPECT_EQ(idOf(a), idOf(b));
  EXPECT_NE(idOf(a), idOf(c));

  // The last-write time set through a handle reads back through the other name.
  FILETIME write;
  // The halves differ, so a swap would be noticed. The null arguments below leave the creation and
  // access times as they are.
  write.dwHighDateTime = 0x01D10000;
  write.dwLowDateTime = 0x76543210;
  ASSERT_TRUE(SetFileTime(a, nullptr, nullptr, &write)) << GetLastError();
  FILETIME w2;
  ASSERT_TRUE(GetFileTime(b, nullptr, nullptr, &w2));
  EXPECT_EQ(write.dwHighDateTime, w2.dwHighDateTime);
  EXPECT_EQ(write.dwLowDateTime, w2.dwLowDateTime);
}

TEST(FilesNtStatus, DosErrorsOfFileStatuses) {
  using ToDos = ULONG(NTAPI*)(NTSTATUS);
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlNtStatusToDosError")));
  ASSERT_NE(nullptr, toDos);
  // Statuses are kept as DWORD because values such as 0xC0000008 do not fit the signed NTSTATUS in
  // a braced list; they are cast at the call.
  struct Case {
    DWORD status, error;
  } cases[] = {
      {0x00000000, ERROR_SUCCESS},           {0xC0000008, ERROR_INVALID_HANDLE}, {0xC0000022, ERROR_ACCESS_DENIED},
      {0xC0000034, ERROR_FILE_NOT_FOUND},    {0xC000003A, ERROR_PATH_NOT_FOUND}, {0xC0000033, ERROR_INVALID_NAME},
      {0xC0000043, ERROR_SHARING_VIOLATION}, {0xC0000101, ERROR_DIR_NOT_EMPTY},  {0xC00000D4, ERROR_NOT_SAME_DEVICE},
      {0xC0000004, ERROR_BAD_LENGTH},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, toDos(static_cast<NTSTATUS>(c.status))) << std::hex << c.status;
}

TEST_F(FilesIo, FileIdQueryRefusals) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "NtQueryInformationFile")));
  ASSERT_NE(nullptr, query);
  write(at(L"f"), "x");
  HANDLE h = keep(CreateFileW(at(L"f").c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  IO_STATUS_BLOCK status;
  ULONGLONG id = 0;
  // Four bytes cannot hold the 8-byte id. The status is the one that the table above turns into
  // ERROR_BAD_LENGTH.
  EXPECT_EQ(static_cast<NTSTATUS>(0xC0000004), query(h, &status, &id, 4, static_cast<FILE_INFORMATION_CLASS>(6)));
  // Buffer and length are right this time, so the handle value, which no open here returned, is
  // the only reason to refuse.
  EXPECT_EQ(static_cast<NTSTATUS>(0xC0000008), query(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FF0)), &status,
                                                     &id, 8, static_cast<FILE_INFORMATION_CLASS>(6)));
}

} // namespace

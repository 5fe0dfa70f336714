// VSyncObject: alertable sleeps and waits inside an asynchronous cancellation scope, resumed after
// APCs with the time that is left.
#pragma once

#include <windows.h>

class VSyncObject {
public:
  static void sleep(DWORD milliseconds);
  // WAIT_FAILED raises vosexception ("Wait for single object"); any other result is returned.
  static DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds);
  static DWORD waitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
};

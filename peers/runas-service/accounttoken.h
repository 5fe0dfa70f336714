// makeAccountToken: an impersonation token for an account, made by the service without a password.
#pragma once

#include <windows.h>

// Null with the last error set when no token can be made.
HANDLE makeAccountToken(PSID sid);

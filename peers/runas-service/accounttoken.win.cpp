// On Windows a token for an account without its password comes from the real service, which is not
// part of this program: this build refuses the switch instead.
#include "accounttoken.h"

HANDLE makeAccountToken(PSID) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

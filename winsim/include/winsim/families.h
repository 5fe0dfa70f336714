// Every API family of winsim; windows.h includes them all. A family's header is listed here by
// its name whether or not it exists yet, so adding a family needs no edit of this file.
#pragma once

#if __has_include("winsim/strings.h")
#include "winsim/strings.h"
#endif
#if __has_include("winsim/environment.h")
#include "winsim/environment.h"
#endif
#if __has_include("winsim/modules.h")
#include "winsim/modules.h"
#endif
#if __has_include("winsim/debug.h")
#include "winsim/debug.h"
#endif
#if __has_include("winsim/threads.h")
#include "winsim/threads.h"
#endif
#if __has_include("winsim/registry.h")
#include "winsim/registry.h"
#endif
#if __has_include("winsim/profile.h")
#include "winsim/profile.h"
#endif
#if __has_include("winsim/security.h")
#include "winsim/security.h"
#endif
#if __has_include("winsim/acl.h")
#include "winsim/acl.h"
#endif
#if __has_include("winsim/tokens.h")
#include "winsim/tokens.h"
#endif
#if __has_include("winsim/eventlog.h")
#include "winsim/eventlog.h"
#endif
#if __has_include("winsim/files.h")
#include "winsim/files.h"
#endif
#if __has_include("winsim/pipes.h")
#include "winsim/pipes.h"
#endif
#if __has_include("winsim/processes.h")
#include "winsim/processes.h"
#endif
#if __has_include("winsim/services.h")
#include "winsim/services.h"
#endif
#if __has_include("winsim/com.h")
#include "winsim/com.h"
#endif
#if __has_include("winsim/sysinfo.h")
#include "winsim/sysinfo.h"
#endif
#if __has_include("winsim/winstation.h")
#include "winsim/winstation.h"
#endif
#if __has_include("winsim/crt.h")
#include "winsim/crt.h"
#endif

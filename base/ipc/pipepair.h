// Con::createPipePair: the two ends of an in-process pipe, for redirected standard streams.
#pragma once

#include "base/ipc/pipe.h"

namespace Con {

// An in-process pipe: the server end only reads, the client end only writes. Each out-pointer's
// previous object is deleted and replaced.
void createPipePair(Pipe** server, Pipe** client, bool overlapped, SECURITY_ATTRIBUTES* security, DWORD bufferSize);
void createPipePair(Pipe** server, Pipe** client, bool inheritHandles, bool overlapped);

} // namespace Con

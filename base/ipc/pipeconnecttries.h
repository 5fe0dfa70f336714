// getPipeConnectTryCount: how many times the client ends of named pipes try to connect.
#pragma once

// "PipeConnectTryCount" of the panel's configuration key when it is set and not 0, else def. The
// value is read at the first call and again every 16th call after it.
int getPipeConnectTryCount(int def);

// The exception that unwinds a cancelled thread. It derives from nothing, so no handler for
// std::exception or vexception takes it; every catch ladder and every catch (...) rethrows it.
#pragma once

namespace ThreadCancelation {

struct ThreadUnwind final {};

} // namespace ThreadCancelation

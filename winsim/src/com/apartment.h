// Whether the calling thread has initialised COM (internal to winsim's COM family).
#pragma once

namespace winsim {

bool comInitializedOnThread();

} // namespace winsim

#pragma once

#include <functional>

namespace platform::detail {

// Runs `body` on a new thread that is detached from its start, and returns at once. A thread
// detached only after it was made is known to the address sanitizer's runtime (GCC's does not
// see `pthread_detach`) as one still to be joined: once it ends, its record keeps its thread ID,
// and a later thread the kernel gives that ID is left out of the exit's leak check, so what only
// that thread holds is reported lost. The body must not throw. Throws PosixError when no thread
// can be started.
void startDetachedThread(std::function<void()> body);

} // namespace platform::detail

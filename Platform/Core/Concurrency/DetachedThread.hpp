#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace detail {

// Runs `body` on a new thread that is detached from its start, and returns at once. The address
// sanitizer's runtime (GCC's) keeps a record of every thread not made detached until the process
// ends, with its thread ID, whether it was joined or not; once the kernel hands that ID to a
// later thread, the exit's leak check finds the old record first, leaves the live thread's stack
// and thread-local storage unscanned, and reports what only that thread holds as lost. The body
// must not throw. Throws PosixError when no thread can be started.
void startDetachedThread(std::function<void()> body);

// What a `Thread` and its thread share: the thread's ID, set before the body starts, and whether
// it ended.
struct ThreadEnd {
    std::mutex mutex;
    std::condition_variable signal;
    std::thread::id id;
    bool ended = false;
};

} // namespace detail

// A thread of the owner's own that the owner may wait for, made detached (see
// `startDetachedThread`) rather than joined. `join` returns once the body has returned and the
// thread's thread_local objects are destroyed, as a join would; dropping the handle without
// joining lets the thread end on its own. Move-only; an empty handle is not joinable.
class Thread {
public:
    Thread() = default;
    // Starts `body`, which must not throw. Throws PosixError when no thread can be started.
    explicit Thread(std::function<void()> body);
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&&) noexcept = default;

    bool joinable() const noexcept { return end_ != nullptr; }
    // Waits for the end; the handle is empty after it. Joining from the thread itself would wait
    // forever and is a broken invariant.
    void join();
    // The thread's ID, or the empty ID for an empty handle or a thread not yet running; set
    // before the body starts, so the thread itself always finds its own.
    std::thread::id id() const;

private:
    std::shared_ptr<detail::ThreadEnd> end_;
};

} // namespace platform

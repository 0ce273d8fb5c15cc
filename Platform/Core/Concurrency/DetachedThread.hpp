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

// What a `Thread` and its thread share: the thread's ID while it runs, and whether it ended. The
// record's address is the thread's token: unlike its ID, which the C library hands to the next
// thread it creates once a detached thread has exited, no other thread ever holds it.
struct ThreadEnd {
    std::mutex mutex;
    std::condition_variable signal;
    std::thread::id id;
    bool ended = false;
};

} // namespace detail

// A thread of the owner's own that the owner waits for, made detached (see
// `startDetachedThread`) rather than joined. `join` returns once the body has returned and the
// thread's thread_local objects are destroyed, as a join would. As with a standard thread, a
// handle that still names a thread is never dropped or overwritten: that is a broken invariant,
// since whatever the thread uses could end under it. The one exception is an owner released on
// the thread itself, which lets go through `releaseFromItself`. Move-only; an empty handle is not
// joinable.
class Thread {
public:
    Thread() = default;
    // Starts `body`, which must not throw, seeing no task-local values. Throws PosixError when no
    // thread can be started (or, under `ScopedThreadStartFailure`, when the start is made to fail).
    explicit Thread(std::function<void()> body);
    // Starts `body` as part of the calling task's own call: it sees the caller's task-local values
    // and cancellation, as a child task does. For a thread that does a share of its caller's work
    // while the caller waits for it, joined before the call returns.
    [[nodiscard]] static Thread inCallersTask(std::function<void()> body);

    Thread(Thread&&) noexcept = default;
    // Only into an empty handle.
    Thread& operator=(Thread&& other) noexcept;
    // Only an empty handle.
    ~Thread();

    bool joinable() const noexcept { return end_ != nullptr; }
    // Waits for the end; the handle is empty after it. Joining from the thread itself would wait
    // forever and is a broken invariant.
    void join();
    // For an owner released on the handle's own thread, which cannot wait for itself: empties the
    // handle, and the thread ends on its own once its body returns. From any other thread it is a
    // broken invariant.
    void releaseFromItself();
    // Whether the calling thread is this handle's thread, told by the thread's token, so a later
    // thread given the same ID is never taken for it.
    bool isCurrent() const noexcept;
    // The thread's ID while it runs: the empty ID for an empty handle, a thread not yet running
    // or one that has ended (whose ID may already be another thread's). Set before the body
    // starts, so the thread itself always finds its own.
    std::thread::id id() const;

private:
    std::shared_ptr<detail::ThreadEnd> end_;
};

} // namespace platform

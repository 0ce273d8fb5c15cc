#pragma once

#include <cstdint>
#include <functional>

namespace platform::detail {

// Makes the thread starts that the installing thread asks for (`startThread`, so `Task`,
// `TaskGroup` and `runDetached` too; a `Thread`; an on-demand serial queue's thread) fail as
// they do when the system has no thread to give, PosixError EAGAIN from "pthread_create", or no
// memory for one, std::bad_alloc; either before any thread is handed the body. For tests of what
// a failed start leaves behind; starts asked for by other threads are not touched. Scopes nest,
// the innermost deciding.
class ScopedThreadStartFailure {
public:
    // Whether the n-th start asked for on this thread since the scope began (from 0) fails.
    using Selector = std::function<bool(std::int64_t)>;
    enum class Failure { noThread, noMemory };

    // Without a selector every start fails.
    explicit ScopedThreadStartFailure(Selector fails = {}, Failure failure = Failure::noThread);
    ScopedThreadStartFailure(const ScopedThreadStartFailure&) = delete;
    ScopedThreadStartFailure& operator=(const ScopedThreadStartFailure&) = delete;
    ~ScopedThreadStartFailure();

    // Starts asked for on this thread since the scope began, and those made to fail.
    std::int64_t attempts() const { return attempts_; }
    std::int64_t failures() const { return failures_; }

    // Throws the start failure when the calling thread's innermost scope selects this start.
    static void checkStart();

private:
    ScopedThreadStartFailure* previous_;
    Selector fails_;
    Failure failure_;
    std::int64_t attempts_ = 0;
    std::int64_t failures_ = 0;
};

} // namespace platform::detail

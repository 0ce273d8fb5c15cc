#pragma once

#include <cstdint>
#include <functional>

namespace platform::detail {

// Makes the thread starts that the installing thread asks for (`startThread`, so `Task`,
// `TaskGroup` and `runDetached` too) fail as they do when the system has no thread to give:
// PosixError EAGAIN from "pthread_create", before any thread is handed the body. For tests of
// what a failed start leaves behind; starts asked for by other threads are not touched. Scopes
// nest, the innermost deciding.
class ScopedThreadStartFailure {
public:
    // Whether the n-th start asked for on this thread since the scope began (from 0) fails.
    using Selector = std::function<bool(std::int64_t)>;

    // Without a selector every start fails.
    explicit ScopedThreadStartFailure(Selector fails = {});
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
    std::int64_t attempts_ = 0;
    std::int64_t failures_ = 0;
};

} // namespace platform::detail

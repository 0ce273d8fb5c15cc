#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform::detail {

// Makes the thread starts that the installing thread asks for (`startThread`, so `Task`,
// `TaskGroup` and `runDetached` too; a `Thread`; an on-demand serial queue's thread) fail as
// they do when the system has no thread to give, PosixError EAGAIN from "pthread_create", or no
// memory for one, std::bad_alloc; either before any thread is handed the body. For tests of what
// a failed start leaves behind; starts asked for by other threads are not touched. Scopes nest,
// the innermost deciding.
//
// A scope that reaches every thread decides, in its stead, for each thread that has no scope of
// its own: so the starts an owner makes on the threads it started itself, whose order the test
// does not choose, are counted as one sequence, and the n-th of them fails wherever it is asked
// for. Meant for a process of the test's own (a death-test child); such scopes nest as well.
class ScopedThreadStartFailure {
public:
    // Whether the n-th start the scope has counted since it began (from 0) fails.
    using Selector = std::function<bool(std::int64_t)>;
    enum class Failure { noThread, noMemory };
    enum class Reach { installingThread, everyThread };

    // Without a selector every start fails.
    explicit ScopedThreadStartFailure(Selector fails = {}, Failure failure = Failure::noThread,
                                      Reach reach = Reach::installingThread);
    ScopedThreadStartFailure(const ScopedThreadStartFailure&) = delete;
    ScopedThreadStartFailure& operator=(const ScopedThreadStartFailure&) = delete;
    ~ScopedThreadStartFailure();

    // Starts the scope counted since it began, and those made to fail.
    std::int64_t attempts() const { return attempts_.load(); }
    std::int64_t failures() const { return failures_.load(); }

    // Throws the start failure when the scope deciding for the calling thread selects this start.
    static void checkStart();

private:
    void decide();

    const Reach reach_;
    ScopedThreadStartFailure* previous_;
    Selector fails_;
    Failure failure_;
    std::atomic<std::int64_t> attempts_{0};
    std::atomic<std::int64_t> failures_{0};
};

} // namespace platform::detail

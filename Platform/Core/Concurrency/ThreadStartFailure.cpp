#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"

#include <cerrno>
#include <mutex>
#include <new>
#include <utility>

#include "Platform/Core/Error.hpp"

namespace platform::detail {

namespace {
thread_local ScopedThreadStartFailure* innermostThreadStartFailure = nullptr;

// The innermost scope that reaches every thread, touched under its lock: a thread deciding by it
// holds the lock until it has, so the scope never ends under it. The flag spares every start
// made outside such a test the lock.
std::mutex everyThreadFailureLock;
ScopedThreadStartFailure* everyThreadFailure = nullptr;
std::atomic<bool> everyThreadFailureInstalled{false};
} // namespace

ScopedThreadStartFailure::ScopedThreadStartFailure(Selector fails, Failure failure, Reach reach)
    : reach_(reach), fails_(std::move(fails)), failure_(failure) {
    switch (reach_) {
    case Reach::installingThread:
        previous_ = std::exchange(innermostThreadStartFailure, this);
        break;
    case Reach::everyThread: {
        const std::lock_guard guard(everyThreadFailureLock);
        previous_ = std::exchange(everyThreadFailure, this);
        everyThreadFailureInstalled = true;
        break;
    }
    }
}

ScopedThreadStartFailure::~ScopedThreadStartFailure() {
    switch (reach_) {
    case Reach::installingThread:
        innermostThreadStartFailure = previous_;
        break;
    case Reach::everyThread: {
        const std::lock_guard guard(everyThreadFailureLock);
        everyThreadFailure = previous_;
        everyThreadFailureInstalled = previous_ != nullptr;
        break;
    }
    }
}

void ScopedThreadStartFailure::decide() {
    const std::int64_t attempt = attempts_++;
    if (fails_ && !fails_(attempt))
        return;
    ++failures_;
    switch (failure_) {
    case Failure::noThread:
        throw PosixError(EAGAIN, "pthread_create");
    case Failure::noMemory:
        throw std::bad_alloc();
    }
}

void ScopedThreadStartFailure::checkStart() {
    if (ScopedThreadStartFailure* scope = innermostThreadStartFailure) {
        scope->decide();
        return;
    }
    if (!everyThreadFailureInstalled)
        return;
    const std::lock_guard guard(everyThreadFailureLock);
    if (everyThreadFailure != nullptr)
        everyThreadFailure->decide();
}

} // namespace platform::detail

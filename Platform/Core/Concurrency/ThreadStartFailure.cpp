#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"

#include <cerrno>
#include <new>
#include <utility>

#include "Platform/Core/Error.hpp"

namespace platform::detail {

namespace {
thread_local ScopedThreadStartFailure* innermostThreadStartFailure = nullptr;
}

ScopedThreadStartFailure::ScopedThreadStartFailure(Selector fails, Failure failure)
    : previous_(innermostThreadStartFailure), fails_(std::move(fails)), failure_(failure) {
    innermostThreadStartFailure = this;
}

ScopedThreadStartFailure::~ScopedThreadStartFailure() { innermostThreadStartFailure = previous_; }

void ScopedThreadStartFailure::checkStart() {
    ScopedThreadStartFailure* scope = innermostThreadStartFailure;
    if (scope == nullptr)
        return;
    const std::int64_t attempt = scope->attempts_++;
    if (scope->fails_ && !scope->fails_(attempt))
        return;
    ++scope->failures_;
    switch (scope->failure_) {
    case Failure::noThread:
        throw PosixError(EAGAIN, "pthread_create");
    case Failure::noMemory:
        throw std::bad_alloc();
    }
}

} // namespace platform::detail

#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"

#include <cerrno>
#include <utility>

#include "Platform/Core/Error.hpp"

namespace platform::detail {

namespace {
thread_local ScopedThreadStartFailure* innermostThreadStartFailure = nullptr;
}

ScopedThreadStartFailure::ScopedThreadStartFailure(Selector fails)
    : previous_(innermostThreadStartFailure), fails_(std::move(fails)) {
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
    throw PosixError(EAGAIN, "pthread_create");
}

} // namespace platform::detail

#include "Platform/Core/Concurrency/Actor.hpp"

#include "Platform/Core/Precondition.hpp"

namespace platform {

namespace {
thread_local Actor* currentDomain = nullptr;
}

Actor::~Actor() {
    std::lock_guard lock(mutex_);
    PLATFORM_PRECONDITION(!held_ && nextTicket_ == serving_, "an actor was destroyed while in use");
}

Actor* Actor::current() noexcept {
    return currentDomain;
}

void Actor::enter() noexcept {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket && !held_; });
    held_ = true;
    currentDomain = this;
}

void Actor::leave() noexcept {
    currentDomain = nullptr;
    // Notified under the lock: the next owner may otherwise destroy the actor first.
    std::lock_guard lock(mutex_);
    held_ = false;
    ++serving_;
    turn_.notify_all();
}

DomainSuspension::DomainSuspension() noexcept : domain_(currentDomain) {
    if (domain_)
        domain_->leave();
}

DomainSuspension::~DomainSuspension() {
    if (domain_)
        domain_->enter();
}

} // namespace platform

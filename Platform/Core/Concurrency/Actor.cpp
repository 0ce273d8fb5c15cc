#include "Platform/Core/Concurrency/Actor.hpp"

#include <condition_variable>

#include "Platform/Core/Precondition.hpp"

namespace platform {

namespace {
thread_local Actor* currentDomain = nullptr;

// A thread waiting for its turn in a domain, on a condition of its own: a leave wakes only the
// waiter whose turn has come, not every waiter of the domain to find all but one still out of
// turn (with a crowd of requests waiting for the main domain, that woke each of them at every
// hand-over).
struct DomainWaiter {
    const Actor* domain;
    std::uint64_t ticket;
    std::condition_variable turn;
    DomainWaiter* next = nullptr;
};

// The waiters of every domain, each on its own stack. Taken only with the domain's own lock held.
std::mutex domainWaitersLock;
DomainWaiter* domainWaiters = nullptr;

void unlinkDomainWaiter(const DomainWaiter& waiter) {
    std::lock_guard guard(domainWaitersLock);
    for (DomainWaiter** link = &domainWaiters; *link != nullptr; link = &(*link)->next) {
        if (*link == &waiter) {
            *link = waiter.next;
            return;
        }
    }
}
} // namespace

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
    if (serving_ != ticket || held_) {
        DomainWaiter waiter{this, ticket, {}, nullptr};
        {
            std::lock_guard guard(domainWaitersLock);
            waiter.next = domainWaiters;
            domainWaiters = &waiter;
        }
        waiter.turn.wait(lock, [&] { return serving_ == ticket && !held_; });
        unlinkDomainWaiter(waiter);
    }
    held_ = true;
    currentDomain = this;
}

void Actor::leave() noexcept {
    currentDomain = nullptr;
    // Notified under the lock: the next owner may otherwise destroy the actor first.
    std::lock_guard lock(mutex_);
    held_ = false;
    ++serving_;
    std::lock_guard guard(domainWaitersLock);
    for (DomainWaiter* waiter = domainWaiters; waiter != nullptr; waiter = waiter->next) {
        if (waiter->domain == this && waiter->ticket == serving_) {
            waiter->turn.notify_one();
            break;
        }
    }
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

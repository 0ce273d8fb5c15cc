/*
 * Replaces the global operator new so that a chosen allocation throws std::bad_alloc, while the
 * others go on to the next definition in lookup order. Tests steer it through process-wide
 * atomics: one arming names a thread and a countdown, the other a size, and each clears itself
 * when it fires. A per-thread pause depth is checked before both.
 */
#include "Platform/Testing/AllocationFailureTesting.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/ParkedThreads.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Precondition.hpp"

namespace {

// The thread a refusal is armed for (0: none) and how many of its allocations are still to go,
// the refused one included.
std::atomic<std::uintptr_t> refusalThread{0};
std::atomic<std::int64_t> refusalCountdown{0};
std::atomic<std::size_t> refusalSize{0};
std::atomic<std::int64_t> refusalsMade{0};
// Plain data with a constant initialiser: reading it needs no allocation, even while a thread
// starts or ends.
thread_local std::int64_t refusalPauseDepth = 0;

using RefusableOperatorNew = void* (*)(std::size_t);

// "_Znwm" is the mangled name of operator new(std::size_t) where size_t is unsigned long. The
// lookup runs once, and without a result no allocation could be served.
RefusableOperatorNew refusableNextOperatorNew() {
    static const auto next = reinterpret_cast<RefusableOperatorNew>(::dlsym(RTLD_NEXT, "_Znwm"));
    if (next == nullptr)
        std::abort();
    return next;
}

std::uintptr_t refusableCallingThread() {
    return static_cast<std::uintptr_t>(::pthread_self());
}

// With a countdown of 3, fetch_sub returns 3, 2, then 1, and the third allocation is refused. The
// exchange disarms the thread in the same step, and fails if the arming was lifted meanwhile.
bool refusesThisAllocation(std::size_t size) {
    if (refusalPauseDepth > 0)
        return false;
    std::uintptr_t thread = refusalThread.load(std::memory_order_acquire);
    if (thread != 0 && thread == refusableCallingThread()) {
        // Only the armed thread counts down, so the count needs no compare loop.
        if (refusalCountdown.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            refusalThread.compare_exchange_strong(thread, 0, std::memory_order_acq_rel))
            return true;
    }
    // When several threads reach the size together, the exchange lets just one of them be refused.
    std::size_t armedSize = refusalSize.load(std::memory_order_relaxed);
    return armedSize != 0 && size >= armedSize && refusalSize.compare_exchange_strong(armedSize, 0);
}

} // namespace

void* operator new(std::size_t size) {
    if (refusesThisAllocation(size)) {
        refusalsMade.fetch_add(1);
        throw std::bad_alloc();
    }
    return refusableNextOperatorNew()(size);
}

namespace platform::testing {

AllocationRefusal::Thread AllocationRefusal::thisThread() {
    return refusableCallingThread();
}

// Disarms first, so the previously armed thread cannot count down the new value, and publishes the
// thread last, so whoever sees it also sees its countdown. Ordinals below 1 count as 1.
void AllocationRefusal::arm(Thread thread, std::int64_t ordinal) {
    refusalThread.store(0, std::memory_order_release);
    refusalCountdown.store(ordinal < 1 ? 1 : ordinal, std::memory_order_release);
    refusalThread.store(thread, std::memory_order_release);
}

bool AllocationRefusal::lift() {
    return refusalThread.exchange(0, std::memory_order_acq_rel) != 0;
}

bool AllocationRefusal::pending() {
    return refusalThread.load(std::memory_order_acquire) != 0;
}

// Independent of the thread arming: lift() and pending() take no account of it.
void AllocationRefusal::armForSize(std::size_t size) {
    refusalSize.store(size);
}

std::int64_t AllocationRefusal::refusedCount() {
    return refusalsMade.load();
}

AllocationRefusal::Pause::Pause() {
    ++refusalPauseDepth;
}

AllocationRefusal::Pause::~Pause() {
    --refusalPauseDepth;
}

// The body reports the thread it runs on. Requiring that none was parked before makes the one that
// parks afterwards the same thread.
AllocationRefusal::Thread parkBodyThread() {
    PLATFORM_PRECONDITION(detail::ParkedThreads::shared().parkedCount() == 0, "a body thread parked before");
    const AllocationRefusal::Thread thread = runDetached([] { return AllocationRefusal::thisThread(); })->wait();
    PLATFORM_PRECONDITION(awaitParkedBodyThread(), "the body thread never parked");
    return thread;
}

bool awaitParkedBodyThread() {
    const Deadline guard = Deadline::afterSeconds(60);
    while (detail::ParkedThreads::shared().parkedCount() < 1) {
        if (guard.hasPassed())
            return false;
        taskSleep(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace platform::testing

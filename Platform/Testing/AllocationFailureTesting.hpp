#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::testing {

// One allocation refused on purpose, for tests of what code does when memory runs out at one
// exact step. A test program that uses this replaces the global `operator new` with one that
// hands every allocation to the one it replaces (the sanitizer's or the C++ library's) and so
// keeps their bookkeeping; armed, it throws `std::bad_alloc` once instead.
//
// A refusal is armed for one thread, so what other threads allocate meanwhile never meets it,
// and it is counted from the moment it is armed. Tests arm it in a child process of their own
// (a death-test child), which nothing else of the test program shares.
class AllocationRefusal {
public:
    // The calling thread, as `arm` names it.
    using Thread = std::uintptr_t;
    static Thread thisThread();

    // Refuses, once, the `ordinal`-th allocation (1: the next one) that `thread` makes from now
    // on, counting none it makes under a `Pause`. A new arming replaces one not yet met.
    static void arm(Thread thread, std::int64_t ordinal);
    // Drops an arming not yet met; true when there was one.
    static bool lift();
    // Whether an arming is waiting for its allocation.
    static bool pending();

    // Refuses, once, the first allocation of at least `size` bytes that any thread makes;
    // 0 drops it.
    static void armForSize(std::size_t size);

    // Allocations refused so far, by either arming.
    static std::int64_t refusedCount();

    // While one is alive, the calling thread's allocations are neither counted nor refused:
    // for the test's own bookkeeping and for the stand-ins of the platform, which the test does
    // not mean to fail. Pauses nest.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
    };
};

// One run of a sweep: it arms its refusal with `arm` where the run begins, and answers whether
// the run met it, which it asks of `met` (true when the refusal was taken). `name` names the run
// in complaints.
using RefusedRun = std::function<bool(const std::string& name, const std::function<void()>& arm,
                                      const std::function<bool()>& met)>;

// Runs `run` with the calling thread's allocations refused one in turn, from the first, until a
// run meets no refusal, `limit` runs were made or `complaints` holds one; answers how many were
// refused. Each run is named `label` and its ordinal.
inline std::int64_t refuseEachAllocationInTurn(const std::string& label, std::int64_t limit,
                                               const std::string& complaints, const RefusedRun& run) {
    std::int64_t refused = 0;
    for (std::int64_t ordinal = 1; ordinal <= limit && complaints.empty(); ++ordinal) {
        if (!run(
                label + ", allocation " + std::to_string(ordinal),
                [ordinal] { AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal); },
                [] { return !AllocationRefusal::lift(); }))
            break;
        ++refused;
    }
    return refused;
}

// The thread that the next body started with `startThread` runs on (a task's, a detached
// call's, a child's waiter, a reaper job), for arming a refusal on a thread the test does not
// start itself. In a process with no thread parked yet (a death-test child), one thread runs a
// body and parks, and it takes each later body started while it is the only one parked:
// `awaitParkedBodyThread` waits for it to park again between two such bodies (a guard against a
// hang; no outcome depends on it) and answers whether it did.
AllocationRefusal::Thread parkBodyThread();
bool awaitParkedBodyThread();

} // namespace platform::testing

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform::testing {

// For tests of what an ended thread's ID may become: starts threads until the C library hands
// one of them `endedID`, the ID of a thread that has ended (or is about to), and runs `onReused`
// on that one, which is then a newer, unrelated thread under the old ID. The C library keeps the
// stacks of exited threads for reuse, and a thread's ID is the address of its record on its
// stack. The threads started here stay alive until the end, so none of them hands its own stack
// back for the next one to take: each takes another kept stack, the ended thread's among them
// once its exit is complete. Answers whether some thread was given the ID, of `mostThreads` at
// most.
inline bool runOnAThreadGivenTheID(std::thread::id endedID, const std::function<void()>& onReused,
                                   std::int64_t mostThreads = 256) {
    const auto release = std::make_shared<Latch>(1);
    std::vector<Thread> threads;
    threads.reserve(static_cast<std::size_t>(mostThreads));
    const ScopeExit joinAll([&] {
        release->countDown();
        for (Thread& thread : threads)
            thread.join();
    });
    for (std::int64_t started = 0; started < mostThreads; ++started) {
        const auto given = OneShot<bool>::make();
        threads.emplace_back([&onReused, endedID, release, given] {
            const bool reused = std::this_thread::get_id() == endedID;
            if (reused)
                onReused();
            given->deliver(reused);
            if (!reused)
                release->wait();
        });
        if (given->wait())
            return true;
    }
    return false;
}

} // namespace platform::testing

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"

namespace platform::testing {

// For tests of what an ended thread's ID may become: starts threads until the C library hands
// one of them `endedID`, the ID of a thread that has ended (or is about to), and runs `onReused`
// on that one, which is then a newer, unrelated thread under the old ID. The C library keeps the
// stacks of exited threads for reuse, newest first, and a thread's ID is the address of its
// record on its stack; so the threads start a round at a time, all alive at once, to take every
// stack the cache holds. Answers whether some thread was given the ID within `rounds` rounds.
inline bool runOnAThreadGivenTheID(std::thread::id endedID, const std::function<void()>& onReused,
                                   std::int64_t rounds = 1000) {
    constexpr std::int64_t threadsPerRound = 16;
    bool reused = false;
    for (std::int64_t round = 0; round < rounds && !reused; ++round) {
        auto allStarted = std::make_shared<Latch>(threadsPerRound);
        std::vector<Thread> threads;
        threads.reserve(threadsPerRound);
        const auto joinAll = [&] {
            for (Thread& thread : threads)
                thread.join();
        };
        try {
            for (std::int64_t index = 0; index < threadsPerRound; ++index) {
                // Each thread writes `reused` only when it has the ID, which one thread at most
                // has; the joins below order that write before the read.
                threads.emplace_back([&, allStarted] {
                    allStarted->countDown();
                    allStarted->wait();
                    if (std::this_thread::get_id() != endedID)
                        return;
                    reused = true;
                    onReused();
                });
            }
        } catch (...) {
            // The threads started wait for those that never will.
            for (auto missing = threads.size(); std::cmp_less(missing, threadsPerRound); ++missing)
                allStarted->countDown();
            joinAll();
            throw;
        }
        joinAll();
    }
    return reused;
}

} // namespace platform::testing

/*
 * Checks that a `FirstResultGate` answers its caller once, whichever of the native result and the
 * time-out comes first. The sequential tests fix the order by calling `finish` twice on one thread
 * and compare the callbacks recorded in a `Trace`. The last test lets two threads race and counts
 * callbacks instead. In these tests a native result is passed with `false` and a time-out with
 * `true`.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FirstResultGate.hpp"

namespace ulmark {
namespace {

// What one gate reported, in order.
struct Trace {
    std::vector<std::string> events;
    // The returned callbacks capture `this` and append without a lock, so the trace has to stay in
    // place while the gate can call them, and only one thread may finish the gate.
    std::function<void(bool)> onFirst() {
        return [this](bool fromTimeout) { events.push_back(fromTimeout ? "first:timeout" : "first:native"); };
    }
    std::function<void(int)> onLate() {
        return [this](int value) { events.push_back("late:" + std::to_string(value)); };
    }
    std::function<void()> release() {
        return [this] { events.push_back("release"); };
    }
};

TEST(FirstResultGate, TheNativeResultWinsAndTheLaterTimeOutDoesNothing) {
    Trace trace;
    auto caller = platform::OneShot<int>::make();
    FirstResultGate<int> gate(caller, trace.onFirst(), trace.onLate());
    gate.finish(7, false, trace.release());
    EXPECT_EQ(caller->wait(), 7);
    gate.finish(-1, true);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"first:native", "release"}));
}

TEST(FirstResultGate, TheTimeOutWinsAndTheLateNativeResultIsPassedOnThenReleased) {
    Trace trace;
    auto caller = platform::OneShot<int>::make();
    FirstResultGate<int> gate(caller, trace.onFirst(), trace.onLate());
    gate.finish(-1, true, trace.release());  // a release offered with the time-out is never called
    EXPECT_EQ(caller->wait(), -1);
    gate.finish(7, false, trace.release());
    EXPECT_EQ(trace.events, (std::vector<std::string>{"first:timeout", "late:7", "release"}));
}

TEST(FirstResultGate, WorksWithoutCallbacks) {
    auto caller = platform::OneShot<int>::make();
    FirstResultGate<int> gate(caller);
    gate.finish(1, true);
    // With no late handler the 2 is simply dropped, and the caller still reads the 1 delivered
    // first.
    gate.finish(2, false);
    EXPECT_EQ(caller->wait(), 1);
}

TEST(FirstResultGate, ExactlyOneOfTwoConcurrentRacersIsFirst) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> firsts{0};
        std::atomic<int> lates{0};
        std::atomic<int> releases{0};
        auto caller = platform::OneShot<int>::make();
        FirstResultGate<int> gate(
            caller, [&](bool) { ++firsts; }, [&](int) { ++lates; });
        // Both threads count down and then wait, so neither reaches `finish` before the other is
        // running.
        platform::Latch start(2);
        std::thread native([&] {
            start.countDown();
            start.wait();
            gate.finish(1, false, [&] { ++releases; });
        });
        std::thread timer([&] {
            start.countDown();
            start.wait();
            gate.finish(0, true);
        });
        // The loser may still be in its callbacks when the answer arrives, so both threads are
        // joined before the counters are read.
        native.join();
        timer.join();
        const int answer = caller->wait();
        EXPECT_EQ(firsts.load(), 1);
        // The native call's place goes back once whichever way the race went.
        EXPECT_EQ(releases.load(), 1);
        // An answer of 0 means the time-out won and the native 1 came late; an answer of 1 means
        // the later time-out was dropped, leaving `lates` at 0.
        EXPECT_EQ(lates.load(), answer == 0 ? 1 : 0);
    }
}

} // namespace
} // namespace ulmark

/*
 * Drives Actor::run from concurrent tasks and from nested calls to check mutual exclusion, the
 * release of a domain at suspension points, and its restoration after a hop or a throw. The
 * counter, flags and log are plain variables, so a domain that let two tasks in at once could
 * corrupt them. Events and joins fix the order of the steps that the assertions depend on.
 */
#include "Platform/Core/Concurrency/Actor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskGroup.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Generous bound so that a broken primitive fails the test instead of hanging it.
Deadline safety() {
    return Deadline::after(10s);
}

TEST(Actor, WorkInsideTheDomainNeverOverlaps) {
    Actor actor;
    std::int64_t counter = 0; // deliberately unsynchronised: only the domain protects it
    bool inside = false;
    bool overlapped = false;
    {
        TaskGroup<bool> group;
        for (int task = 0; task < 4; ++task) {
            group.add([&] {
                for (int round = 0; round < 500; ++round) {
                    actor.run([&] {
                        // The flag is set only between the two writes below, so finding it set
                        // here means another task is inside the domain at the same time.
                        if (inside)
                            overlapped = true;
                        inside = true;
                        ++counter;
                        inside = false;
                    });
                }
                return true;
            });
        }
        // The counter and flag are read outside the domain afterwards, so all four tasks must have
        // finished first.
        group.waitAll();
    }
    EXPECT_FALSE(overlapped);
    // 4 tasks of 500 rounds each; a lost update would leave a smaller number.
    EXPECT_EQ(counter, 2000);
}

TEST(Actor, TasksInterleaveOnlyAtSuspensionPoints) {
    Actor actor;
    std::vector<std::string> log; // written only inside the domain
    Event firstEntered;
    Event resume;
    Task<void> first = Task<void>::start([&] {
        actor.run([&] {
            log.push_back("first enters");
            firstEntered.set();
            // Suspension point: the domain is free while this waits.
            log.push_back(resume.wait(safety()) ? "first resumes" : "first timed out");
        });
    });
    // Holds the second task back until the first is inside the domain, which fixes the first log
    // entry.
    firstEntered.wait();
    Task<void> second = Task<void>::start([&] {
        actor.run([&] {
            log.push_back("second enters");
            // Satisfies the first task's wait, but that task must enter the domain again before it
            // can log, and this turn still holds it.
            resume.set();
            // No suspension here: the first task may not run before this domain turn ends.
            log.push_back("second leaves");
        });
    });
    // Both tasks are joined before the log is read, since this thread reads it outside the domain.
    first.value();
    second.value();
    EXPECT_EQ(log,
              (std::vector<std::string>{"first enters", "second enters", "second leaves", "first resumes"}));
}

TEST(Actor, HoppingToAnotherDomainReleasesTheCurrentOne) {
    Actor a;
    Actor b;
    bool otherGotIn = false;
    a.run([&] {
        b.run([&] {
            EXPECT_TRUE(b.isCurrent());
            EXPECT_FALSE(a.isCurrent());
            // The task can enter a only because the hop into b released it. If this thread still
            // held a, the wait on the next line would run to its limit.
            Task<bool> other = Task<bool>::start([&] { return a.run([] { return true; }); });
            otherGotIn = other.waitUntil(safety()) && other.value();
        });
        EXPECT_TRUE(a.isCurrent());
    });
    EXPECT_TRUE(otherGotIn);
    // The outermost run had no previous domain to enter again, so the thread ends up in none.
    EXPECT_EQ(Actor::current(), nullptr);
}

TEST(Actor, RunReturnsValuesAndRestoresTheDomainWhenWorkThrows) {
    Actor a;
    Actor b;
    a.run([&] {
        EXPECT_EQ(a.run([] { return 7; }), 7); // already inside: runs in place
        // The scope guard in run acts while the exception unwinds: it leaves b and enters a again
        // before the exception is caught here, which the next two checks confirm.
        EXPECT_THROW(b.run([]() -> int { throw ErrorObject("test", 3); }), ErrorObject);
        EXPECT_TRUE(a.isCurrent());
        EXPECT_FALSE(b.isCurrent());
    });
    // b is free again after the throw.
    Task<int> task = Task<int>::start([&] { return b.run([] { return 1; }); });
    // ASSERT ends the test here on a time-out, so value() is not asked of an unfinished task.
    ASSERT_TRUE(task.waitUntil(safety()));
    EXPECT_EQ(task.value(), 1);
}

TEST(MainActor, RunsWorkInsideTheMainDomain) {
    EXPECT_FALSE(MainActor::isCurrent());
    EXPECT_TRUE(MainActor::run([] { return MainActor::isCurrent(); }));
    EXPECT_FALSE(MainActor::isCurrent());
}

} // namespace
} // namespace platform

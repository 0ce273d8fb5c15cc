#include "Platform/Core/Concurrency/MainQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/SerialQueue.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

Deadline safety() {
    return Deadline::after(10s);
}

TEST(MainQueue, HolderOfTheDomainServesQueuedJobsInOrder) {
    Actor domain;
    MainQueue queue(domain);
    domain.run([&] {
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        for (int job = 0; job < 3; ++job) {
            queue.async([&, job] {
                order.push_back(job);
                threads.push_back(std::this_thread::get_id());
            });
        }
        // The dispatcher cannot run them: this thread holds the domain until it turns the queue.
        EXPECT_TRUE(queue.runOnce(10s));
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
        EXPECT_FALSE(queue.runOnce(0ns));
    });
}

TEST(MainQueue, RunOnceWaitsForAJobSentFromElsewhere) {
    Actor domain;
    MainQueue queue(domain);
    domain.run([&] {
        bool ran = false;
        // The sender needs no domain; the holder keeps its own while it waits for the job.
        Task<void> sender = Task<void>::start([&] { queue.async([&ran] { ran = true; }); });
        EXPECT_TRUE(queue.runOnce(10s));
        EXPECT_TRUE(ran);
        sender.value();
    });
}

TEST(MainQueue, DispatcherRunsJobsInsideTheDomainWhileTheHolderIsSuspended) {
    Actor domain;
    MainQueue queue(domain);
    domain.run([&] {
        auto ranInside = OneShot<bool>::make();
        queue.async([&domain, ranInside] { ranInside->deliver(domain.isCurrent()); });
        // The wait releases the domain, so the dispatcher can take its turn.
        EXPECT_EQ(ranInside->wait(safety()), std::optional<bool>(true));
        EXPECT_TRUE(domain.isCurrent());
    });
}

TEST(MainQueue, JobsRunOutsideTheTaskThatServesThem) {
    static const TaskLocal<std::string> label("none");
    Actor domain;
    MainQueue queue(domain);
    label.withValue("holder", [&] {
        domain.run([&] {
            std::string seen;
            queue.async([&] { seen = label.get(); });
            EXPECT_TRUE(queue.runOnce(10s));
            EXPECT_EQ(seen, "none");
            EXPECT_EQ(label.get(), "holder");
        });
    });
}

// The first job finds no thread for the dispatcher: the send fails and keeps nothing of the job,
// and the next job sent starts the dispatcher.
TEST(MainQueue, AJobThatFindsNoDispatcherIsRefusedAndTheNextOneStartsIt) {
    Actor domain;
    MainQueue queue(domain);
    auto ran = std::make_shared<std::vector<int>>(); // touched only inside the domain
    detail::ScopedThreadStartFailure failing([](std::int64_t attempt) { return attempt == 0; });
    EXPECT_THROW(queue.async([ran] { ran->push_back(0); }), PosixError);
    domain.run([&] { EXPECT_FALSE(queue.runOnce(0ns)); });
    auto done = OneShot<bool>::make();
    queue.async([ran, done] {
        ran->push_back(1);
        done->deliver(true);
    });
    EXPECT_EQ(done->wait(safety()), std::optional<bool>(true));
    EXPECT_EQ(domain.run([&] { return *ran; }), std::vector<int>{1});
    EXPECT_EQ(failing.attempts(), 2);
}

// What a job holds that sends to a queue as it ends; whether the send returned is kept for the
// test.
class SendsAsItEnds {
public:
    SendsAsItEnds(std::function<void()> send, std::shared_ptr<std::atomic<bool>> sent)
        : send_(std::move(send)), sent_(std::move(sent)) {}
    SendsAsItEnds(const SendsAsItEnds&) = delete;
    SendsAsItEnds& operator=(const SendsAsItEnds&) = delete;

    ~SendsAsItEnds() {
        try {
            send_();
            *sent_ = true;
        } catch (...) {
            // Told through the flag.
        }
    }

private:
    std::function<void()> send_;
    std::shared_ptr<std::atomic<bool>> sent_;
};

std::shared_ptr<SendsAsItEnds> sendingAsItEnds(std::function<void()> send, const std::shared_ptr<std::atomic<bool>>& sent) {
    return std::make_shared<SendsAsItEnds>(std::move(send), sent);
}

// Sends an idle queue a job it refuses for want of a thread; what the job holds sends another one
// to the same queue as it ends, which the queue serves, finding a thread this time.
template <typename Queue> std::string dropForWantOfAThread(Queue& queue) {
    std::string complaints;
    const auto sent = std::make_shared<std::atomic<bool>>(false);
    const auto served = OneShot<bool>::make();
    const detail::ScopedThreadStartFailure failing([](std::int64_t attempt) { return attempt == 0; });
    try {
        queue.async([holder = sendingAsItEnds([&queue, served] { queue.async([served] { served->deliver(true); }); },
                                              sent)] {});
        complaints += "the job was kept without a thread\n";
    } catch (const PosixError&) {
    }
    if (!*sent)
        complaints += "the send as the dropped job ended failed\n";
    else if (served->wait(safety()) != std::optional<bool>(true))
        complaints += "the job sent as the dropped one ended was not served\n";
    return complaints;
}

// A job a queue drops (the main queue ending, or the first job finding no thread for the
// queue's) ends after the queue's lock is released: what it holds may send to that same queue
// from its destructor, and is served or dropped in turn, never deadlocking the sender. Each road
// runs on a thread of its own in a child process of the test's own, so a deadlock ends the child
// with its road's name instead of holding the test.
TEST(DroppedQueueJobs, WhatADroppedJobHoldsMaySendToTheSameQueueAsItEnds) {
    struct Road {
        const char* name;
        // Drops one job whose holder sends to the same queue; answers the complaints.
        std::function<std::string()> run;
    };
    const std::vector<Road> roads{
        {"a main queue ending with the job queued",
         [] {
             std::string complaints;
             Actor domain;
             auto queue = std::make_unique<MainQueue>(domain);
             MainQueue* const sendingTo = queue.get();
             const auto sent = std::make_shared<std::atomic<bool>>(false);
             const auto ran = std::make_shared<std::atomic<int>>(0);
             domain.run([&] {
                 sendingTo->async([ran, holder = sendingAsItEnds(
                                            [sendingTo, ran] { sendingTo->async([ran] { ++*ran; }); }, sent)] {
                     ++*ran;
                 });
                 // The dispatcher cannot take the job: this thread holds the domain until the end.
                 queue.reset();
             });
             if (!*sent)
                 complaints += "the send as the queue ended failed\n";
             if (*ran != 0)
                 complaints += "a job ran on a queue that had ended\n";
             return complaints;
         }},
        {"a main queue without a thread for its dispatcher",
         [] {
             Actor domain;
             MainQueue queue(domain);
             return dropForWantOfAThread(queue);
         }},
        {"an on-demand serial queue without a thread",
         [] {
             SerialQueue queue("test.dropped-job-sends", SerialQueue::Threading::onDemand);
             return dropForWantOfAThread(queue);
         }},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&roads] {
        std::string complaints;
        for (const Road& road : roads) {
            const auto said = OneShot<std::string>::make();
            std::thread dropping([&road, said] { said->deliver(road.run()); });
            const std::optional<std::string> answer = said->wait(safety());
            if (!answer) {
                // The dropping thread is stuck on the queue's lock; the child ends with it.
                std::fprintf(stderr, "%s: the drop deadlocked\n", road.name);
                std::fflush(stderr);
                std::_Exit(1);
            }
            dropping.join();
            if (!answer->empty())
                complaints += std::string(road.name) + ":\n" + *answer;
        }
        platform::testing::endWithVerdict(complaints, "every dropped job ended outside the lock\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every dropped job ended outside the lock");
}

// A queue that ends with jobs still queued drops them without allocating, so its end, a
// destructor's, cannot fail for want of memory: with the next allocation refused, the end leaves
// the refusal unmet and every dropped job has let go of what it held.
TEST(MainQueue, EndingWithJobsQueuedNeedsNoMemory) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto end = [] {
        Actor domain;
        auto queue = std::make_unique<MainQueue>(domain);
        const auto held = std::make_shared<int>(0);
        bool unmet = false;
        domain.run([&] {
            for (int job = 0; job < 3; ++job)
                queue->async([held] { ++*held; });
            // The dispatcher cannot take the jobs: this thread holds the domain until the end.
            AllocationRefusal::arm(AllocationRefusal::thisThread(), 1);
            queue.reset();
            unmet = AllocationRefusal::lift();
        });
        std::string complaints;
        if (!unmet)
            complaints += "the end allocated\n";
        if (held.use_count() != 1 || *held != 0)
            complaints += "a dropped job ran or kept what it held\n";
        platform::testing::endWithVerdict(complaints, "the end dropped every job without memory\n");
    };
    EXPECT_EXIT(end(), ::testing::ExitedWithCode(0), "the end dropped every job without memory");
}

TEST(MainQueue, SharedQueueServesTheMainActor) {
    auto onMain = OneShot<bool>::make();
    MainQueue::shared().async([onMain] { onMain->deliver(MainActor::isCurrent()); });
    EXPECT_EQ(onMain->wait(safety()), std::optional<bool>(true));
}

} // namespace
} // namespace platform

#include "Platform/Core/Concurrency/MainQueue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"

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

TEST(MainQueue, SharedQueueServesTheMainActor) {
    auto onMain = OneShot<bool>::make();
    MainQueue::shared().async([onMain] { onMain->deliver(MainActor::isCurrent()); });
    EXPECT_EQ(onMain->wait(safety()), std::optional<bool>(true));
}

} // namespace
} // namespace platform

#include "Platform/Core/Concurrency/OneShot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Testing/LogCapture.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

Deadline safety() {
    return Deadline::after(10s);
}

TEST(OneShot, FirstDeliveryWinsAndOnlyLateValuesReachTheHandler) {
    std::vector<int> late;
    OneShot<int> shot([&late](int value) { late.push_back(value); });
    EXPECT_FALSE(shot.isDelivered());
    EXPECT_TRUE(shot.deliver(1));
    EXPECT_FALSE(shot.deliver(2));                                            // late: handed on
    EXPECT_FALSE(shot.deliverIfFirst(3));                                     // late from a timer: dropped
    EXPECT_FALSE(shot.fail(std::make_exception_ptr(ErrorObject("test", 1)))); // dropped
    EXPECT_EQ(shot.wait(), 1);
    EXPECT_EQ(late, std::vector<int>{2});
}

TEST(OneShot, FailureIsRethrownToEveryWaiter) {
    OneShot<int> shot;
    EXPECT_TRUE(shot.fail(std::make_exception_ptr(ErrorObject("test.domain", 4))));
    EXPECT_FALSE(shot.deliver(5));
    EXPECT_THROW(shot.wait(), ErrorObject);
    EXPECT_THROW(shot.wait(Deadline::never()), ErrorObject);
}

TEST(OneShot, WaitWithADeadlineAnswersNothingWhenNothingCame) {
    OneShot<int> shot;
    EXPECT_EQ(shot.wait(Deadline::after(-1s)), std::nullopt);
    EXPECT_EQ(shot.wait(Deadline::after(20ms)), std::nullopt);
    // A delivered value is answered even with a deadline that has passed.
    shot.deliver(3);
    EXPECT_EQ(shot.wait(Deadline::after(-1s)), 3);
}

TEST(OneShot, ValueOrLetsTheTimeOutWinAndHandsTheLateResultOn) {
    auto late = OneShot<int>::make();
    OneShot<int> shot([late](int value) { late->deliver(value); });
    EXPECT_EQ(shot.valueOr(Deadline::after(20ms), -25204), -25204);
    EXPECT_FALSE(shot.deliver(0));
    EXPECT_EQ(late->wait(safety()), 0);

    OneShot<int> answered;
    answered.deliver(9);
    EXPECT_EQ(answered.valueOr(Deadline::after(-1s), -1), 9);
}

TEST(OneShot, ContinuationsRunOnceOutsideTheLock) {
    auto shot = OneShot<std::string>::make();
    std::vector<std::string> seen;
    // Reading the one-shot from the continuation would deadlock if it ran under the lock.
    shot->whenDelivered([&] { seen.push_back("first " + shot->wait()); });
    EXPECT_TRUE(seen.empty());
    shot->deliver("value");
    shot->deliver("again");
    shot->whenDelivered([&] { seen.push_back("after " + shot->wait()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"first value", "after value"}));
}

// A continuation or late handler that throws (which it must not), whether it runs on delivery or
// at once when given after it, neither reaches the deliverer (often a thread's body or a
// destructor, which nothing may leave by an exception) or the giver, nor keeps the other
// continuations from running; it is recorded in the log.
TEST(OneShot, AHandlerThatThrowsIsRecordedAndTheDeliveryGoesOn) {
    testing::LogCapture capture;
    std::vector<std::string> seen;
    OneShot<int> shot([](int) { throw ErrorObject("test.late", 2); });
    shot.whenDelivered([&seen] { seen.push_back("before"); });
    shot.whenDelivered([] { throw ErrorObject("test.continuation", 1); });
    shot.whenDelivered([&seen] { seen.push_back("after"); });
    bool first = false;
    EXPECT_NO_THROW(first = shot.deliver(7));
    EXPECT_TRUE(first);
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(shot.wait(), 7);
    bool late = true;
    EXPECT_NO_THROW(late = shot.deliver(8));
    EXPECT_FALSE(late);
    // Given after the delivery, a continuation runs at once and is held to the same rule.
    EXPECT_NO_THROW(shot.whenDelivered([] { throw ErrorObject("test.inline", 3); }));
    shot.whenDelivered([&seen] { seen.push_back("inline"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "after", "inline"}));

    const std::vector<log::Record> records = capture.records();
    ASSERT_EQ(records.size(), 3U);
    for (const log::Record& record : records) {
        EXPECT_EQ(record.level, log::Level::critical);
        EXPECT_EQ(record.subsystem, "app.tovik.platform");
        EXPECT_EQ(record.category, "OneShot");
        EXPECT_EQ(record.message.rfind("A one-shot's continuation or late handler threw, which it must not; the "
                                       "delivery went on: ",
                                       0),
                  0U)
            << record.message;
    }
    // Errors of no words of their own keep, beside the generic sentence, the domain and code
    // that tell which error it was, in the order they were thrown.
    const std::vector<std::string> told = {"(test.continuation, code 1)", "(test.late, code 2)",
                                           "(test.inline, code 3)"};
    for (std::size_t at = 0; at < records.size(); ++at)
        EXPECT_TRUE(records[at].message.ends_with("went on: The operation couldn\u2019t be completed. " + told[at]))
            << records[at].message;
}

TEST(OneShot, CancellableWaitEndsWithTheWaitingTask) {
    auto shot = OneShot<int>::make();
    Event waiting;
    Task<bool> waiter = Task<bool>::start([&waiting, shot] {
        waiting.set();
        try {
            shot->waitForDelivery(Deadline::never());
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    });
    waiting.wait();
    waiter.cancel();
    EXPECT_TRUE(waiter.value());
    EXPECT_FALSE(shot->isDelivered());
}

TEST(RunDetached, TimeOutFiresWhileTheCallHangsAndTheLateResultIsHandedOn) {
    auto release = std::make_shared<Event>();
    auto late = OneShot<int>::make();
    auto result = runDetached(
        [release] {
            release->wait();
            return 0;
        },
        [late](int value) { late->deliver(value); });
    EXPECT_EQ(result->valueOr(Deadline::after(50ms), -25204), -25204);
    release->set();
    EXPECT_EQ(late->wait(safety()), 0);
}

TEST(RunDetached, ResultInTimeWinsAndErrorsArriveAsFailures) {
    EXPECT_EQ(runDetached([] { return 5; })->valueOr(safety(), -1), 5);
    auto failed = runDetached([]() -> int { throw ErrorObject("test.domain", 3); });
    EXPECT_THROW(failed->wait(), ErrorObject);
}

TEST(RunDetached, TheCallRunsOutsideTheCallersTask) {
    static const TaskLocal<std::string> label("none");
    Task<std::string> caller = Task<std::string>::start([] {
        return label.withValue("caller", [] {
            checkCancellation();
            return runDetached([] { return label.get() + (isCancelled() ? " cancelled" : ""); })->wait();
        });
    });
    EXPECT_EQ(caller.value(), "none");
}

TEST(Event, WaitAnswersWhetherItWasSetInTime) {
    Event event;
    EXPECT_FALSE(event.wait(Deadline::after(-1s)));
    EXPECT_FALSE(event.wait(Deadline::after(10ms)));
    Task<void> setter = Task<void>::start([&event] { event.set(); });
    EXPECT_TRUE(event.wait(safety()));
    EXPECT_TRUE(event.isSet());
    setter.value();
}

TEST(Latch, OpensAfterTheLastCountDown) {
    Latch latch(2);
    EXPECT_FALSE(latch.wait(Deadline::after(-1s)));
    latch.countDown();
    EXPECT_EQ(latch.remaining(), 1);
    Task<void> last = Task<void>::start([&latch] { latch.countDown(); });
    EXPECT_TRUE(latch.wait(safety()));
    EXPECT_EQ(latch.remaining(), 0);
    last.value();
    EXPECT_TRUE(Latch(0).wait(Deadline::after(-1s)));
}

} // namespace
} // namespace platform

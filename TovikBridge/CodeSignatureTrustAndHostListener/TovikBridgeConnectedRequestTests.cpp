#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectedRequest.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using ConnectionResponse = std::optional<platform::Bytes>;

using platform::bytesOf;

// One connection whose peer the test controls, counting what happens to its descriptors and to
// the session pin.
struct Fixture {
    std::shared_ptr<std::atomic<bool>> peerThere = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<int>> probeCloses = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> transportCloses = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> pinReleases = std::make_shared<std::atomic<int>>(0);
    // The numbers 1 and 2 are only labels here: probe, shutdown and close are all replaced, so no
    // real descriptor is touched. Closing 2 counts as a probe close, closing any other number as a
    // transport close.
    std::shared_ptr<TovikBridgeConnectionLiveness> connection = std::make_shared<TovikBridgeConnectionLiveness>(
        1, 2, [peer = peerThere](std::int32_t) { return peer->load(); }, [](std::int32_t) {},
        [probe = probeCloses, transport = transportCloses](std::int32_t fd) { (fd == 2 ? *probe : *transport) += 1; });
    std::shared_ptr<TovikBridgeRequestTracker> tracker = std::make_shared<TovikBridgeRequestTracker>(4);
    std::shared_ptr<platform::Latch> firstPinRelease = std::make_shared<platform::Latch>(1);

    TovikBridgeConnectedRequest::RaceContext context() const {
        // The counter and the latch are captured as shared pointers, so a release that arrives
        // late from the request's task still finds them alive.
        return {connection, tracker, [pins = pinReleases, first = firstPinRelease] {
                    // Only the first release opens the latch. A second one would still raise the
                    // counter, so a double release shows up as 2 in the assertions instead of
                    // counting the latch down too far.
                    if (++*pins == 1) first->countDown();
                }};
    }
    // The pin goes back last, after the request has left the tracker.
    int pinReleasesOnceReleased() const {
        // An idle tracker does not yet prove the release, so the count is read only after the
        // latch has opened.
        firstPinRelease->wait();
        return *pinReleases;
    }
};

// A handler that says it runs, sleeps until it is cancelled and notes that, then returns `text`
// once `mayReturn` opens.
TovikBridgeConnectedRequest::Handler handlerUntilCancelled(platform::Latch& running, std::atomic<bool>& cancelled,
                                                           platform::Latch& mayReturn, std::string text) {
    // The latches and the flag are captured by reference and must outlive the handler, so a test
    // that uses this waits for the tracker to become idle before its locals go. The text is
    // copied.
    return [&running, &cancelled, &mayReturn, text] {
        running.countDown();
        try {
            // The hour is far longer than any test runs, so in practice only a cancellation ends
            // this sleep. Were it to elapse, the flag would stay false and the test would fail.
            platform::taskSleep(std::chrono::hours(1));
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
        // Holding the cancelled handler here lets a test look at the tracker while the run has
        // already ended but the handler has not.
        mayReturn.wait();
        return bytesOf(text);
    };
}

TEST(TovikBridgeConnectedRequestTest, AnswersTheHandlersResponse) {
    Fixture fixture;
    const auto request = fixture.tracker->begin();
    const auto response = TovikBridgeConnectedRequest::runRaced([] { return bytesOf("reply"); }, request, fixture.context());
    EXPECT_EQ(response, bytesOf("reply"));
    EXPECT_EQ(fixture.pinReleasesOnceReleased(), 1);
    // Needs no wait of its own: the pin has been seen to go back, and the request leaves the
    // tracker before that.
    EXPECT_EQ(fixture.tracker->pendingRequestCount(), 0);
    // A run that was answered leaves the connection as it was, with the probe descriptor open and
    // the peer still reachable.
    EXPECT_EQ(*fixture.probeCloses, 0);
    EXPECT_TRUE(fixture.connection->canReceiveResponse());
}

TEST(TovikBridgeConnectedRequestTest, AHandlerSeesTheTaskLocalsOfTheConnection) {
    // Being static, it can be read by the handler without a capture. A request task that did not
    // take over the caller's binding would answer "unset".
    static const platform::TaskLocal<std::string> connectionValue(std::string("unset"));
    Fixture fixture;
    const auto request = fixture.tracker->begin();
    const auto connectionTask = platform::Task<ConnectionResponse>::detached([&] {
        return connectionValue.withValue("connection", [&] {
            return TovikBridgeConnectedRequest::runRaced([] { return bytesOf(connectionValue.get()); }, request,
                                                         fixture.context());
        });
    });
    EXPECT_EQ(connectionTask.value(), bytesOf("connection"));
}

TEST(TovikBridgeConnectedRequestTest, APeerThatGoesAwayCancelsTheHandlerAndGetsNothing) {
    Fixture fixture;
    const auto request = fixture.tracker->begin();
    platform::Latch handlerRunning(1);
    platform::Latch letHandlerReturn(1);
    std::atomic<bool> handlerCancelled{false};
    const auto response = platform::Task<ConnectionResponse>::detached([&] {
        return TovikBridgeConnectedRequest::runRaced(
            handlerUntilCancelled(handlerRunning, handlerCancelled, letHandlerReturn, "too late"), request,
            fixture.context());
    });
    // The peer must vanish while the handler is running. Without this wait the request might be
    // cancelled before its handler began, and the handler would have nothing to note.
    handlerRunning.wait();
    fixture.peerThere->store(false);
    // The run ends although the handler is still held at its latch, so it does not wait for a
    // handler that lost the race.
    EXPECT_EQ(response.value(), std::nullopt);
    EXPECT_EQ(*fixture.probeCloses, 1);

    // The handler was cancelled, but its request counts until it has returned.
    EXPECT_EQ(fixture.tracker->pendingRequestCount(), 1);
    letHandlerReturn.countDown();
    fixture.tracker->waitForIdle();
    EXPECT_TRUE(handlerCancelled.load());
    EXPECT_EQ(fixture.pinReleasesOnceReleased(), 1);
    fixture.connection->close();
    // The failed probe already gave the probe descriptor up, so close() finds only the transport:
    // the counts go from 1 and 0 to 1 and 1.
    EXPECT_EQ(*fixture.probeCloses, 1);
    EXPECT_EQ(*fixture.transportCloses, 1);
}

TEST(TovikBridgeConnectedRequestTest, ThePeerIsWatchedOnTheConnectionsOwnThreadUntilItIsGone) {
    const auto caller = std::this_thread::get_id();
    std::atomic<int> probes{0};
    std::atomic<bool> probedElsewhere{false};
    // The peer is there for two probes and gone at the third.
    const auto connection = std::make_shared<TovikBridgeConnectionLiveness>(
        1, 2,
        [&](std::int32_t) {
            if (std::this_thread::get_id() != caller) probedElsewhere = true;
            // Probes 1 and 2 give true, and probe 3 gives false because 3 < 3 does not hold.
            return ++probes < 3;
        },
        [](std::int32_t) {}, [](std::int32_t) {});
    const auto tracker = std::make_shared<TovikBridgeRequestTracker>(1);
    platform::Latch handlerRunning(1);
    platform::Latch letHandlerReturn(1);
    // Opened beforehand, so the handler returns as soon as its sleep is cancelled.
    letHandlerReturn.countDown();
    std::atomic<bool> handlerCancelled{false};
    // Called directly on the test's thread, which makes that thread the connection's own. The 1 ms
    // interval replaces the default, and the empty last member of the context is a run without a
    // pin.
    const auto response = TovikBridgeConnectedRequest::runRaced(
        handlerUntilCancelled(handlerRunning, handlerCancelled, letHandlerReturn, "too late"), tracker->begin(),
        {connection, tracker, {}}, 1ms);
    EXPECT_EQ(response, std::nullopt);
    // The count stays at exactly 3 because a disconnected connection answers false without calling
    // its probe again.
    EXPECT_EQ(probes, 3);
    EXPECT_FALSE(probedElsewhere.load());
    tracker->waitForIdle();
    EXPECT_TRUE(handlerCancelled.load());
}

TEST(TovikBridgeConnectedRequestTest, ACancelledConnectionTaskGetsNothingAtOnce) {
    Fixture fixture;
    const auto request = fixture.tracker->begin();
    platform::Latch handlerRunning(1);
    platform::Latch returnAtOnce(1);
    returnAtOnce.countDown();
    std::atomic<bool> handlerCancelled{false};
    // The run needs a task of its own here, since the cancellation is aimed at the task that waits
    // for the outcome.
    const auto connectionTask = platform::Task<ConnectionResponse>::detached([&] {
        return TovikBridgeConnectedRequest::runRaced(
            handlerUntilCancelled(handlerRunning, handlerCancelled, returnAtOnce, "dropped"), request, fixture.context());
    });
    handlerRunning.wait();
    connectionTask.cancel();
    EXPECT_EQ(connectionTask.value(), std::nullopt);
    fixture.tracker->waitForIdle();
    EXPECT_TRUE(handlerCancelled.load());
    EXPECT_EQ(*fixture.probeCloses, 1);
    EXPECT_EQ(fixture.pinReleasesOnceReleased(), 1);
    // The peer flag is still true, so this false comes from the connection having been
    // disconnected by the cancelled run, not from a probe.
    EXPECT_FALSE(fixture.connection->canReceiveResponse());

    // Cancelled before it began: nothing starts, and the request and pin are given back.
    const auto second = fixture.tracker->begin();
    std::atomic<bool> ran{false};
    const auto preCancelled = platform::Task<ConnectionResponse>::detached([&] {
        try {
            // Keeps the task out of runRaced until the cancellation has arrived. The exception is
            // swallowed, but the task remains cancelled when the run begins.
            platform::taskSleep(std::chrono::hours(1));
        } catch (const platform::CancellationError&) {
        }
        return TovikBridgeConnectedRequest::runRaced(
            [&] {
                ran = true;
                return bytesOf("never");
            },
            second, fixture.context());
    });
    preCancelled.cancel();
    EXPECT_EQ(preCancelled.value(), std::nullopt);
    EXPECT_EQ(fixture.tracker->pendingRequestCount(), 0);
    EXPECT_FALSE(ran.load());
    // One release for each of the two runs. The latch has been open since the first, so waiting on
    // it would prove nothing; the count is read directly, and the second pin must be back by the
    // time the run returns.
    EXPECT_EQ(*fixture.pinReleases, 2);
}

TEST(TovikBridgeConnectedRequestTest, ARequestCancelledBeforeItStartedNeverRunsItsHandler) {
    Fixture fixture;
    const auto request = fixture.tracker->begin();
    // Comes after begin() and before the run, so the request is admitted and already cancelled
    // when its task starts.
    fixture.tracker->stopAcceptingAndCancelAll();
    std::atomic<bool> ran{false};
    const auto response = platform::Task<ConnectionResponse>::detached([&] {
        return TovikBridgeConnectedRequest::runRaced(
            [&] {
                ran = true;
                return bytesOf("never");
            },
            request, fixture.context());
    });
    // The request task gives the request and its pin back; the peer then goes away.
    fixture.tracker->waitForIdle();
    // Read without the latch, so this holds only if the pin was back by the time the tracker
    // became idle.
    EXPECT_EQ(*fixture.pinReleases, 1);
    fixture.peerThere->store(false);
    EXPECT_EQ(response.value(), std::nullopt);
    EXPECT_FALSE(ran.load());
}

// A run that finds no memory at one of its steps, on the connection's thread or on the request
// task's, each allocation of each in turn until a run meets none: it answers the handler's
// response or nothing and never throws, its request leaves the tracker and its pin goes back
// exactly once, and the next request of the same tracker is served. In a child process of the
// test's own, where the request task's thread is known beforehand.
TEST(TovikBridgeConnectedRequestTest, ARunWithoutMemoryAtAnyStepEndsItsRequestAndGivesItsPinBackOnce) {
    using platform::testing::AllocationRefusal;
    // In this style the child executes the test program anew for this one test, so it does not
    // inherit a process with threads left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        const AllocationRefusal::Thread requestThread = platform::testing::parkBodyThread();
        std::string complaints;
        std::int64_t refused = 0;
        for (const bool onRequestTask : {false, true}) {
            // The first complaint ends the sweep, so the verdict names the step that failed. If a
            // run makes 5 allocations on the chosen thread, ordinals 1 to 5 are refused and
            // counted, and ordinal 6 is not met and ends that pass.
            for (std::int64_t ordinal = 1; ordinal <= 200 && complaints.empty(); ++ordinal) {
                const std::string name = std::string(onRequestTask ? "on the request's task" : "on the connection's thread") +
                                         ", allocation " + std::to_string(ordinal) + ": ";
                Fixture fixture;
                const auto request = fixture.tracker->begin();
                const auto context = fixture.context();
                // Armed only after the fixture, request and context exist, so their own
                // allocations are not counted.
                AllocationRefusal::arm(onRequestTask ? requestThread : AllocationRefusal::thisThread(), ordinal);
                // The outer optional is empty when the run threw, the inner one when it answered
                // nothing.
                std::optional<ConnectionResponse> response;
                bool threw = false;
                try {
                    response = TovikBridgeConnectedRequest::runRaced([] { return bytesOf("reply"); }, request, context);
                } catch (...) {
                    threw = true;
                }
                // Met on this thread within the run, or not at all.
                bool met = !onRequestTask && !AllocationRefusal::lift();
                // Complaints allocate, so they are put together only once no refusal is armed for
                // this thread.
                if (threw) complaints += name + "the run threw\n";
                if (response && *response && **response != bytesOf("reply")) complaints += name + "another answer\n";
                if (!testing::eventually([&] { return fixture.tracker->pendingRequestCount() == 0; }))
                    complaints += name + "the request stayed in the tracker\n";
                if (!testing::eventually([&] { return *fixture.pinReleases >= 1; }))
                    complaints += name + "the pin was not given back\n";
                // The exact pin count below is final only when the request's task has ended; until
                // then a second release could still come.
                if (!platform::testing::awaitParkedBodyThread()) complaints += name + "the request's task never ended\n";
                // Lifted no earlier than this, or an allocation the task had yet to make would
                // escape the refusal and the sweep would stop too soon.
                if (onRequestTask) met = !AllocationRefusal::lift();
                if (*fixture.pinReleases != 1) complaints += name + "the pin was given back more than once\n";
                // Runs after the pin check because it shares the fixture's counter, which its own
                // release raises to 2.
                const auto next = fixture.tracker->begin();
                if (!next) {
                    complaints += name + "the next request was not admitted\n";
                } else if (TovikBridgeConnectedRequest::runRaced([] { return bytesOf("next"); }, next, fixture.context()) !=
                           bytesOf("next")) {
                    complaints += name + "the next request was not served\n";
                }
                (void)platform::testing::awaitParkedBodyThread();
                if (!met) break;
                ++refused;
            }
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every run without memory ended its request");
    };
    // The child must exit with 0 and print the sentence, so a sweep that dies on the way does not
    // pass.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every run without memory ended its request");
}

} // namespace
} // namespace tovik::bridge

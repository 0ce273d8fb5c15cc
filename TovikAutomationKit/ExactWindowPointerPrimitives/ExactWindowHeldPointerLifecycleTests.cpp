#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/InputDrivers/HeldInputAllocationTesting.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriverTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::held_pointer_lifecycle_tests {
namespace {

using platform::cg::EventType;
using Error = ExactWindowHeldPointerLifecycleError;
using Reason = ExactWindowHeldPointerTerminalReason;
using Outcome = DesktopActionOutcome;
using testing::kRoutedScriptBounds;
using testing::kRoutedScriptPoint;
using testing::RoutedDriverScript;

// Watchdog pauses that end only when the test hands out a tick, or throw when the watchdog is
// cancelled.
class WatchdogTicks {
public:
    void allow(std::int64_t count) {
        std::shared_ptr<platform::OneShot<bool>> waiting;
        {
            std::lock_guard lock(mutex_);
            available_ += count;
            waiting.swap(waiting_);
        }
        if (waiting)
            waiting->deliver(true);
    }
    void sleep() {
        for (;;) {
            // A cancelled watchdog (of an ended hold) never takes a tick meant for another.
            platform::checkCancellation();
            std::shared_ptr<platform::OneShot<bool>> turn;
            {
                std::lock_guard lock(mutex_);
                if (available_ > 0) {
                    --available_;
                    ++taken_;
                    return;
                }
                waiting_ = platform::OneShot<bool>::make();
                turn = waiting_;
            }
            turn->waitForDelivery(platform::Deadline::never());
        }
    }
    std::int64_t taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    mutable std::mutex mutex_;
    std::int64_t available_ = 0;
    std::int64_t taken_ = 0;
    std::shared_ptr<platform::OneShot<bool>> waiting_;
};

// A latch that opens once a counted call has been made `count` times more.
class CallCountdown {
public:
    void expect(std::int64_t count) {
        std::lock_guard lock(mutex_);
        latch_ = std::make_shared<platform::Latch>(count);
    }
    void called() {
        std::shared_ptr<platform::Latch> latch;
        {
            std::lock_guard lock(mutex_);
            latch = latch_;
        }
        if (latch && latch->remaining() > 0)
            latch->countDown();
    }
    void wait() {
        std::shared_ptr<platform::Latch> latch;
        {
            std::lock_guard lock(mutex_);
            latch = latch_;
        }
        latch->wait();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<platform::Latch> latch_;
};

// A fixed wall clock that, once armed, counts a latch down at the next reading.
class HeldPointerArmedWallClock final : public platform::WallClock {
public:
    platform::Date now() const override {
        std::shared_ptr<platform::Latch> armed;
        {
            std::lock_guard lock(mutex_);
            armed.swap(armed_);
        }
        if (armed)
            armed->countDown();
        return platform::Date::fromReferenceDateSeconds(1000);
    }
    void arm(std::shared_ptr<platform::Latch> latch) {
        std::lock_guard lock(mutex_);
        armed_ = std::move(latch);
    }

private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<platform::Latch> armed_;
};

constexpr std::int32_t kHeldOwnerPid = 5150;
constexpr std::uint64_t kHeldOwnerStart = 777;

// A lifecycle over the scripted driver of window 77 at (100, 100, 400, 300), on lanes in a
// temporary directory, with a fixed wall clock, a manual continuous clock and manual watchdog
// ticks. The owner's process 5150 runs as generation 777 until a test says otherwise.
class HeldPointerLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        wallClock =
            std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(1000));
        liveStarts[kHeldOwnerPid] = kHeldOwnerStart;
        lifecycle = makeLifecycle();
    }

    std::shared_ptr<ExactWindowHeldPointerLifecycle> makeLifecycle(
        std::int64_t ownerCapacity = 1024,
        ExactWindowHeldPointerLifecycle::CallerCancellationDelivery deliverCallerCancellation = {}) {
        WindowRoutedPointerDriver driver = script.driver();
        return std::make_shared<ExactWindowHeldPointerLifecycle>(
            lanes, driver,
            [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                providerCalls.called();
                const auto found = liveStarts.find(pid);
                if (found == liveStarts.end())
                    return std::nullopt;
                return found->second;
            },
            wallClock,
            [this] {
                return platform::ContinuousClock::time_point(std::chrono::nanoseconds(monotonic.load()));
            },
            [ticks = ticks] { ticks->sleep(); },
            [this] {
                if (onBeginResolution)
                    onBeginResolution();
            },
            [this](std::chrono::nanoseconds pause) {
                const platform::testing::AllocationRefusal::Pause unrefused;
                dragPauses.push_back(pause);
                if (duringDragPause)
                    duringDragPause(static_cast<std::int64_t>(dragPauses.size()));
            },
            ownerCapacity, 256, std::chrono::seconds(60), std::move(deliverCallerCancellation));
    }

    ExactWindowHeldPointerRequest request(double expiry = 5) const {
        return ExactWindowHeldPointerRequest{kRoutedScriptPoint, script.receipt.identity, kRoutedScriptBounds,
                                             ExactWindowHeldPointerButton::left, expiry};
    }
    ExactWindowHeldPointerOwner boundOwner() {
        return lifecycle->createOwner(ApplicationProcessIdentity{kHeldOwnerPid, kHeldOwnerStart});
    }
    void inMain(const std::function<void()>& change) { platform::MainActor::run(change); }
    void advance(std::chrono::nanoseconds by) { monotonic += by.count(); }
    void advanceWall(double seconds) {
        inMain([&] { wallClock->set(wallClock->now().addingTimeInterval(seconds)); });
    }
    std::vector<EventType> posted() {
        std::vector<EventType> types;
        inMain([&] { types = script.postedTypes(); });
        return types;
    }

    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator lanes{temp.path(".tovik")};
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    RoutedDriverScript script;
    std::shared_ptr<platform::FixedWallClock> wallClock;
    std::atomic<std::int64_t> monotonic{0};
    std::shared_ptr<WatchdogTicks> ticks = std::make_shared<WatchdogTicks>();
    std::map<std::int32_t, std::uint64_t> liveStarts;
    CallCountdown providerCalls;
    std::vector<std::chrono::nanoseconds> dragPauses;
    std::function<void(std::int64_t)> duringDragPause;
    // Runs in every begin once its hold has started or failed, before the begin answers.
    std::function<void()> onBeginResolution;
    std::shared_ptr<ExactWindowHeldPointerLifecycle> lifecycle;
};

// A drag across the scripted window from (150, 160) to (300, 160).
ExactWindowDragRequest heldPointerScriptedDrag(const RoutedDriverScript& script,
                                               std::int64_t durationMilliseconds, std::int64_t steps) {
    return ExactWindowDragRequest{
        "ps1_0123456789abcdef0123456789abcdef",
        UIAutomationTarget::ExactWindow(script.receipt.identity, kRoutedScriptBounds, std::nullopt),
        kRoutedScriptPoint,
        {300, 160},
        durationMilliseconds,
        steps,
        ExactWindowHeldPointerButton::left};
}

template <typename E, typename F> std::optional<E> heldErrorOf(F&& operation) {
    return testing::routedErrorOf<E>(std::forward<F>(operation));
}

// The answer of a hold that something stopped once its mouse-down was out (the primer, the
// down and the up posted), with `cause` as what stopped it.
void expectStoppedAfterThePress(const std::optional<DesktopActionFailure>& failure,
                                const std::string& cause) {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Held pointer stopped after its mouse-down; its mouse-up was sent.");
    EXPECT_EQ(failure->causeDescription(), cause);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure->outcome().dispatchState(),
              Outcome::DispatchState::mayHaveDispatched(Outcome::DispatchUnitCount::make(3)));
    EXPECT_EQ(failure->outcome().retrySafety(), Outcome::RetrySafety::unsafe);
}

TEST_F(HeldPointerLifecycleTest, TheExpiryIsJudgedFirstAndOnlyFinite005To30SecondsStart) {
    const ExactWindowHeldPointerOwner stranger{platform::UUID::random(), platform::UUID::random()};
    for (const double expiry : {0.049, 30.001, std::nan(""), std::numeric_limits<double>::infinity(), -1.0}) {
        SCOPED_TRACE(expiry);
        const auto error = heldErrorOf<Error>([&] { lifecycle->begin(stranger, request(expiry)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, Error::invalidExpiry());
        EXPECT_EQ(error->localizedDescription(),
                  "Held pointer expiry must be finite and between 0.05 and 30 seconds");
    }
    EXPECT_EQ(lifecycle->holdCount(), 0);
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    for (const double expiry : {0.05, 30.0}) {
        SCOPED_TRACE(expiry);
        const auto begun = lifecycle->begin(owner, request(expiry));
        EXPECT_EQ(begun.payload.expiresAtReferenceDateSeconds, 1000 + expiry);
        lifecycle->terminate(owner, begun.payload, Reason::released);
    }
    EXPECT_TRUE(posted().size() == 6U);
}

TEST_F(HeldPointerLifecycleTest, AHoldWhoseDownPostThrowsReleasesItsButtonAndStartsNoHold) {
    // Each post of the down phase throws in turn: the primer, then the mouse-down.
    for (const std::int64_t failing : {0, 1}) {
        SCOPED_TRACE("post " + std::to_string(failing) + " throws");
        inMain([&] {
            script = RoutedDriverScript{};
            script.onPost = [failing, posts = std::int64_t{0}]() mutable {
                if (posts++ == failing)
                    throw TovikError::operationError("The event tap refused the event");
            };
        });
        lifecycle = makeLifecycle();
        const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
        EXPECT_THROW(lifecycle->begin(owner, request()), std::exception);
        const std::vector<EventType> expected =
            failing == 0 ? std::vector<EventType>{EventType::mouseMoved}
                         : std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                                  EventType::leftMouseUp};
        EXPECT_EQ(posted(), expected);
        // The owner may hold again, and that hold ends with exactly one more mouse-up.
        inMain([&] { script.onPost = nullptr; });
        const auto begun = lifecycle->begin(owner, request());
        lifecycle->terminate(owner, begun.payload, Reason::released);
        const std::vector<EventType> all = posted();
        EXPECT_EQ(std::count(all.begin(), all.end(), EventType::leftMouseDown),
                  std::count(all.begin(), all.end(), EventType::leftMouseUp));
        inMain([&] { script = RoutedDriverScript{}; });
        lifecycle->disconnect(owner);
    }
}

TEST_F(HeldPointerLifecycleTest, ABeginIsRefusedInOrderBeforeAnythingChanges) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    const ExactWindowHeldPointerOwner otherSecret{owner.identifier, platform::UUID::random()};
    {
        const auto error = heldErrorOf<Error>([&] { lifecycle->begin(otherSecret, request()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, Error::ownerUnknown());
    }
    {
        ExactWindowHeldPointerRequest moved = request();
        moved.windowBounds = platform::Rect(101, 100, 400, 300);
        const auto error = heldErrorOf<TovikError>([&] { lifecycle->begin(owner, moved); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TovikError::snapshotStale(
                              "Exact-window receipt bounds do not match the captured window identity"));
    }
    // The right and bottom edges are outside, the left and top inside.
    for (const platform::Point outside :
         {platform::Point{500, 160}, platform::Point{150, 400}, platform::Point{std::nan(""), 160}}) {
        ExactWindowHeldPointerRequest edge = request();
        edge.point = outside;
        const auto error = heldErrorOf<Error>([&] { lifecycle->begin(owner, edge); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error,
                  Error::operationFailed("Held pointer point is outside the exact target window bounds"));
    }
    EXPECT_EQ(lifecycle->holdCount(), 0);
    EXPECT_TRUE(posted().empty());

    ExactWindowHeldPointerRequest corner = request();
    corner.point = platform::Point{100, 100};
    const auto begun = lifecycle->begin(owner, corner);
    {
        const auto error = heldErrorOf<Error>([&] { lifecycle->begin(owner, request()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, Error::ownerAlreadyHolding());
    }
    lifecycle->terminate(owner, begun.payload, Reason::released);
    // Idle again once the hold completed.
    lifecycle->terminate(owner, lifecycle->begin(owner, request()).payload, Reason::released);
}

TEST_F(HeldPointerLifecycleTest, AHoldPostsItsDownPhaseAndEndsWithOneMouseUpItsTerminationKeeps) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    const auto begun = lifecycle->begin(owner, request());
    const ExactWindowHeldPointerReceipt& receipt = begun.payload;
    EXPECT_EQ(receipt.ownerIdentifier, owner.identifier);
    EXPECT_NE(receipt.ownerIdentifier, owner.secret);
    EXPECT_EQ(receipt.point, kRoutedScriptPoint);
    EXPECT_EQ(receipt.expiresAtReferenceDateSeconds, 1005);
    ASSERT_TRUE(begun.outcome);
    EXPECT_EQ(*begun.outcome, Outcome::dispatchedUnverified(
                                  Outcome::Route::local,
                                  Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                                                    Outcome::Delivery::Mode::background},
                                  Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                  Outcome::DispatchUnitCount::make(2)));
    ASSERT_TRUE(begun.targetIdentity && begun.targetIdentity->exactWindow());
    EXPECT_EQ(begun.targetIdentity->exactWindow()->identity(), script.receipt.identity);
    EXPECT_EQ(posted(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown}));

    for (const platform::Point sample :
         {platform::Point{200, 160}, platform::Point{250, 170}, platform::Point{300, 180}})
        lifecycle->move(owner, receipt, sample);
    const ExactWindowHeldPointerTermination ended = lifecycle->terminate(owner, receipt, Reason::released);
    EXPECT_EQ(ended.reason, Reason::released);
    EXPECT_EQ(ended.lifecycleDispatchedUnitCount, 6);
    EXPECT_EQ(ended.cleanupOutcome.dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    std::vector<testing::RoutedScriptPost> posts;
    inMain([&] { posts = script.posts; });
    ASSERT_EQ(posts.size(), 6U);
    EXPECT_EQ(posts.back().event.type(), EventType::leftMouseUp);
    // At the last sample's point, inside the window.
    EXPECT_EQ(posts.back().event.windowLocation(), (platform::Point{200, 80}));
    EXPECT_EQ(ticks->taken(), 0);

    // Asked again, it tells how the hold ended, whatever reason is asked for now.
    EXPECT_EQ(lifecycle->terminate(owner, receipt, Reason::revoked), ended);
    ExactWindowHeldPointerReceipt changed = receipt;
    changed.button = ExactWindowHeldPointerButton::right;
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->terminate(owner, changed, Reason::released); }),
              Error::receiptMismatch());
    EXPECT_EQ(heldErrorOf<Error>([&] {
                  lifecycle->move(owner, receipt, {210, 160});
              }),
              Error::receiptMismatch());
    const ExactWindowHeldPointerOwner other = lifecycle->createOwner(std::nullopt);
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->terminate(other, receipt, Reason::released); }),
              Error::ownerMismatch());
    ExactWindowHeldPointerReceipt unknown = receipt;
    unknown.token = platform::UUID::random();
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->terminate(owner, unknown, Reason::released); }),
              Error::receiptUnknown());
    EXPECT_EQ(posted().size(), 6U);
}

TEST_F(HeldPointerLifecycleTest,
       TheWatchdogGivesTheFirstReasonThatHoldsAndSendsTheMouseUpOnlyToItsGeneration) {
    struct WatchdogCase {
        std::string name;
        bool ownerGone;
        bool pastDeadline;
        bool generationChanged;
        bool routeChanged;
        Reason reason;
    };
    const std::vector<WatchdogCase> cases = {
        {"owner gone, deadline passed, window changed", true, true, false, true, Reason::ownerDisconnected},
        {"deadline passed and window changed", false, true, false, true, Reason::expired},
        {"generation and route changed", false, false, true, true, Reason::processGenerationChanged},
        {"route changed", false, false, false, true, Reason::windowChanged},
    };
    for (const WatchdogCase& watchdogCase : cases) {
        SCOPED_TRACE(watchdogCase.name);
        inMain([&] {
            script = RoutedDriverScript{};
            liveStarts[kHeldOwnerPid] = kHeldOwnerStart;
        });
        lifecycle = makeLifecycle();
        const ExactWindowHeldPointerOwner owner = boundOwner();
        const ExactWindowHeldPointerOwner spare = boundOwner();
        const auto receipt = lifecycle->begin(owner, request()).payload;
        inMain([&] {
            if (watchdogCase.ownerGone)
                liveStarts[kHeldOwnerPid] = kHeldOwnerStart + 1;
            script.generationCurrent = !watchdogCase.generationChanged;
            script.routeAnswers = {!watchdogCase.routeChanged};
            script.routeChecks = 0;
        });
        if (watchdogCase.pastDeadline)
            advance(std::chrono::seconds(5));
        // The watchdog's check asks for the owner's generation first, and decides without
        // suspending.
        providerCalls.expect(1);
        ticks->allow(1);
        providerCalls.wait();

        if (watchdogCase.reason == Reason::processGenerationChanged) {
            const auto failure = heldErrorOf<DesktopActionFailure>(
                [&] { lifecycle->terminate(owner, receipt, Reason::released); });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), "Held pointer cleanup did not complete");
            EXPECT_EQ(failure->causeDescription(),
                      "The original process generation disappeared; mouse-up was not sent to a recycled PID");
            EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
            EXPECT_EQ(posted().size(), 2U);
            continue;
        }
        const ExactWindowHeldPointerTermination ended =
            lifecycle->terminate(owner, receipt, Reason::released);
        EXPECT_EQ(ended.reason, watchdogCase.reason);
        EXPECT_EQ(ended.lifecycleDispatchedUnitCount, 3);
        EXPECT_EQ(posted().back(), EventType::leftMouseUp);
        if (watchdogCase.reason == Reason::ownerDisconnected) {
            // The owner and its records go; the hold's own record stays for its receipt.
            EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->disconnect(owner); }), Error::ownerUnknown());
            EXPECT_EQ(lifecycle->terminate(owner, receipt, Reason::revoked).reason,
                      Reason::ownerDisconnected);
            EXPECT_EQ(lifecycle->ownerCount(), 1);
            lifecycle->disconnect(spare);
        }
    }
}

TEST_F(HeldPointerLifecycleTest, AReleaseBeforeTheFirstTickWinsAndAnExpiredRecordIsKeptSixtySeconds) {
    const ExactWindowHeldPointerOwner owner = boundOwner();
    const auto first = lifecycle->begin(owner, request()).payload;
    EXPECT_EQ(lifecycle->terminate(owner, first, Reason::released).reason, Reason::released);
    EXPECT_EQ(ticks->taken(), 0);

    const auto second = lifecycle->begin(owner, request(1)).payload;
    advance(std::chrono::seconds(1));
    providerCalls.expect(1);
    ticks->allow(1);
    providerCalls.wait();
    const ExactWindowHeldPointerTermination ended = lifecycle->terminate(owner, second, Reason::released);
    EXPECT_EQ(ended.reason, Reason::expired);
    EXPECT_EQ(ended.lifecycleDispatchedUnitCount, 3);
    advanceWall(59.5);
    EXPECT_EQ(lifecycle->terminate(owner, second, Reason::released), ended);
    advanceWall(0.5);
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->terminate(owner, second, Reason::released); }),
              Error::receiptUnknown());
}

TEST_F(HeldPointerLifecycleTest, BeyondTwoHundredFiftySixRecordsTheEarliestCompletionGoesTiesByToken) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    std::vector<ExactWindowHeldPointerReceipt> receipts;
    for (int index = 0; index < 257; ++index) {
        if (index == 2)
            advanceWall(1);
        const auto receipt = lifecycle->begin(owner, request()).payload;
        lifecycle->terminate(owner, receipt, Reason::released);
        receipts.push_back(receipt);
    }
    EXPECT_EQ(lifecycle->holdCount(), 256);
    const bool firstSortsFirst = receipts[0].token.uuidString() < receipts[1].token.uuidString();
    const auto& pruned = firstSortsFirst ? receipts[0] : receipts[1];
    const auto& kept = firstSortsFirst ? receipts[1] : receipts[0];
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->terminate(owner, pruned, Reason::released); }),
              Error::receiptUnknown());
    EXPECT_EQ(lifecycle->terminate(owner, kept, Reason::revoked).reason, Reason::released);
}

TEST_F(HeldPointerLifecycleTest, OwnersAreBoundedAndNeverPruned) {
    lifecycle = makeLifecycle(3);
    const ExactWindowHeldPointerOwner first = lifecycle->createOwner(std::nullopt);
    lifecycle->terminate(first, lifecycle->begin(first, request()).payload, Reason::released);
    lifecycle->createOwner(std::nullopt);
    lifecycle->createOwner(std::nullopt);
    advanceWall(120);
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->createOwner(std::nullopt); }),
              Error::ownerCapacityExceeded());
    // Disconnecting an idle owner removes it with its records.
    const auto none = lifecycle->disconnect(first);
    EXPECT_FALSE(none);
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->disconnect(first); }), Error::ownerUnknown());
    lifecycle->createOwner(std::nullopt);
}

TEST_F(HeldPointerLifecycleTest, TheDefaultCapacityIs1024Owners) {
    for (int index = 0; index < 1024; ++index)
        lifecycle->createOwner(std::nullopt);
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->createOwner(std::nullopt); }),
              Error::ownerCapacityExceeded());
}

TEST_F(HeldPointerLifecycleTest, AFailedCleanUpIsRecordedAndNeverRetried) {
    struct CleanupCase {
        std::string name;
        std::function<void(RoutedDriverScript&)> breakIt;
        std::string cause;
    };
    const std::vector<CleanupCase> cases = {
        {"generation gone", [](RoutedDriverScript& s) { s.generationCurrent = false; },
         "The original process generation disappeared; mouse-up was not sent to a recycled PID"},
        {"no private post", [](RoutedDriverScript& s) { s.privatePostAvailable = false; },
         "Service unavailable: SkyLight PID pointer routing is unavailable; no desktop-global fallback was "
         "used"},
    };
    for (const CleanupCase& cleanupCase : cases) {
        SCOPED_TRACE(cleanupCase.name);
        inMain([&] {
            script = RoutedDriverScript{};
            script.transport = WindowRoutedPointerTransport::skyLight;
        });
        lifecycle = makeLifecycle();
        const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
        const auto receipt = lifecycle->begin(owner, request()).payload;
        lifecycle->move(owner, receipt, {200, 160});
        inMain([&] { cleanupCase.breakIt(script); });
        const auto failure =
            heldErrorOf<DesktopActionFailure>([&] { lifecycle->terminate(owner, receipt, Reason::revoked); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Held pointer cleanup did not complete");
        EXPECT_EQ(failure->hint(),
                  "The original target generation must be inspected before any further pointer input.");
        EXPECT_EQ(failure->causeDescription(), cleanupCase.cause);
        EXPECT_EQ(failure->outcome().state(), Outcome::State::partial);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(3));
        EXPECT_EQ(posted().size(), 3U);
        // Every later question about the hold answers the recorded failure, and nothing is posted again.
        EXPECT_EQ(heldErrorOf<DesktopActionFailure>(
                      [&] { lifecycle->terminate(owner, receipt, Reason::released); }),
                  failure);
        EXPECT_EQ(posted().size(), 3U);
        // The owner is idle again.
        inMain([&] { script = RoutedDriverScript{}; });
        lifecycle->disconnect(owner);
    }
}

// The hold's mouse-up is made with its mouse-down and with each sample, so events that can no
// longer be made or stamped by the time the hold ends do not keep the button down.
TEST_F(HeldPointerLifecycleTest, EventsThatCanNoLongerBeMadeStillLetTheHoldEndWithItsMouseUp) {
    const std::vector<std::pair<std::string, std::function<void(RoutedDriverScript&)>>> cases = {
        {"no event", [](RoutedDriverScript& s) { s.makesEvents = false; }},
        {"no stamping", [](RoutedDriverScript& s) { s.stamps = false; }},
    };
    for (const auto& [name, breakIt] : cases) {
        SCOPED_TRACE(name);
        inMain([&] { script = RoutedDriverScript{}; });
        lifecycle = makeLifecycle();
        const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
        const auto receipt = lifecycle->begin(owner, request()).payload;
        lifecycle->move(owner, receipt, {200, 160});
        inMain([&] { breakIt(script); });
        const ExactWindowHeldPointerTermination ended = lifecycle->terminate(owner, receipt, Reason::revoked);
        EXPECT_EQ(ended.reason, Reason::revoked);
        EXPECT_EQ(ended.lifecycleDispatchedUnitCount, 4);
        std::vector<testing::RoutedScriptPost> posts;
        inMain([&] { posts = script.posts; });
        ASSERT_EQ(posts.size(), 4U);
        EXPECT_EQ(posts.back().event.type(), EventType::leftMouseUp);
        EXPECT_EQ(posts.back().event.windowLocation(), (platform::Point{100, 60})) << "at the last sample";
        lifecycle->disconnect(owner);
    }
}

// Makes the next thread start asked for on the calling thread fail, until that thread posts an
// event after it: the watchdog's start, asked for by the hold's own thread after its mouse-down.
thread_local std::optional<platform::detail::ScopedThreadStartFailure> heldPointerWatchdogStartFailure;

void failTheHoldsNextThreadStart() {
    heldPointerWatchdogStartFailure.emplace([](std::int64_t attempt) { return attempt == 0; });
}

void endTheHoldsThreadStartFailure() {
    if (heldPointerWatchdogStartFailure && heldPointerWatchdogStartFailure->attempts() > 0)
        heldPointerWatchdogStartFailure.reset();
}

// Once the button is down nothing may leave it so: a hold whose watchdog cannot start is never
// handed out as live, and its mouse-up reaches the generation that saw the down first.
TEST_F(HeldPointerLifecycleTest, AHoldWhoseWatchdogCannotStartEndsWithItsMouseUpBeforeBeginAnswers) {
    inMain([&] { script.onPost = endTheHoldsThreadStartFailure; });
    lifecycle = makeLifecycle();
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    // Runs on the hold's thread, inside its lanes, right before the mouse-down.
    platform::testing::LogCapture log;
    const auto failure = heldErrorOf<DesktopActionFailure>(
        [&] { lifecycle->begin(owner, request(), failTheHoldsNextThreadStart); });
    // The press and its release went out, so what the click did is unknown.
    expectStoppedAfterThePress(failure, "pthread_create: EAGAIN (Resource temporarily unavailable)");
    // Its clean-up did not fail: the log says how the hold ended, not that a release is owed.
    std::vector<std::string> ends;
    for (const auto& record : log.records())
        if (record.message.starts_with("Held pointer"))
            ends.push_back(record.message);
    EXPECT_EQ(ends, std::vector<std::string>{"Held pointer ended with a failure: <private>"});
    std::vector<testing::RoutedScriptPost> posts;
    inMain([&] { posts = script.posts; });
    ASSERT_EQ(posts.size(), 3U);
    EXPECT_EQ(posts[1].event.type(), EventType::leftMouseDown);
    EXPECT_EQ(posts[2].event.type(), EventType::leftMouseUp);
    EXPECT_EQ(posts[2].pid, posts[1].pid);
    EXPECT_EQ(posts[2].event.windowLocation(), posts[1].event.windowLocation());
    EXPECT_EQ(ticks->taken(), 0) << "no watchdog ran";

    // The owner is idle again, and its next hold ends with one mouse-up of its own.
    const auto begun = lifecycle->begin(owner, request());
    lifecycle->terminate(owner, begun.payload, Reason::released);
    EXPECT_EQ(posted().size(), 6U);
}

// Every allocation made while a hold's button is down fails once, in turn, on the thread that
// makes it: the hold's own (from its mouse-down to its wait for a reason and on to the
// mouse-up), or the thread that drags the held button (its moves, its release). Whatever fails, the mouse-up
// reaches the window before the road answers, and the answer says input may have gone out and must not be
// retried blindly. Each road runs in a child of its own, so that nothing refused reaches the rest of the
// tests.
TEST_F(HeldPointerLifecycleTest, NoAllocationThatFailsWhileTheButtonIsDownKeepsItDown) {
    struct HeldRoad {
        std::string name;
        // Refuses the caller's allocations instead of those of the thread that posts the press.
        bool refusesTheCaller;
        std::function<void(const ExactWindowHeldPointerOwner&, testing::PressWindow&)> run;
    };
    const std::vector<HeldRoad> roads{
        {"a hold begun and released", false,
         [&](const ExactWindowHeldPointerOwner& owner, testing::PressWindow&) {
             const auto receipt = lifecycle->begin(owner, request()).payload;
             lifecycle->terminate(owner, receipt, Reason::released);
         }},
        {"an exact-window drag", true,
         [&](const ExactWindowHeldPointerOwner&, testing::PressWindow&) {
             (void)lifecycle->drag(heldPointerScriptedDrag(script, 30, 3), std::nullopt, {});
         }},
    };
    const auto runRoad = [&](const HeldRoad& road, std::int64_t ordinal) {
        inMain([&] { script = RoutedDriverScript{}; });
        lifecycle = makeLifecycle();
        const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
        testing::PressWindow window(
            ordinal, road.refusesTheCaller ? std::optional(platform::testing::AllocationRefusal::thisThread())
                                           : std::nullopt);
        inMain([&] {
            script.onPost = [&] { window.posted(script.posts.back().event, script.posts.back().pid); };
        });
        std::exception_ptr failure;
        try {
            road.run(owner, window);
        } catch (...) {
            failure = std::current_exception();
        }
        testing::PressWindowRun run = testing::judgePressWindow(window, failure);
        inMain([&] { script.onPost = nullptr; });
        // Anything the road kept for its owner ends with the owner.
        try {
            lifecycle->disconnect(owner);
        } catch (...) {
        }
        return run;
    };
    testing::expectEveryRoadReleasesWhateverAllocationFails(roads, runRoad);
}

// A begin that fails on its own once its hold pressed the button hands out no receipt, so it
// ends the hold itself: the mouse-up is out before the begin answers, and the answer says the
// press may have acted.
TEST_F(HeldPointerLifecycleTest, ABeginThatFailsAfterThePressEndsItsHoldWithTheMouseUpFirst) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    std::vector<EventType> postedWhenTheBeginFailed;
    onBeginResolution = [&] {
        postedWhenTheBeginFailed = script.postedTypes();
        throw TovikError::operationError("The begin lost its caller");
    };
    const auto failure = heldErrorOf<DesktopActionFailure>([&] { lifecycle->begin(owner, request()); });
    EXPECT_EQ(postedWhenTheBeginFailed,
              (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown}));
    EXPECT_EQ(posted(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                                EventType::leftMouseUp}));
    expectStoppedAfterThePress(failure, "The begin lost its caller");

    // A hold that failed before its press has answered already: its own failure is the answer.
    inMain([&] {
        script = RoutedDriverScript{};
        script.routeAnswers = {false};
    });
    lifecycle = makeLifecycle();
    const ExactWindowHeldPointerOwner second = lifecycle->createOwner(std::nullopt);
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->begin(second, request()); }),
              Error::operationFailed(TovikError::snapshotStale("Background pointer target disappeared or "
                                                               "changed owner, process generation, or bounds")
                                         .localizedDescription()));
    EXPECT_TRUE(posted().empty());

    // The owner is idle again.
    onBeginResolution = nullptr;
    inMain([&] { script.routeAnswers = {true}; });
    lifecycle->terminate(second, lifecycle->begin(second, request()).payload, Reason::released);
    EXPECT_EQ(posted().size(), 3U);
}

// A live hold answers only to its whole owner: its identifier with another secret, or another
// owner, can neither release, revoke, move nor disconnect it, and nothing is posted for them.
TEST_F(HeldPointerLifecycleTest, OnlyTheWholeOwnerEndsOrMovesALiveHold) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    const ExactWindowHeldPointerOwner other = lifecycle->createOwner(std::nullopt);
    const auto receipt = lifecycle->begin(owner, request()).payload;
    const ExactWindowHeldPointerOwner forged{owner.identifier, other.secret};
    for (const Reason reason : {Reason::released, Reason::revoked}) {
        SCOPED_TRACE(platform::rawValue(reason));
        EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->terminate(forged, receipt, reason); }),
                  Error::ownerMismatch());
        EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->terminate(other, receipt, reason); }),
                  Error::ownerMismatch());
    }
    EXPECT_EQ(heldErrorOf<Error>([&] {
                  lifecycle->move(forged, receipt, {200, 160});
              }),
              Error::receiptMismatch());
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->disconnect(forged); }), Error::ownerUnknown());
    EXPECT_FALSE(lifecycle->disconnect(other)) << "another owner ends only its own, idle, state";
    EXPECT_EQ(posted(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown}))
        << "the button is still down, for its owner only";

    const ExactWindowHeldPointerTermination ended = lifecycle->terminate(owner, receipt, Reason::released);
    EXPECT_EQ(ended.reason, Reason::released);
    EXPECT_EQ(posted().size(), 3U);
}

// What the holds run on may be taken away (the host stops) while a button is still held for a
// client: ending every hold releases it first, as the owner's disconnect would, and leaves idle
// owners alone.
TEST_F(HeldPointerLifecycleTest, EndingEveryHoldReleasesEachHeldButtonAsItsOwnersDisconnectWould) {
    const ExactWindowHeldPointerOwner holding = lifecycle->createOwner(std::nullopt);
    const ExactWindowHeldPointerOwner idle = lifecycle->createOwner(std::nullopt);
    lifecycle->terminate(idle, lifecycle->begin(idle, request()).payload, Reason::released);
    const auto receipt = lifecycle->begin(holding, request()).payload;
    lifecycle->move(holding, receipt, {200, 160});

    lifecycle->endEveryHold();
    const std::vector<EventType> afterwards = posted();
    ASSERT_EQ(afterwards.size(), 7U);
    EXPECT_EQ(afterwards.back(), EventType::leftMouseUp);
    const ExactWindowHeldPointerTermination ended = lifecycle->terminate(holding, receipt, Reason::released);
    EXPECT_EQ(ended.reason, Reason::ownerDisconnected);
    EXPECT_EQ(ended.lifecycleDispatchedUnitCount, 4);
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->disconnect(holding); }), Error::ownerUnknown());

    // Nothing is left to end, and the idle owner holds again.
    lifecycle->endEveryHold();
    EXPECT_EQ(posted().size(), 7U);
    lifecycle->terminate(idle, lifecycle->begin(idle, request()).payload, Reason::released);
    EXPECT_EQ(posted().size(), 10U);
}

// Whoever may wait for the holds' ends only so long asks them all at once: the ask returns
// before any hold has ended, each is asked as its owner's disconnect would, and its task ends
// only once the last has. With nothing to wait with (no thread for the task) the holds are
// asked all the same; with no hold running there is nothing to wait for.
TEST_F(HeldPointerLifecycleTest, AskingEveryHoldToEndReturnsAtOnceAndItsTaskEndsWithTheHolds) {
    EXPECT_FALSE(lifecycle->askEveryHoldToEnd());
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    const auto receipt = lifecycle->begin(owner, request()).payload;
    platform::Latch upPosted(1), mayEnd(1);
    inMain([&] {
        script.onPost = [&] {
            if (script.posts.back().event.type() != EventType::leftMouseUp)
                return;
            upPosted.countDown();
            mayEnd.wait();
        };
    });
    const std::optional<platform::Task<void>> ending = lifecycle->askEveryHoldToEnd();
    ASSERT_TRUE(ending);
    upPosted.wait();
    EXPECT_FALSE(ending->isFinished()) << "the hold is still sending its mouse-up";
    mayEnd.countDown();
    ending->value();
    inMain([&] { script.onPost = nullptr; });
    EXPECT_EQ(posted(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                                EventType::leftMouseUp}));
    EXPECT_EQ(lifecycle->terminate(owner, receipt, Reason::released).reason, Reason::ownerDisconnected);
    EXPECT_FALSE(lifecycle->askEveryHoldToEnd()) << "an ended hold is not asked again";

    using Failure = platform::detail::ScopedThreadStartFailure::Failure;
    for (const Failure failure : {Failure::noThread, Failure::noMemory}) {
        SCOPED_TRACE(failure == Failure::noThread ? "no thread" : "no memory");
        const ExactWindowHeldPointerOwner holding = lifecycle->createOwner(std::nullopt);
        const auto held = lifecycle->begin(holding, request()).payload;
        const std::size_t before = posted().size();
        {
            const platform::detail::ScopedThreadStartFailure noThreads({}, failure);
            bool threw = false;
            try {
                (void)lifecycle->askEveryHoldToEnd();
            } catch (...) {
                threw = true;
            }
            EXPECT_TRUE(threw);
            EXPECT_EQ(noThreads.failures(), 1);
        }
        const ExactWindowHeldPointerTermination ended = lifecycle->terminate(holding, held, Reason::released);
        EXPECT_EQ(ended.reason, Reason::ownerDisconnected);
        EXPECT_EQ(posted().size(), before + 1);
        EXPECT_EQ(posted().back(), EventType::leftMouseUp);
    }
}

// A hold still on its way to its press when every hold is asked to end (a begin in flight as the
// host stops) never presses: its begin answers that it did not start, the ask's task ends with
// it, and its owner is gone, as after its disconnect.
TEST_F(HeldPointerLifecycleTest, AHoldAskedToEndBeforeItsPressNeverPresses) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    const auto validating = std::make_shared<platform::Latch>(1);
    const auto mayPress = std::make_shared<platform::Latch>(1);
    const auto begun = platform::Task<std::optional<Error>>::detached([this, owner, validating, mayPress] {
        return heldErrorOf<Error>([&] {
            lifecycle->begin(owner, request(), [validating, mayPress] {
                validating->countDown();
                mayPress->wait();
            });
        });
    });
    validating->wait();
    const std::optional<platform::Task<void>> ending = lifecycle->askEveryHoldToEnd();
    ASSERT_TRUE(ending);
    EXPECT_FALSE(ending->isFinished()) << "the hold is still in its lanes";
    mayPress->countDown();
    ending->value();
    EXPECT_EQ(begun.value(), Error::cancelledBeforeDispatch());
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(heldErrorOf<Error>([&] { lifecycle->begin(owner, request()); }), Error::ownerUnknown());
}

// A hold whose task cannot start never runs, so it must not keep its owner holding either.
TEST_F(HeldPointerLifecycleTest, AHoldWhoseTaskCannotStartLeavesItsOwnerIdle) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    {
        const platform::detail::ScopedThreadStartFailure noThreads;
        EXPECT_THROW(lifecycle->begin(owner, request()), platform::PosixError);
    }
    EXPECT_EQ(lifecycle->holdCount(), 0);
    EXPECT_TRUE(posted().empty());
    lifecycle->terminate(owner, lifecycle->begin(owner, request()).payload, Reason::released);
    EXPECT_EQ(posted().size(), 3U);
}

TEST_F(HeldPointerLifecycleTest, MovesStopAtTheDeadlineAndRefuseAnyOtherReceipt) {
    const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
    const auto receipt = lifecycle->begin(owner, request(1)).payload;
    ExactWindowHeldPointerReceipt other = receipt;
    other.expiresAtReferenceDateSeconds += 1;
    EXPECT_EQ(heldErrorOf<Error>([&] {
                  lifecycle->move(owner, other, {200, 160});
              }),
              Error::receiptMismatch());
    EXPECT_EQ(posted().size(), 2U);
    // A sample outside the window is the driver's refusal; the hold stays.
    EXPECT_EQ(heldErrorOf<TovikError>([&] {
                  lifecycle->move(owner, receipt, {500, 160});
              }),
              TovikError::operationError("Drag sample must be finite and inside the exact window"));
    lifecycle->move(owner, receipt, {200, 160});
    advance(std::chrono::seconds(1));
    EXPECT_EQ(heldErrorOf<Error>([&] {
                  lifecycle->move(owner, receipt, {210, 160});
              }),
              Error::operationFailed("Held pointer is already terminal"));
    EXPECT_EQ(heldErrorOf<Error>([&] {
                  lifecycle->move(owner, receipt, {220, 160});
              }),
              Error::receiptMismatch());
    const ExactWindowHeldPointerTermination ended = lifecycle->terminate(owner, receipt, Reason::released);
    EXPECT_EQ(ended.reason, Reason::expired);
    EXPECT_EQ(ended.lifecycleDispatchedUnitCount, 4);
}

// The fixture with the hold's window lane taken by another task until the test lets it go; the
// lifecycle on these lanes reports when its hold task waits for them.
class HeldPointerBlockedLaneTest : public HeldPointerLifecycleTest {
protected:
    void SetUp() override {
        HeldPointerLifecycleTest::SetUp();
        retries.expect(1);
        held = std::make_shared<ExactWindowHeldPointerLifecycle>(
            waiting, script.driver(), [](std::int32_t) { return std::optional<std::uint64_t>(); }, armedClock,
            [this] {
                return platform::ContinuousClock::time_point(std::chrono::nanoseconds(monotonic.load()));
            },
            [ticks = ticks] { ticks->sleep(); }, ExactWindowHeldPointerLifecycle::BeginResolutionHook(),
            ExactWindowHeldPointerLifecycle::DragSleeper(), 1024, 256, std::chrono::seconds(60),
            [job = cancellationJob, started = cancellationStarted](std::function<void()> delivery) {
                *job = std::move(delivery);
                started->countDown();
            });
        auto taken = std::make_shared<platform::Latch>(1);
        blocker = platform::Task<void>::detached(
            [holder = holder, identity = script.receipt.identity, taken, release = releaseLane] {
                holder->run(DesktopOperationScope::window(identity), DesktopOperationAccess::write, [&] {
                    taken->countDown();
                    release->wait();
                });
            });
        taken->wait();
    }
    void TearDown() override {
        if (releaseLane->remaining() > 0)
            releaseLane->countDown();
        blocker->value();
    }
    // Begins a hold in a task of its own, once its hold task waits for the lane.
    platform::Task<std::optional<Error>>
    beginWaitingForTheLane(const ExactWindowHeldPointerOwner& owner,
                           const ExactWindowHeldPointerRequest& holdRequest) {
        auto begun = platform::Task<std::optional<Error>>::detached([held = held, owner, holdRequest] {
            return heldErrorOf<Error>([&] { held->begin(owner, holdRequest); });
        });
        retries.wait();
        return begun;
    }

    platform::testing::TempDir blockedTemp;
    CallCountdown retries;
    DesktopOperationLaneCoordinator waiting{blockedTemp.path(".tovik"), std::chrono::seconds(15),
                                            DesktopOperationLaneCoordinator::defaultNow(), [this] {
                                                retries.called();
                                                platform::taskSleep(std::chrono::milliseconds(1));
                                            }};
    std::shared_ptr<DesktopOperationLaneCoordinator> holder =
        std::make_shared<DesktopOperationLaneCoordinator>(blockedTemp.path(".tovik"));
    std::shared_ptr<HeldPointerArmedWallClock> armedClock = std::make_shared<HeldPointerArmedWallClock>();
    std::shared_ptr<platform::Latch> releaseLane = std::make_shared<platform::Latch>(1);
    // The job that tells a hold its caller was cancelled, kept until the test runs it.
    std::shared_ptr<std::function<void()>> cancellationJob = std::make_shared<std::function<void()>>();
    std::shared_ptr<platform::Latch> cancellationStarted = std::make_shared<platform::Latch>(1);
    std::optional<platform::Task<void>> blocker;
    std::shared_ptr<ExactWindowHeldPointerLifecycle> held;
};

TEST_F(HeldPointerBlockedLaneTest, DisconnectingAnOwnerWaitingForItsLanePostsNothing) {
    const ExactWindowHeldPointerOwner owner = held->createOwner(std::nullopt);
    const auto begun = beginWaitingForTheLane(owner, request());
    // The disconnect reads the clock to prune, then signals without suspending: the lane is let go
    // at that reading, and the hold task needs the main domain the disconnect holds until then.
    armedClock->arm(releaseLane);
    const auto ended = held->disconnect(owner);
    EXPECT_EQ(begun.value(), Error::cancelledBeforeDispatch());
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, Reason::ownerDisconnected);
    EXPECT_EQ(ended->lifecycleDispatchedUnitCount, 0);
    EXPECT_EQ(ended->cleanupOutcome, ExactWindowHeldPointerLifecycle::noChangeCleanupOutcome());
    EXPECT_TRUE(posted().empty());
}

TEST_F(HeldPointerBlockedLaneTest, ACallerCancelledWhileItsHoldWaitsForTheLanePostsNothing) {
    const ExactWindowHeldPointerOwner owner = held->createOwner(std::nullopt);
    auto begun = beginWaitingForTheLane(owner, request());
    begun.cancel();
    cancellationStarted->wait();
    // The hold hears of the cancellation before it gets its lane.
    (*cancellationJob)();
    releaseLane->countDown();
    EXPECT_EQ(begun.value(), Error::cancelledBeforeDispatch());
    EXPECT_TRUE(posted().empty());
    // The owner is idle again, its record is the only hold kept, and the lane is free: the next
    // hold gets it and posts its mouse-down.
    EXPECT_EQ(held->holdCount(), 1);
    EXPECT_FALSE(held->disconnect(owner));
    const ExactWindowHeldPointerOwner next = held->createOwner(std::nullopt);
    const auto receipt = held->begin(next, request()).payload;
    EXPECT_EQ(posted(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown}));
    EXPECT_EQ(held->terminate(next, receipt, Reason::released).reason, Reason::released);
}

TEST_F(HeldPointerBlockedLaneTest, AHoldThatGetsItsLaneOnlyAfterItsExpiryPostsNothing) {
    const ExactWindowHeldPointerOwner owner = held->createOwner(std::nullopt);
    const auto begun = beginWaitingForTheLane(owner, request(0.05));
    advance(std::chrono::milliseconds(50));
    releaseLane->countDown();
    EXPECT_EQ(begun.value(), Error::cancelledBeforeDispatch());
    EXPECT_TRUE(posted().empty());
    // The owner is idle again and its record is the only hold kept.
    EXPECT_EQ(held->holdCount(), 1);
    EXPECT_FALSE(held->disconnect(owner));
}

TEST_F(HeldPointerLifecycleTest, ADragPausesBeforeEveryMoveLandsOnItsEndAndCountsEveryEvent) {
    const auto result = lifecycle->drag(heldPointerScriptedDrag(script, 1000, 1), std::nullopt, [] {});
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(4));
    ASSERT_TRUE(result.targetIdentity && result.targetIdentity->exactWindow());
    EXPECT_EQ(result.targetIdentity->exactWindow()->identity(), script.receipt.identity);
    EXPECT_EQ(dragPauses, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1)}));
    std::vector<testing::RoutedScriptPost> posts;
    inMain([&] { posts = script.posts; });
    ASSERT_EQ(posts.size(), 4U);
    EXPECT_EQ(posts[2].event.type(), EventType::leftMouseDragged);
    EXPECT_EQ(posts[2].event.location(), (platform::Point{300, 160}));
    EXPECT_EQ(posts[3].event.type(), EventType::leftMouseUp);
    EXPECT_EQ(lifecycle->ownerCount(), 0);

    dragPauses.clear();
    const auto longest = lifecycle->drag(heldPointerScriptedDrag(script, 960, 96), std::nullopt, {});
    EXPECT_EQ(longest.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(99));
    EXPECT_EQ(dragPauses, std::vector<std::chrono::nanoseconds>(96, std::chrono::milliseconds(10)));
}

TEST_F(HeldPointerLifecycleTest, ADragIsValidatedFirstAndARefusedTargetPostsNothing) {
    auto invalid = heldPointerScriptedDrag(script, 1000, 97);
    const auto refusal =
        heldErrorOf<DesktopActionFailure>([&] { lifecycle->drag(invalid, std::nullopt, {}); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(),
              "Background drag requires distinct finite endpoints inside one exact snapshot "
              "window, a duration of 1...10000 milliseconds, and 1...96 samples.");
    EXPECT_EQ(lifecycle->ownerCount(), 0);
    // A target the check finds changed refuses the drag for the target, with the hint to inspect
    // again, nothing sent.
    const auto stale = heldErrorOf<DesktopActionFailure>([&] {
        lifecycle->drag(heldPointerScriptedDrag(script, 1000, 4), std::nullopt,
                        [] { throw TovikError::operationError("the window is not the snapshot's"); });
    });
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->outcome(),
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                            DesktopActionOutcome::RefusalReason::targetUnavailable));
    EXPECT_EQ(stale->message(), TovikError::operationError("the window is not the snapshot's").localizedDescription());
    EXPECT_EQ(stale->hint(), std::string(FreshObservationHint::retry));
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(lifecycle->ownerCount(), 0);
}

TEST_F(HeldPointerLifecycleTest, AFailingMoveRevokesTheHoldAndTheDragEffectIsUnknown) {
    // The down phase checks the route twice; the first move finds it gone.
    inMain([&] { script.routeAnswers = {true, true, false}; });
    const auto failure = heldErrorOf<DesktopActionFailure>(
        [&] { lifecycle->drag(heldPointerScriptedDrag(script, 1000, 4), std::nullopt, {}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(),
              "Exact-window drag stopped after an accepted prefix; its effect is unknown.");
    EXPECT_EQ(failure->hint(), "Observe the exact target before another action; mouse-up does not prove the "
                               "requested drop.");
    EXPECT_EQ(failure->causeDescription(),
              TovikError::snapshotStale(
                  "Background pointer target disappeared or changed owner, process generation, or bounds")
                  .localizedDescription());
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(3));
    EXPECT_EQ(failure->targetReceipt(),
              (DesktopActionTargetReceipt{testing::kRoutedScriptPid, 9001,
                                          std::int64_t{testing::kRoutedScriptWindow}}));
    EXPECT_EQ(posted().back(), EventType::leftMouseUp);
    EXPECT_EQ(lifecycle->ownerCount(), 0);
}

TEST_F(HeldPointerLifecycleTest, ACancelledDragEndsItsHoldWithTheMouseUpAndAnUnknownEffect) {
    auto started = std::make_shared<platform::Latch>(1);
    auto handle = std::make_shared<std::optional<platform::Task<std::optional<DesktopActionFailure>>>>();
    duringDragPause = [handle](std::int64_t pause) {
        if (pause == 2)
            (*handle)->cancel();
    };
    const auto request = heldPointerScriptedDrag(script, 1000, 4);
    const auto held = lifecycle;
    *handle = platform::Task<std::optional<DesktopActionFailure>>::detached([held, request, started] {
        started->wait();
        return heldErrorOf<DesktopActionFailure>([&] { held->drag(request, std::nullopt, {}); });
    });
    started->countDown();
    const auto failure = (*handle)->value();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(),
              "Exact-window drag stopped after an accepted prefix; its effect is unknown.");
    EXPECT_EQ(failure->causeDescription(), platform::CancellationError().localizedDescription());
    // The down phase, one move, the mouse-up.
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(4));
    EXPECT_EQ(posted().back(), EventType::leftMouseUp);
    EXPECT_EQ(lifecycle->ownerCount(), 0);
}

TEST_F(HeldPointerLifecycleTest, ACallerCancelledAfterTheDownPhaseGetsNoLiveReceipt) {
    // The signal from the cancelled caller's callback, or none when it cannot be sent (no thread
    // to send it from): the begin finds its caller cancelled either way.
    const std::vector<std::pair<std::string, ExactWindowHeldPointerLifecycle::CallerCancellationDelivery>>
        deliveries{
            {"delivered", {}},
            {"undeliverable",
             [](std::function<void()>) { throw platform::PosixError(EAGAIN, "pthread_create"); }},
        };
    for (const auto& [name, delivery] : deliveries) {
        SCOPED_TRACE(name);
        inMain([&] { script = RoutedDriverScript{}; });
        lifecycle = makeLifecycle(1024, delivery);
        auto handle = std::make_shared<std::optional<platform::Task<std::optional<DesktopActionFailure>>>>();
        auto started = std::make_shared<platform::Latch>(1);
        const ExactWindowHeldPointerOwner owner = lifecycle->createOwner(std::nullopt);
        const auto held = lifecycle;
        const auto holdRequest = request();
        // Runs inside the lanes, before the mouse-down: the caller is cancelled from here on.
        const ExactWindowHeldPointerLifecycle::ValidateTarget cancelCaller = [handle] {
            (*handle)->cancel();
        };
        *handle = platform::Task<std::optional<DesktopActionFailure>>::detached([=] {
            started->wait();
            return heldErrorOf<DesktopActionFailure>([&] { held->begin(owner, holdRequest, cancelCaller); });
        });
        started->countDown();
        const auto failure = (*handle)->value();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Held pointer ended before its begin receipt could be delivered.");
        EXPECT_EQ(failure->causeDescription(), "Terminal reason: callerCancelled");
        EXPECT_EQ(failure->outcome().state(), Outcome::State::dispatchedUnverified);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(3));
        EXPECT_EQ(posted(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                                    EventType::leftMouseUp}));
        // The owner is idle again.
        lifecycle->terminate(owner, lifecycle->begin(owner, request()).payload, Reason::released);
    }
}

} // namespace
} // namespace tovik::automation::held_pointer_lifecycle_tests

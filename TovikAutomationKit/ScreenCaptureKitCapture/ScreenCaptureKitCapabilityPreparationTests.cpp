/*
 * Tests the shared preparation with a marker directory, lock path and host registry of its own and
 * a clock moved by hand. The fixture's census callback counts its runs and can be made to block or
 * fail, which lets the tests show that callers share one run, that giving up does not stop it and
 * that its outcome lasts. A held census must be released before a test waits without a limit, or
 * that wait would not end.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCapabilityPreparation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitUncoordinatedHostRegistry.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Preparation = ScreenCaptureKitCapabilityPreparation;

// Turns a thrown LeaseError into a value that can be compared. An empty result means the call
// returned normally; other exceptions pass through to the test.
std::optional<LeaseError> preparationErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const LeaseError& error) {
        return error;
    }
    return std::nullopt;
}

// A preparation over places of the test's own whose census looks at no process: it counts how
// often it runs and, when told, holds until released or fails.
struct CapabilityPreparationTest : ::testing::Test {
    // Builds the preparation in place, since it cannot be copied. The callback holds `this` and
    // reads the flags when the census runs, so a test may still set them after this call, as long
    // as no preparation has started.
    Preparation& make() {
        preparation.emplace(Preparation::Places{markers, directory.path("app.tovik.sckit-owner.lock"),
                                                [this] {
                                                    // Counted before the hold and the failure, so a
                                                    // blocked or failing census is included.
                                                    ++censuses;
                                                    if (holdCensus) censusRelease.wait();
                                                    if (failCensus) throw LeaseError::systemCall("enumerate processes", "<process table>", 24);
                                                    return std::vector<std::int32_t>{};
                                                },
                                                hosts},
                            clock);
        return *preparation;
    }
    ~CapabilityPreparationTest() override {
        // Frees a census still held when a test ends early, so its task is not left blocked on the
        // latch. The check avoids a second count down after a test that released it itself.
        if (censusRelease.remaining() > 0) censusRelease.countDown();
    }

    platform::ScopedBackends backends{platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
    }};
    platform::testing::TempDir directory;
    std::string markers = directory.path("app.tovik.sckit-aware");
    std::shared_ptr<ScreenCaptureKitUncoordinatedHostRegistry> hosts =
        std::make_shared<ScreenCaptureKitUncoordinatedHostRegistry>();
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::atomic<int> censuses{0};
    std::atomic<bool> holdCensus{false};
    std::atomic<bool> failCensus{false};
    platform::Latch censusRelease{1};
    // Declared last and so destroyed first, while the latch, clock and registry it was built with
    // still exist.
    std::optional<Preparation> preparation;
};

TEST_F(CapabilityPreparationTest, ConcurrentWaitersShareOneRegistrationAndOneCensus) {
    auto& shared = make();
    // Keeps the preparation from finishing before the later callers have been started.
    holdCensus = true;
    auto first = platform::Task<void>::detached([&] { shared.awaitCurrentProcessCapabilityPreparation(); });
    auto second = platform::Task<void>::detached([&] { shared.awaitCurrentProcessCapabilityPreparation(); });
    // Must return although the census is held; if it waited, the release on the next line would
    // never be reached.
    shared.beginCurrentProcessCapabilityPreparation();
    censusRelease.countDown();
    first.value();
    second.value();
    EXPECT_EQ(censuses, 1);
    const auto identity = ScreenCaptureKitOwnerLease::currentOwnerIdentity();
    // The marker's name is made from both the process number and its start identity, so a file
    // left by an earlier process with the same number would not satisfy this.
    EXPECT_TRUE(platform::fs::itemExists(
        platform::fs::join(markers, ScreenCaptureKitProcessCapabilityRegistry::markerName(identity.processIdentifier,
                                                                                           identity.processStartIdentity))));
    // The manual clock stands still, so the one-second limit cannot pass and the finished task has
    // to answer.
    EXPECT_NO_THROW(shared.prepareCurrentProcessCapability(1.0));
    EXPECT_EQ(censuses, 1);
}

TEST_F(CapabilityPreparationTest, UnusableTimeOutsFailAtOnce) {
    auto& shared = make();
    // With the census held the preparation cannot finish, so the errors below come from the
    // time-out values alone.
    holdCensus = true;
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double timeout;
        double reported;
    };
    for (const Case c : {Case{0.0, 0.0}, Case{-1.0, 0.0}, Case{infinity, infinity}}) {
        SCOPED_TRACE(c.timeout);
        EXPECT_EQ(preparationErrorOf([&] { shared.prepareCurrentProcessCapability(c.timeout); }),
                  LeaseError::preparationTimedOut(c.reported));
    }
    // NaN is unequal to itself, so comparing whole errors as in the loop would fail; the kind and
    // the number are checked apart.
    const auto nan = preparationErrorOf([&] { shared.prepareCurrentProcessCapability(std::nan("")); });
    ASSERT_TRUE(nan && nan->is<LeaseError::PreparationTimedOut>());
    EXPECT_TRUE(std::isnan(nan->as<LeaseError::PreparationTimedOut>()->seconds));
    // The refused waits have started the preparation all the same, because the task is obtained
    // before the time-out is examined. It is released and awaited here so that it ends within the
    // test.
    censusRelease.countDown();
    shared.awaitCurrentProcessCapabilityPreparation();
}

TEST_F(CapabilityPreparationTest, AWaitThatGivesUpLeavesThePreparationToFinish) {
    auto& shared = make();
    holdCensus = true;
    const auto start = clock->now();
    auto timedOut = platform::Task<std::optional<LeaseError>>::detached(
        [&] { return preparationErrorOf([&] { shared.prepareCurrentProcessCapability(2.5); }); });
    // The clock may move only once the waiter sleeps. Advancing sooner would let it compute its
    // deadline from the later time, start + 5 s instead of start + 2.5 s, and nothing would then
    // reach it.
    clock->waitForSleeperAt(start + 2500ms);
    clock->advance(2500ms);
    EXPECT_EQ(timedOut.value(), LeaseError::preparationTimedOut(2.5));

    auto cancelled = platform::Task<bool>::detached([&] {
        try {
            shared.prepareCurrentProcessCapability(5.0);
        } catch (const platform::CancellationError&) {
            return true;
        }
        return false;
    });
    // The clock now stands at start + 2.5 s, so this sleeper is due at start + 7.5 s. It is not
    // advanced again, which leaves the cancellation as the way out of the wait.
    clock->waitForSleeperAt(clock->now() + 5s);
    cancelled.cancel();
    EXPECT_TRUE(cancelled.value());

    censusRelease.countDown();
    shared.awaitCurrentProcessCapabilityPreparation();
    // One census after a time-out, a cancellation and a full wait shows that neither early exit
    // stopped or restarted the preparation.
    EXPECT_EQ(censuses, 1);
}

TEST_F(CapabilityPreparationTest, AFailedPreparationStaysFailedForTheProcess) {
    failCensus = true;
    auto& shared = make();
    const auto failure = LeaseError::systemCall("enumerate processes", "<process table>", 24);
    EXPECT_EQ(preparationErrorOf([&] { shared.awaitCurrentProcessCapabilityPreparation(); }), failure);
    // With the cause gone a second census would succeed, so the same error from both later waits
    // can only come from the stored task.
    failCensus = false;
    EXPECT_EQ(preparationErrorOf([&] { shared.awaitCurrentProcessCapabilityPreparation(); }), failure);
    EXPECT_EQ(preparationErrorOf([&] { shared.prepareCurrentProcessCapability(1.0); }), failure);
    EXPECT_EQ(censuses, 1);
}

TEST_F(CapabilityPreparationTest, AReportedHostBlocksBeforeAnyCensus) {
    // The host is reported before the preparation starts, so the check finds it at once. The count
    // of zero at the end shows that host reports are examined before the processes are listed.
    hosts->registerHost("/tmp/other/bridge.sock", 4, std::nullopt, std::nullopt);
    auto& shared = make();
    EXPECT_EQ(preparationErrorOf([&] { shared.awaitCurrentProcessCapabilityPreparation(); }),
              LeaseError::uncoordinatedHosts(hosts->hosts()));
    EXPECT_EQ(censuses, 0);
}

} // namespace
} // namespace tovik::automation

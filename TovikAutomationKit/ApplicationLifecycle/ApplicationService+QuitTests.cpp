/*
 * Runs the quit path against a simulated desktop and a clock that moves only when the code under
 * test pauses, so a three-second wait needs no real waiting and can be compared exactly.
 * Applications are launched with a chosen reaction to quitting, and the tests compare the reported
 * outcome with whether the process still runs. The termination wait is also tested alone, by
 * counting its tests and pauses. The cancellation tests run the quit in a task and cancel it at a
 * chosen point, before or after the request is sent.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailureTesting.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
using Quit = Sim::QuitBehaviour;
using State = DesktopActionOutcome::State;
using Evidence = DesktopActionOutcome::Evidence;

// Holds one desktop, lane coordinator and clock per test. The declaration order of the members
// matters, because later ones use earlier ones and are destroyed before them.
class ApplicationQuitTests : public ::testing::Test {
protected:
    // The body runs after all members are initialised, so the coordinator declared further down
    // already exists when its address is taken.
    ApplicationQuitTests() { service = makeService(3.0); }
    // Polls on the test's clock, which only its pauses move; each pause first runs `duringPause`.
    std::shared_ptr<ApplicationService> makeService(double quitTimeout) {
        ApplicationService::Configuration configuration;
        // Only a pointer is handed over, so the coordinator has to outlive the service; the
        // service is the last member and is therefore destroyed first.
        configuration.operationLaneCoordinator = &coordinator;
        configuration.applicationStateWaitNowProvider = [this] { return at; };
        configuration.applicationQuitSleepHandler = [this](std::chrono::nanoseconds duration) {
            // The callback runs before the clock moves, so it sees the time at which the pause
            // began, and the pause still counts in full.
            if (duringPause)
                duringPause();
            at += duration;
        };
        configuration.applicationQuitTimeout = quitTimeout;
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoopAutomationFeedbackClient>(),
                                                    std::move(configuration));
    }
    // Every launch uses the same name and bundle identifier, so "Mixer" is only a clear target
    // while one of them runs; the test with two running applications addresses them by pid. With
    // terminateAnswers false the application does not accept the quit request.
    std::int32_t launch(Quit behaviour, bool terminateAnswers = true) {
        Sim::AppSpec spec;
        spec.name = "Mixer";
        spec.bundleIdentifier = "app.tovik.mixer";
        spec.quitBehaviour = behaviour;
        spec.terminateAnswers = terminateAnswers;
        spec.windows = {{.name = "mixer", .title = "Mixer", .frame = platform::Rect(0, 0, 400, 300)}};
        return desktop.launch(spec);
    }
    // An application no longer listed and one listed but already terminated both count as not
    // running.
    bool running(std::int32_t pid) const {
        const auto application = platform::workspace::backend()->runningApplication(pid);
        return application && !application->isTerminated();
    }

    Sim desktop;
    // Taken from the desktop above, and gone before it at the end of the test.
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    platform::ContinuousClock::time_point at{};
    std::function<void()> duringPause;
    // Handed to actionFailureInTask, after which calling it cancels the task under test.
    std::function<void()> cancelTask;
    std::shared_ptr<ApplicationService> service;
};

// The quit code keeps its own constant in an unnamed namespace, so the expected value is written
// out again here; a change to one needs the same change to the other.
constexpr DesktopActionOutcome::Delivery kQuitDelivery{
    DesktopActionOutcome::Delivery::Mechanism::nativeFramework,
    DesktopActionOutcome::Delivery::Mode::background};

TEST_F(ApplicationQuitTests, EachQuitEndsInTheOutcomeItsTerminationWaitProves) {
    struct Case {
        const char* name;
        Quit behaviour;
        bool force;
        bool payload;
        State state;
        Evidence evidence;
        std::chrono::nanoseconds waited;
    };
    // An application that exits at once is caught by the first test, so no time passes. The other
    // two use the whole time-out: 30 pauses of 100 ms make 3000 ms.
    const std::vector<Case> cases = {
        {"exits at once", Quit::quits, false, true, State::confirmedChange, Evidence::verifiedChange,
         std::chrono::nanoseconds(0)},
        {"stays alive behind a sheet", Quit::saveSheet, false, false, State::dispatchedUnverified,
         Evidence::operationStillRunning, std::chrono::milliseconds(3000)},
        {"forced but alive", Quit::ignoresForceTerminate, true, false, State::suspectedNoop,
         Evidence::observedNoChange, std::chrono::milliseconds(3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t pid = launch(c.behaviour);
        // The clock is not reset between cases, so each wait is measured from here; the third case
        // runs from 3000 to 6000 ms.
        const auto start = at;
        const auto result = service->quitApplicationActionResult({"Mixer", c.force, std::nullopt});
        EXPECT_EQ(result.payload, c.payload);
        EXPECT_EQ(result.outcome->state(), c.state);
        EXPECT_EQ(result.outcome->evidence(), c.evidence);
        EXPECT_EQ(at - start, c.waited);
        EXPECT_EQ(running(pid), !c.payload);
        // A survivor is removed so that the next case finds only its own "Mixer".
        if (running(pid))
            desktop.quit(pid);
    }
}

TEST_F(ApplicationQuitTests, TheBooleanFormsReadATerminationAsTrueAndARefusedRequestAsFalse) {
    launch(Quit::quits);
    EXPECT_TRUE(service->quitApplication("Mixer", false));
    // The first application has ended by now, so the name leads to this one, which runs but turns
    // the request down.
    const std::int32_t stubborn = launch(Quit::quits, false);
    try {
        (void)service->quitApplicationActionResult({"Mixer", false, std::nullopt});
        // Reached only if no failure was thrown, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "quit";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), State::refused);
        EXPECT_EQ(failure.message(), "The quit request was not accepted for Mixer.");
        EXPECT_EQ(failure.targetReceipt()->processIdentifier, stubborn);
    }
    // Asks with force this time: the request is turned down all the same and reads as false.
    EXPECT_FALSE(service->quitApplication(ApplicationQuitRequest{"Mixer", true, std::nullopt}));
    EXPECT_TRUE(running(stubborn));
}

// An earlier generation, an application not found or one that quit since it was listed is found
// before the quit is sent: refused with nothing sent, in the cause's own words, with the hint to
// list the applications again; the application that runs still runs.
TEST_F(ApplicationQuitTests, AnEarlierGenerationOrAGoneApplicationIsRefusedBeforeAnyLaneOrDispatch) {
    const std::int32_t pid = launch(Quit::quits);
    const std::int32_t other = launch(Quit::quits);
    // Both start identities are read while the processes live, since the second application is
    // gone by the time its row is judged.
    const auto start = *SystemIdentityResolver::processStartIdentity(pid);
    const auto otherStart = *SystemIdentityResolver::processStartIdentity(other);
    struct Row {
        const char* name;
        ApplicationQuitRequest request;
        bool quitOtherFirst;
        std::string message;
    };
    const std::string otherName = "PID:" + std::to_string(other);
    // The first row has the right pid but a start identity one too high, so the lookup succeeds
    // and the generation check fails. The last row carries a correct identity and fails earlier,
    // in the lookup, hence the different message.
    const Row rows[] = {
        {"an earlier generation", {"PID:" + std::to_string(pid), false, ApplicationProcessIdentity{pid, start + 1}},
         false,
         "Command failed: Application PID " + std::to_string(pid) + " disappeared or changed process generation"},
        {"never listed", {"Nowhere", false, std::nullopt}, false, "Application 'Nowhere' not found"},
        {"quit since it was listed", {otherName, true, ApplicationProcessIdentity{other, otherStart}}, true,
         "Application '" + otherName + "' not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Done inside the loop, so the rows before it still run with both applications alive.
        if (row.quitOtherFirst)
            desktop.quit(other);
        try {
            (void)service->quitApplicationActionResult(row.request);
            ADD_FAILURE() << "quit";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                       DesktopActionOutcome::RefusalReason::targetUnavailable));
            EXPECT_EQ(failure.message(), row.message);
            EXPECT_EQ(failure.hint(), FreshObservationHint::applicationsChanged());
            // When resolving fails, the only identity to report is the one the caller supplied;
            // the "Nowhere" row gave none and gets no receipt.
            EXPECT_EQ(failure.targetReceipt().has_value(), row.request.expectedIdentity.has_value());
        }
        EXPECT_TRUE(running(pid));
    }
}

// The wait tests at once, after every pause while time remains and once after the deadline; a
// time-out of 0 (or below) tests twice and never pauses.
TEST(ApplicationTerminationWaitTest, TheWaitTestsAtOnceAfterEveryPauseAndOnceMoreAtTheDeadline) {
    // terminatesAtTest is the number of the test, counted from 1, that reports the end; empty
    // means that none does.
    struct Row {
        const char* name;
        double timeout;
        std::optional<std::int64_t> terminatesAtTest;
        bool terminated;
        std::int64_t tests;
        std::int64_t pauses;
    };
    // For the row that never ends, one test at once, one after each of the 30 pauses and one past
    // the deadline make 32. Ending at the third test takes two pauses, as the first test comes
    // before any pause.
    const std::vector<Row> rows = {
        {"already ended", 3.0, 1, true, 1, 0},
        {"ends at the third test", 3.0, 3, true, 3, 2},
        {"never ends within 3 s", 3.0, std::nullopt, false, 32, 30},
        {"a zero time-out", 0.0, std::nullopt, false, 2, 0},
        {"ends at the last test of a zero time-out", 0.0, 2, true, 2, 0},
        {"a negative time-out counts as zero", -1.0, std::nullopt, false, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ContinuousClock::time_point at{};
        std::int64_t tests = 0;
        std::int64_t pauses = 0;
        // Each call raises the count and only the matching one answers true; an empty optional
        // equals no count, so that row runs to the deadline.
        const bool terminated = ApplicationService::waitForApplicationTermination(
            row.timeout, std::chrono::milliseconds(100), [&] { return ++tests == row.terminatesAtTest; },
            [&] { return at; },
            [&](std::chrono::nanoseconds duration) {
                ++pauses;
                // The clock moves only here; without this step the loop would never reach its
                // deadline.
                at += duration;
            });
        EXPECT_EQ(terminated, row.terminated);
        EXPECT_EQ(tests, row.tests);
        EXPECT_EQ(pauses, row.pauses);
    }
}

TEST_F(ApplicationQuitTests, AZeroTimeOutJudgesTheQuitWithoutEverPausing) {
    // Replaces the fixture's service, whose time-out is 3 s.
    service = makeService(0.0);
    const std::int32_t stays = launch(Quit::saveSheet);
    const auto result = service->quitApplicationActionResult({"Mixer", false, std::nullopt});
    EXPECT_FALSE(result.payload);
    EXPECT_EQ(result.outcome->state(), State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->evidence(), Evidence::operationStillRunning);
    // The clock moves only through the pause handler, so an unchanged time proves that no pause
    // took place.
    EXPECT_EQ(at, platform::ContinuousClock::time_point{});
    desktop.quit(stays);

    // Even without time to wait, an application that has ended by the first test is confirmed as
    // quit.
    launch(Quit::quits);
    EXPECT_EQ(service->quitApplicationActionResult({"Mixer", false, std::nullopt}).outcome->state(),
              State::confirmedChange);
    EXPECT_EQ(at, platform::ContinuousClock::time_point{});
}

// The quit was sent, so a cancellation that ends the wait cannot be a refusal: the process may
// still be ending.
TEST_F(ApplicationQuitTests, ACancellationDuringTheTerminationWaitIsDispatchedUnverified) {
    const std::int32_t pid = launch(Quit::saveSheet);
    const std::uint64_t start = *SystemIdentityResolver::processStartIdentity(pid);
    // Cancels during the first pause, so the wait throws at the check that follows it, before it
    // tests the process again.
    duringPause = [this] { cancelTask(); };
    const auto failure = tovik::testing::actionFailureInTask(cancelTask, [this] {
        (void)service->quitApplicationActionResult({"Mixer", false, std::nullopt});
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->outcome().state(), State::dispatchedUnverified);
    EXPECT_EQ(failure->outcome().evidence(), Evidence::operationStillRunning);
    // The request may still take effect, so a second one cannot be called safe; the cancellation
    // before dispatch below expects the opposite.
    EXPECT_EQ(failure->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
    EXPECT_EQ(failure->outcome().delivery(), kQuitDelivery);
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::one());
    EXPECT_EQ(failure->message(), "Quit application was dispatched, but completion could not be confirmed.");
    EXPECT_EQ(failure->hint(), "Observe the target state before retrying.");
    // The cancellation is not lost when it is wrapped: it stays readable as the cause.
    EXPECT_EQ(failure->causeDescription(),
              platform::descriptionOf(std::make_exception_ptr(platform::CancellationError())));
    ASSERT_TRUE(failure->targetReceipt().has_value());
    EXPECT_EQ(failure->targetReceipt()->processIdentifier, pid);
    EXPECT_EQ(failure->targetReceipt()->processStartIdentity, start);
    // The cancelled pause still moves the clock by its 100 ms, and no second pause follows.
    EXPECT_EQ(at - platform::ContinuousClock::time_point{}, std::chrono::milliseconds(100)) << "one pause";
    EXPECT_TRUE(running(pid));
}

// Inside the process lane (held here as a relaunch holds its own), a cancellation before the
// quit is sent refuses it and leaves the application alone.
TEST_F(ApplicationQuitTests, ACancellationBeforeDispatchRefusesTheQuitAndSendsNothing) {
    const std::int32_t pid = launch(Quit::quits);
    // Builds the identity from the resolved application, as the public method does when the
    // request names none.
    const ServiceApplicationInfo application = service->findApplication("Mixer");
    const ApplicationProcessIdentity identity{pid, *application.processStartIdentity};
    const auto failure = tovik::testing::actionFailureInTask(cancelTask, [&] {
        // Calls the inner method directly, so the cancellation can be placed after the lane is
        // taken but before the request is sent. Cancelling any earlier could end the task before
        // it reaches the check under test.
        coordinator.run(DesktopOperationScope::process(identity), DesktopOperationAccess::write, [&] {
            cancelTask();
            (void)service->quitApplicationWithOwnedLane({"Mixer", false, identity}, application, identity);
        });
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->outcome().state(), State::refused);
    EXPECT_EQ(failure->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::requestCancelled);
    // Together with the running process below, this shows that the refusal came before the quit
    // handler was called.
    EXPECT_EQ(failure->outcome().dispatchState(), DesktopActionOutcome::DispatchState::none());
    EXPECT_EQ(failure->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);
    EXPECT_EQ(failure->message(), "Quit application was cancelled before native dispatch.");
    EXPECT_EQ(failure->hint(), "Submit a new request only if the application action is still wanted.");
    // The refusal comes from a cancellation query and not from a caught exception, so there is no
    // cause to describe.
    EXPECT_EQ(failure->causeDescription(), std::nullopt);
    EXPECT_TRUE(running(pid));
}

} // namespace
} // namespace tovik::automation

/*
 * Tests application activation from the public calls down to the requests sent, and checks the
 * outcome, receipt, hint and cause that come back. One fixture scripts the answers to the
 * requests, another lets the accessibility request run through the application's lane on a
 * simulated desktop, and a wrapped workspace shows one application under pid 0. In both fixtures
 * the activation wait reads a variable that the sleep handler moves, so its 2 s pass without real
 * waiting. The lane's answer budget runs on a separate held clock, which a test has to advance
 * itself.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using State = Outcome::State;
using Mechanism = Outcome::Delivery::Mechanism;

// An application that answers activation requests from a script: which requests the platform
// accepts, and after how many accepted requests it is active and frontmost.
class ScriptedActivationTests : public ::testing::Test {
protected:
    // Launches the target and replaces both request handlers and the three sources of the
    // verification. Discovery and process generations still come from the simulated desktop.
    ScriptedActivationTests() {
        Sim::AppSpec spec;
        spec.name = "Viewer";
        spec.bundleIdentifier = "com.example.Viewer";
        pid = desktop.launch(spec);
        ApplicationService::Configuration c;
        // The configuration keeps a plain pointer, so the coordinator must outlive the service. It
        // does, being declared before it.
        c.operationLaneCoordinator = &coordinator;
        c.applicationStateWaitNowProvider = [this] { return at; };
        // Sleeping is what moves the time, so a difference in at is the sum of the pauses that
        // were asked for.
        c.applicationActivationSleepHandler = [this](std::chrono::nanoseconds duration) { at += duration; };
        c.applicationActivationHandler = [this](const ApplicationService::RunningApplication&) {
            return request(nativeAccepts, "native");
        };
        c.applicationAccessibilityActivationHandler = [this](std::int32_t) {
            return request(accessibilityAccepts, "ax");
        };
        // This provider and the next one both answer from frontmost(), so the two can never
        // disagree in these tests.
        c.applicationActiveProvider = [this](const ApplicationService::RunningApplication&) {
            return frontmost();
        };
        c.frontmostProcessIdentifierProvider = [this]() -> std::optional<std::int32_t> {
            return frontmost() ? std::optional<std::int32_t>(pid) : std::nullopt;
        };
        // The default state leaves the window condition out of play: it names no owner of the
        // front window, so the confirmed cases could not pass if it reported a visible window for
        // the target.
        c.windowServerActivationStateProvider = [](std::int32_t) {
            return ApplicationService::WindowServerActivationState{};
        };
        service = std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                       std::make_shared<NoopAutomationFeedbackClient>(),
                                                       std::move(c));
    }
    // Takes one scripted answer per request and refuses once the script is empty. The request is
    // logged either way, as native+ when accepted and native- when refused.
    bool request(std::deque<bool>& script, const char* name) {
        const bool accepted = script.empty() ? false : script.front();
        if (!script.empty())
            script.pop_front();
        sent.push_back(std::string(name) + (accepted ? "+" : "-"));
        acceptedCount += accepted ? 1 : 0;
        return accepted;
    }
    // Counts accepted requests of both kinds. With 0 the application is in front from the start,
    // with 2 from the second accepted request on, and a negative value keeps it back for good.
    bool frontmost() const { return frontmostAfter >= 0 && acceptedCount >= frontmostAfter; }

    // The order of the members matters: the desktop comes before the backends made from it and the
    // coordinator before the service, so destruction starts with the service.
    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    platform::ContinuousClock::time_point at{};
    std::int32_t pid = 0;
    std::deque<bool> nativeAccepts;
    std::deque<bool> accessibilityAccepts;
    std::int64_t frontmostAfter = -1; // never
    std::int64_t acceptedCount = 0;
    std::vector<std::string> sent;
    std::shared_ptr<ApplicationService> service;
};

TEST_F(ScriptedActivationTests, TheOutcomeNamesWhatWasAcceptedUntilTheApplicationWasProvenFrontmost) {
    struct Case {
        const char* name;
        std::deque<bool> native;
        std::deque<bool> accessibility;
        std::int64_t frontmostAfter;
        State state;
        std::optional<Mechanism> mechanism;
        // Empty for a mix of mechanisms, where a total would count units of two kinds. It is
        // compared only for confirmed changes.
        std::optional<std::int64_t> units;
        std::vector<std::string> sent;
    };
    // In the row with three native cycles the first cycle sends native alone and the second native
    // and accessibility. In the third the native request is the third accepted one and puts the
    // application in front, yet ax- still follows, because the check comes after both requests. In
    // the mixed row the last accepted request gives the mechanism.
    const std::vector<Case> cases = {
        {"already frontmost", {}, {}, 0, State::confirmedNoChange, std::nullopt, std::nullopt, {}},
        {"native first", {true}, {}, 1, State::confirmedChange, Mechanism::nativeFramework, 1, {"native+"}},
        {"accessibility fallback",
         {false},
         {true},
         1,
         State::confirmedChange,
         Mechanism::accessibilityAction,
         1,
         {"native-", "ax+"}},
        {"three native cycles",
         {true, true, true},
         {false, false},
         3,
         State::confirmedChange,
         Mechanism::nativeFramework,
         3,
         {"native+", "native+", "ax-", "native+", "ax-"}},
        {"mixed mechanisms",
         {true, false},
         {true},
         2,
         State::confirmedChange,
         Mechanism::accessibilityAction,
         std::nullopt,
         {"native+", "native-", "ax+"}},
        {"accepted but never frontmost",
         {true},
         {},
         -1,
         State::dispatchedUnverified,
         Mechanism::nativeFramework,
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by all rows, so the scripts, the count and the log are set anew.
        // The time runs on, which does no harm, since a deadline is reckoned from the start of its
        // own activation.
        nativeAccepts = c.native;
        accessibilityAccepts = c.accessibility;
        frontmostAfter = c.frontmostAfter;
        acceptedCount = 0;
        sent.clear();
        Outcome outcome = Outcome::confirmedNoChange(Outcome::Route::local);
        try {
            outcome =
                *service->activateApplicationActionResult(ApplicationActivationRequest("Viewer")).outcome;
        } catch (const DesktopActionFailure& failure) {
            // An unverified dispatch is thrown and not returned, so its outcome is taken from the
            // failure.
            outcome = failure.outcome();
        }
        EXPECT_EQ(outcome.state(), c.state);
        EXPECT_EQ(outcome.delivery() ? std::optional<Mechanism>(outcome.delivery()->mechanism) : std::nullopt,
                  c.mechanism);
        if (c.state == State::confirmedChange) {
            const auto units = outcome.dispatchState().unitCount();
            EXPECT_EQ(units ? std::optional<std::int64_t>(units->rawValue()) : std::nullopt, c.units);
        }
        // An empty list skips the comparison. The row that never comes to the front needs this:
        // after its one accepted request, 20 more cycles add two refused requests each, for 41
        // entries.
        if (!c.sent.empty()) {
            EXPECT_EQ(sent, c.sent);
        }
    }
}

TEST_F(ScriptedActivationTests, ARequestNeverAcceptedIsRefusedWithTheVerificationText) {
    // Both scripts are empty, so each request of each cycle is refused and the loop runs to its
    // deadline.
    const auto start = at;
    try {
        (void)service->activateApplicationActionResult(ApplicationActivationRequest("Viewer"));
        ADD_FAILURE() << "activated";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), State::refused);
        EXPECT_EQ(failure.message(), "The activation request was not accepted for Viewer.");
        // The frontmost part of the text comes from the simulated workspace and not from the
        // scripted provider, so the expected text is built from the same source.
        const auto front = platform::workspace::backend()->frontmostApplication();
        EXPECT_EQ(failure.causeDescription(),
                  "Activation verification failed for Viewer (native accepted: false, AX accepted: false, "
                  "frontmost: " +
                      (front ? front->localizedName().value_or("unknown") +
                                   " (PID: " + std::to_string(front->processIdentifier()) + ")"
                             : std::string("none")) +
                      ", frontmost window PID: none)");
    }
    // Twenty pauses of 100 ms: refusals do not end the wait early.
    EXPECT_EQ(at - start, std::chrono::seconds(2));
}

// The fixture's desktop holds the budgets on its answers still, as a host on a simulated scene
// with held reads does; the verified activation is a wait for the application to come to the
// front, counted on the wait clock (here the test's), and so an activation the application
// accepts but never completes still ends at its 2 s: still running, as the accepted requests may
// yet bring it forward, and unsafe to send again.
TEST_F(ScriptedActivationTests,
       OnAHeldDesktopAnActivationThatNeverCompletesAnswersStillRunningAtTwoSeconds) {
    // States the premise: the budget clock in force is the desktop's. Otherwise the comparison at
    // the end would say nothing about the wait.
    ASSERT_EQ(platform::ReadBudgetClock::bound(), desktop.readBudgetClock());
    const auto held = desktop.readBudgetClock()->now();
    // More answers than can be used up: 21 cycles send 21 native and 20 accessibility requests, so
    // all of them are accepted. frontmostAfter stays at -1, and none takes effect.
    nativeAccepts = std::deque<bool>(64, true);
    accessibilityAccepts = std::deque<bool>(64, true);
    const auto start = at;
    try {
        (void)service->activateApplicationActionResult(ApplicationActivationRequest("Viewer"));
        ADD_FAILURE() << "activated";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), State::dispatchedUnverified);
        EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::operationStillRunning);
        EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
        EXPECT_EQ(failure.message(),
                  "Application did not become active and frontmost: Viewer; the activation it accepted may still "
                  "bring it forward.");
    }
    EXPECT_EQ(at - start, std::chrono::seconds(2));
    // The budget clock has not moved while the wait used up its 2 s, so the two clocks are
    // independent.
    EXPECT_EQ(desktop.readBudgetClock()->now(), held);
}

// An application that comes to the front only later, held back by the desktop's own control
// until the verified activation has stopped waiting for it: the reply says the activation may
// still come and must not be sent again blindly, and then it comes.
TEST(LateActivation, AnActivationThatLandsAfterTheWaitIsStillRunningAndThenLands) {
    Sim desktop;
    const platform::ScopedBackends backends(desktop.backends());
    const std::int32_t front = desktop.launch({.bundleIdentifier = "com.example.Front", .name = "Front"});
    const std::int32_t late = desktop.launch({.bundleIdentifier = "com.example.Late", .name = "Late"});
    // Another application has to be in front at the start; otherwise the first check could pass
    // and nothing would be sent.
    desktop.activate(front);
    // The native activation is accepted but lands later. The accessibility write is made
    // ineffective next, so the delayed native activation is the one thing left that can bring the
    // application forward.
    desktop.setActivationFault(late, {Sim::ActivationFault::Kind::delayed, std::chrono::milliseconds(1), 0});
    desktop.setFrontmostWriteFault(late, Sim::FrontmostWriteFault::noEffect);
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    platform::ContinuousClock::time_point at{};
    // The request handlers keep their defaults, so the requests reach the simulated desktop. Only
    // the lane and the clock of the wait are replaced.
    ApplicationService::Configuration c;
    c.operationLaneCoordinator = &coordinator;
    c.applicationStateWaitNowProvider = [&at] { return at; };
    c.applicationActivationSleepHandler = [&at](std::chrono::nanoseconds duration) { at += duration; };
    const auto service = std::make_shared<ApplicationService>(
        std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>(), std::move(c));

    // Must come before the activation. The delay is 1 ms, and without the pause the application
    // could come forward while the loop is still checking.
    desktop.pauseLaterWork();
    const DesktopActionFailure failure = testing::desktopActionFailureOf(
        [&] { (void)service->activateApplicationActionResult(ApplicationActivationRequest("Late")); });
    EXPECT_EQ(failure.outcome().state(), State::dispatchedUnverified);
    EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::operationStillRunning);
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(failure.outcome().escalation(), Outcome::Escalation::observeBeforeRetry);
    // The wait has ended and the application is not in front, which is what the reply above
    // reports.
    EXPECT_EQ(desktop.frontmostPid(), front);

    desktop.resumeLaterWork();
    // Nobody counts this latch down, so each wait runs into its deadline and serves as a pause of
    // 1 ms between two looks.
    platform::Latch pacing(1);
    // The loop ends only when the late activation has landed, so getting past it is itself the
    // proof.
    while (desktop.frontmostPid() != late)
        (void)pacing.wait(platform::Deadline::after(std::chrono::milliseconds(1)));
}

// The accessibility request of an activation goes to the application's lane, whose wait ends at
// its budget (here on the test's held clock): what the lane was handed decides what the reply
// says. The native request is refused, so the accessibility one goes in the first cycle.
class LaneActivationTests : public ::testing::Test {
protected:
    // The accessibility handler keeps its default, which sends the request through the
    // application's lane. The other application is put in front, so Stuck is not verified before
    // anything is sent.
    LaneActivationTests() {
        front = desktop.launch({.bundleIdentifier = "com.example.Front", .name = "Front"});
        stuck = desktop.launch({.bundleIdentifier = "com.example.Stuck", .name = "Stuck"});
        desktop.activate(front);
        ApplicationService::Configuration c;
        c.operationLaneCoordinator = &coordinator;
        c.applicationStateWaitNowProvider = [this] { return at; };
        c.applicationActivationSleepHandler = [this](std::chrono::nanoseconds duration) { at += duration; };
        c.applicationActivationHandler = [this](const ApplicationService::RunningApplication&) {
            // Runs when the native request is made, just before the accessibility one of the same
            // cycle. The flag is cleared at once, so the hang is set up a single time.
            if (hangsBeforeItsWrite) {
                hangsBeforeItsWrite = false;
                // The application answers one read of its role and hangs after it. The element is
                // thus found, and the write that follows is the call left without an answer.
                desktop.afterAttributeRead(platform::ax::ElementRef::application(stuck), "AXRole", 1,
                                           [this] { desktop.setHung(stuck, true); });
            }
            // A refused native request makes the accessibility request due in the first cycle and
            // keeps the receipt to one mechanism.
            return false;
        };
        service = std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                       std::make_shared<NoopAutomationFeedbackClient>(),
                                                       std::move(c));
    }
    // Releases whatever may still block a lane before the members are destroyed, also when a test
    // stops early. The count is looked at first, because one test has already counted the latch
    // down.
    ~LaneActivationTests() override {
        desktop.setHung(stuck, false);
        if (laneHeld->remaining() > 0)
            laneHeld->countDown();
    }
    // The call log grows over the whole test, so callers compare the count before and after an
    // activation.
    std::int64_t frontmostWrites() const {
        std::int64_t writes = 0;
        for (const auto& call : desktop.callLog())
            writes += call.pid == stuck && call.detail == "AXFrontmost" ? 1 : 0;
        return writes;
    }
    // For activations that are expected to fail: the result is the failure that was thrown.
    DesktopActionFailure activateStuck() {
        return testing::desktopActionFailureOf(
            [this] { (void)service->activateApplicationActionResult(ApplicationActivationRequest("Stuck")); });
    }

    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    testing::HeldDetachedReads reads;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    platform::ContinuousClock::time_point at{};
    std::int32_t front = 0;
    std::int32_t stuck = 0;
    // Shared, because the jobs put into the lane keep a copy and may still be waiting on it when
    // the fixture lets go.
    std::shared_ptr<platform::Latch> laneHeld = std::make_shared<platform::Latch>(1);
    // The application stops answering right before the write of its accessibility request, once
    // the element the write goes to has answered.
    bool hangsBeforeItsWrite = false;
    std::shared_ptr<ApplicationService> service;
};

// The application took the write and never answered it: the activation may still come, so it is
// still running and unsafe to send again, and it comes once the application answers.
TEST_F(LaneActivationTests, AWriteTheApplicationTookWithoutAnsweringIsStillRunningAndThenLands) {
    // The hang covers accessibility calls, so discovery and the checks of the process generation
    // still get their answers.
    desktop.setHangScope(stuck, platform::sim::HangScope::accessibility);
    hangsBeforeItsWrite = true;
    // Runs apart from the test, since the activation blocks until its budget ends and the test
    // itself has to move the clock.
    auto activation = platform::Task<DesktopActionFailure>::detached([this] { return activateStuck(); });
    // The clock may move only once the write is blocked in the application. Moved earlier, the
    // budget could end before anything was handed over, which is a different outcome.
    desktop.waitUntilBlocked(stuck, 1);
    // More than the budget of 2.00 s that the cause names, so the wait for the answer is over.
    reads.clock()->advance(std::chrono::seconds(3));
    const DesktopActionFailure failure = activation.value();
    EXPECT_EQ(failure.outcome().state(), State::dispatchedUnverified);
    EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::operationStillRunning);
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(failure.outcome().delivery(),
              (Outcome::Delivery{Mechanism::accessibilityAction, Outcome::Delivery::Mode::foreground}));
    // The native request was refused, so the unanswered write is the single unit and no mix hides
    // the count.
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(failure.message(),
              "The activation request handed to Stuck was not answered in time; the activation may still bring it "
              "forward.");
    EXPECT_EQ(failure.hint(), "Observe the frontmost application and window before retrying.");
    EXPECT_EQ(failure.causeDescription(), "Operation timed out: Application PID " + std::to_string(stuck) +
                                              " did not answer within 2.00s");
    EXPECT_EQ(desktop.frontmostPid(), front);

    // The application took the write before it hung. Once it answers again, that same write is
    // carried out without another request, and draining waits for the lane to finish.
    desktop.setHung(stuck, false);
    reads.drain();
    EXPECT_EQ(desktop.frontmostPid(), stuck);
}

// Its lane already holds the calls it may hold: the write is turned away before it is made, so
// nothing was sent, in any cycle, and the activation is refused, safe to ask again.
TEST_F(LaneActivationTests, ARequestTheFullLaneNeverTookSentNothingAndIsRefused) {
    // The blocking jobs are queued under the same pid and generation that the activation uses, so
    // that they fill the lane its write needs.
    const auto start = SystemIdentityResolver::processStartIdentity(stuck);
    for (std::int64_t held = 0; held < 2; ++held) {
        // The job blocks until the latch is released, then returns an empty function. Two such
        // jobs take up all the lane has room for.
        ASSERT_TRUE(reads.pool().enqueue(stuck, start, std::nullopt, [latch = laneHeld]() -> std::function<void()> {
            (void)latch->wait();
            return {};
        }));
    }
    const std::int64_t writesBefore = frontmostWrites();
    const DesktopActionFailure failure = activateStuck();
    // Released after the failure is in hand. Any earlier, a place would come free and the write of
    // a later cycle could go out.
    laneHeld->countDown();
    reads.drain();
    EXPECT_EQ(failure.outcome(), Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable));
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::safe);
    EXPECT_EQ(failure.message(), "The activation request was not accepted for Stuck.");
    EXPECT_EQ(failure.hint(), "List the running applications again (`apps`) and retry with the target it gives.");
    // No write reached the application in any cycle, which is what makes the refusal and its retry
    // advice true.
    EXPECT_EQ(frontmostWrites(), writesBefore);
    EXPECT_EQ(desktop.frontmostPid(), front);
}

// The application answers its write with an error, yet it was handed the write: whether it came
// forward decides, never its answer. One that comes forward is a confirmed activation by the
// accessibility request; one that does not may still, so it is still running and unsafe to send
// again, never refused. The error answer is logged either way.
TEST_F(LaneActivationTests, AWriteAnsweredWithAnErrorCountsAsSentAndItsEffectDecides) {
    using WriteFault = Sim::FrontmostWriteFault;
    struct Answer {
        std::int32_t code;
        const char* text;
    };
    // Each code is answered to the write of AXFrontmost, and its text is the one expected in the
    // log line.
    const Answer answers[] = {
        {-25204, "Cannot complete operation"},
        {-25202, "Invalid UI element"},
        {-25205, "Attribute is not supported"},
    };
    const Outcome::Delivery accessibility{Mechanism::accessibilityAction, Outcome::Delivery::Mode::foreground};
    for (const Answer& answer : answers) {
        // Both faults answer with the same error and differ in the effect: one brings the
        // application forward, the other does not.
        for (const WriteFault fault : {WriteFault::answersErrorAndLands, WriteFault::refused}) {
            const bool lands = fault == WriteFault::answersErrorAndLands;
            SCOPED_TRACE(std::to_string(answer.code) + (lands ? " and lands" : " without effect"));
            // A pass that lands leaves Stuck in front, so the starting state is restored for each
            // pass.
            desktop.activate(front);
            desktop.setFrontmostWriteFault(stuck, fault, answer.code);
            // Made anew in each pass, so the errors counted below belong to this activation alone.
            const ulmark::testing::ScopedAXLogCapture log;
            const std::int64_t writesBefore = frontmostWrites();
            if (lands) {
                const auto result = service->activateApplicationActionResult(ApplicationActivationRequest("Stuck"));
                ASSERT_TRUE(result.outcome);
                EXPECT_EQ(*result.outcome, Outcome::confirmedChange(Outcome::Route::local, accessibility,
                                                                    Outcome::DispatchUnitCount::one()));
                // The check after the first cycle already finds the application in front, so no
                // second write follows.
                EXPECT_EQ(frontmostWrites() - writesBefore, 1);
                EXPECT_EQ(desktop.frontmostPid(), stuck);
            } else {
                const DesktopActionFailure failure = activateStuck();
                EXPECT_EQ(failure.outcome().state(), State::dispatchedUnverified);
                EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::operationStillRunning);
                EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
                EXPECT_EQ(failure.outcome().delivery(), accessibility);
                // Every cycle's write went out and is counted in the receipt.
                EXPECT_EQ(failure.outcome().dispatchState().unitCount(),
                          Outcome::DispatchUnitCount::make(frontmostWrites() - writesBefore));
                EXPECT_EQ(failure.message(), "Application did not become active and frontmost: Stuck; the "
                                             "activation it accepted may still bring it forward.");
                EXPECT_EQ(failure.hint(), "Observe the frontmost application and window before retrying.");
                EXPECT_EQ(desktop.frontmostPid(), front);
            }
            const std::string logged = std::string("Failed to set attribute 'AXFrontmost': ") + answer.text;
            std::int64_t errors = 0;
            for (const auto& line : log.lines())
                errors += line.level == ulmark::AXLogLevel::error && line.message == logged ? 1 : 0;
            // One error line per write, whether it had an effect or not: 1 where the application
            // comes forward, and as many as there were cycles where it does not.
            EXPECT_EQ(errors, frontmostWrites() - writesBefore);
        }
    }
}

// By default the inventory's budget reads the read-budget clock, which the simulated desktop
// holds still, while the waits for an application to change state read real time.
TEST(ApplicationServiceClocks, OnAHeldDesktopTheInventoryStandsStillAndTheStateWaitsKeepRealTime) {
    Sim desktop;
    const platform::ScopedBackends backends(desktop.backends());
    // The configuration is left entirely at its defaults, because the default clocks are what is
    // compared here.
    const auto service = std::make_shared<ApplicationService>(
        std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>(),
        ApplicationService::Configuration{});
    const ApplicationService::Configuration& configuration = service->configuration();
    // Equality holds only because the clock stands still: the two readings are taken one after the
    // other.
    EXPECT_EQ(configuration.applicationInventoryNowProvider(), desktop.readBudgetClock()->now());
    // Real time cannot be compared for equality, so the reading is enclosed between two others of
    // the same clock.
    const auto before = platform::ContinuousClock::now();
    const auto waited = configuration.applicationStateWaitNowProvider();
    const auto after = platform::ContinuousClock::now();
    EXPECT_LE(before, waited);
    EXPECT_LE(waited, after);
}

TEST_F(ScriptedActivationTests, ThePinnedFormCarriesTheProcessTargetAndRefusesAPidBelowOneBeforeDispatch) {
    // The one accepted native request brings the application forward, so the first call is a
    // confirmed change.
    frontmostAfter = 1;
    nativeAccepts = {true};
    const auto result =
        service->activateApplicationTargetedActionResult(ApplicationActivationRequest("Viewer"));
    EXPECT_EQ(result.outcome->state(), State::confirmedChange);
    ASSERT_TRUE(result.targetIdentity);
    // The request named the application, not a process; the pid in the result is the one the call
    // pinned itself.
    EXPECT_EQ(result.targetIdentity->processIdentity().processIdentifier, pid);

    sent.clear();
    const auto start = *SystemIdentityResolver::processStartIdentity(pid);
    // The start identity is right but the pid is not, so the pinned pair differs from the
    // discovered one. That comparison comes before the rule against pids below 1, which is why
    // this text appears.
    EXPECT_EQ(testing::thrownDescription([&] {
                  (void)service->activateApplicationTargetedActionResult(
                      ApplicationActivationRequest("Viewer", ApplicationProcessIdentity{0, start}));
              }),
              "Command failed: Could not capture a stable process-generation identity for Viewer");
    EXPECT_TRUE(sent.empty());
}

// What is found before any request is sent (the application not found, quit since it was listed,
// or restarted under its pid) refuses the pinned activation with nothing sent, in the cause's own
// words, with the hint to list the applications again and the pinned target named.
TEST_F(ScriptedActivationTests, AnActivationWhoseApplicationIsGoneOrRestartedIsRefusedBeforeAnythingIsSent) {
    // Read while the application still runs, as the last row needs the identity of a process that
    // has quit by then.
    const auto start = *SystemIdentityResolver::processStartIdentity(pid);
    struct Row {
        const char* name;
        std::string identifier;
        std::optional<ApplicationProcessIdentity> pinned;
        bool quitFirst;
        std::string message;
    };
    const std::string viewer = "PID:" + std::to_string(pid);
    // The order matters: the last row quits the application for good, while the row before it
    // needs it running. There start + 1 stands for another run under the same pid.
    const Row rows[] = {
        {"never listed", "Nowhere", std::nullopt, false, "Application 'Nowhere' not found"},
        {"restarted under its pid", viewer, ApplicationProcessIdentity{pid, start + 1}, false,
         "Command failed: Could not capture a stable process-generation identity for Viewer"},
        {"quit since it was listed", viewer, ApplicationProcessIdentity{pid, start}, true,
         "Application '" + viewer + "' not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.quitFirst)
            desktop.quit(pid);
        sent.clear();
        try {
            (void)service->activateApplicationTargetedActionResult(
                ApplicationActivationRequest(row.identifier, row.pinned));
            ADD_FAILURE() << "activated";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome(), Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable));
            EXPECT_EQ(failure.message(), row.message);
            EXPECT_EQ(failure.hint(), FreshObservationHint::applicationsChanged());
            // A target is named only if the caller pinned one; the row without a pin must not
            // invent it.
            EXPECT_EQ(failure.targetReceipt().has_value(), row.pinned.has_value());
            if (row.pinned && failure.targetReceipt()) {
                EXPECT_EQ(failure.targetReceipt()->processIdentifier, row.pinned->processIdentifier);
            }
        }
        EXPECT_TRUE(sent.empty());
    }
}

// One simulated application seen under pid 0, which no simulated process can have; everything
// else is the simulated workspace's.
class PidZeroActivationApplication final : public platform::workspace::RunningApplication {
public:
    explicit PidZeroActivationApplication(std::shared_ptr<platform::workspace::RunningApplication> inner)
        : inner_(std::move(inner)) {}
    // The single value that differs from the wrapped application. Names, state and requests are
    // passed through, so discovery still finds it by name.
    std::int32_t processIdentifier() const override { return 0; }
    std::optional<std::string> bundleIdentifier() const override { return inner_->bundleIdentifier(); }
    std::optional<std::string> localizedName() const override { return inner_->localizedName(); }
    std::optional<std::string> bundlePath() const override { return inner_->bundlePath(); }
    std::optional<std::string> executablePath() const override { return inner_->executablePath(); }
    platform::workspace::ActivationPolicy activationPolicy() const override {
        return inner_->activationPolicy();
    }
    bool isActive() const override { return inner_->isActive(); }
    bool isHidden() const override { return inner_->isHidden(); }
    bool isTerminated() const override { return inner_->isTerminated(); }
    bool isFinishedLaunching() const override { return inner_->isFinishedLaunching(); }
    bool activate(std::uint32_t options) override { return inner_->activate(options); }
    bool hide() override { return inner_->hide(); }
    bool unhide() override { return inner_->unhide(); }
    bool terminate() override { return inner_->terminate(); }
    bool forceTerminate() override { return inner_->forceTerminate(); }
    std::shared_ptr<platform::workspace::Observation>
    observeFinishedLaunching(std::function<void(bool)> handler) override {
        return inner_->observeFinishedLaunching(std::move(handler));
    }
    // Passed through as well, so the wrapper and the application it wraps count as the same one
    // wherever identity() is compared.
    std::uint64_t identity() const override { return inner_->identity(); }

private:
    std::shared_ptr<platform::workspace::RunningApplication> inner_;
};

// Shows one application of another workspace under pid 0, both in the full list and when pid 0 is
// asked for. Everything else goes to the wrapped workspace unchanged.
class PidZeroActivationWorkspace final : public platform::workspace::Backend {
public:
    // zero_ is made through inner_, which works because inner_ is declared first and members are
    // set up in that order. The application must already be running under pid at this point.
    PidZeroActivationWorkspace(std::shared_ptr<platform::workspace::Backend> inner, std::int32_t pid)
        : inner_(std::move(inner)),
          zero_(std::make_shared<PidZeroActivationApplication>(inner_->runningApplication(pid))), pid_(pid) {}
    platform::workspace::ApplicationList runningApplications() override {
        platform::workspace::ApplicationList list;
        // The entry is swapped in its place, so the list keeps its length and order and the real
        // pid no longer appears in it.
        for (auto& application : inner_->runningApplications())
            list.push_back(application->processIdentifier() == pid_ ? zero_ : application);
        return list;
    }
    std::shared_ptr<platform::workspace::RunningApplication> frontmostApplication() override {
        return inner_->frontmostApplication();
    }
    std::shared_ptr<platform::workspace::RunningApplication> runningApplication(std::int32_t pid) override {
        // Pid 0 gives the wrapper, the same object as in the list. The real pid still reaches the
        // application itself.
        return pid == 0 ? zero_ : inner_->runningApplication(pid);
    }
    platform::workspace::ApplicationList runningApplications(std::string_view bundleIdentifier) override {
        return inner_->runningApplications(bundleIdentifier);
    }
    std::shared_ptr<platform::workspace::RunningApplication> currentApplication() override {
        return inner_->currentApplication();
    }
    std::shared_ptr<platform::workspace::Observation>
    addNotificationHandler(platform::workspace::Notification notification,
                           platform::workspace::ApplicationHandler handler) override {
        return inner_->addNotificationHandler(notification, std::move(handler));
    }
    std::shared_ptr<platform::workspace::Observation> observeRunningApplications(
        std::function<void(const platform::workspace::ApplicationList&)> handler) override {
        return inner_->observeRunningApplications(std::move(handler));
    }
    std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override {
        return inner_->bundleIdentifier(bundlePath);
    }
    bool openURL(std::string_view url) override { return inner_->openURL(url); }

private:
    std::shared_ptr<platform::workspace::Backend> inner_;
    std::shared_ptr<platform::workspace::RunningApplication> zero_;
    std::int32_t pid_;
};

// Discovery, the generation and its live check all agree on pid 0 here: only the process target
// rule refuses it, and it does so before any activation request is sent.
TEST(PinnedActivationOfPidZero, IsRefusedAsAnInvalidTargetBeforeAnythingIsSent) {
    Sim desktop;
    const std::int32_t pid = desktop.launch({.bundleIdentifier = "com.example.Zero", .name = "Zero"});
    platform::Backends seams = desktop.backends();
    // The simulated workspace is handed over as the inner one and then replaced. This has to
    // happen before the backends are installed and after the application was launched.
    seams.workspace = std::make_shared<PidZeroActivationWorkspace>(seams.workspace, pid);
    platform::ScopedBackends backends{seams};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int64_t requests = 0;
    ApplicationService::Configuration c;
    c.operationLaneCoordinator = &coordinator;
    // Pid 0 gets generation 77, the same as in the pinned target. The checks for a missing or
    // changed generation therefore pass, and the rule on the pid is left to refuse.
    c.processStartIdentityProvider = [](std::int32_t candidate) -> std::optional<std::uint64_t> {
        return candidate == 0 ? std::optional<std::uint64_t>(77) : std::nullopt;
    };
    // Would accept and count a request, as would the accessibility handler, so one sent by mistake
    // shows up in the final count.
    c.applicationActivationHandler = [&](const ApplicationService::RunningApplication&) {
        return ++requests > 0;
    };
    c.applicationAccessibilityActivationHandler = [&](std::int32_t) { return ++requests > 0; };
    const auto service =
        std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                             std::make_shared<NoopAutomationFeedbackClient>(), std::move(c));
    try {
        (void)service->activateApplicationTargetedActionResult(
            ApplicationActivationRequest("Zero", ApplicationProcessIdentity{0, 77}));
        ADD_FAILURE() << "activated";
    } catch (const DesktopTargetIdentityError& error) {
        EXPECT_EQ(error.localizedDescription(), "Target PID must be positive.");
    }
    EXPECT_EQ(requests, 0);
}

} // namespace
} // namespace tovik::automation

#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Delivery = DesktopActionOutcome::Delivery;
using Runner = DetachedAXActionRunner;
using platform::testing::Desktop;

// The two outcomes the runner gives, field by field.
void expectDispatched(const DesktopActionOutcome& outcome, DesktopActionOutcome::Evidence evidence,
                      Delivery delivery = {Delivery::Mechanism::accessibilityAction, Delivery::Mode::background}) {
    EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(outcome.route(), DesktopActionOutcome::Route::local);
    EXPECT_EQ(outcome.delivery(), delivery);
    EXPECT_EQ(outcome.evidence(), evidence);
    EXPECT_TRUE(outcome.dispatchState().mutationDispatched());
    EXPECT_EQ(outcome.dispatchState().unitCount(), std::nullopt);
    EXPECT_EQ(outcome.retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
    EXPECT_EQ(outcome.escalation(), DesktopActionOutcome::Escalation::observeBeforeRetry);
    EXPECT_EQ(outcome.refusalReason(), std::nullopt);
}

// The refusal that comes before anything is sent, with its text.
void expectRefused(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "the call was not refused";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure.outcome().refusalReason(),
                  std::optional(DesktopActionOutcome::RefusalReason::targetUnavailable));
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        EXPECT_EQ(failure.standardErrorCode(), std::optional(StandardErrorCode::timeout));
        EXPECT_EQ(failure.message(), message);
    }
}

class DetachedAXActionRunnerTest : public ::testing::Test {
protected:
    DetachedAXActionRunnerTest() : pid(desktop.launch(platform::testing::editorApp())) {}
    // Released before the desktop goes, so no worker thread is left in the hang.
    ~DetachedAXActionRunnerTest() override { desktop.setHung(pid, false); }

    platform::ax::ElementRef element(const std::string& name) { return *desktop.element(pid, name); }
    std::string fieldText() {
        return *platform::ax::backend()->copyAttributeValue(element("field"), "AXValue").value->stringValue();
    }
    Runner::Operation press(const std::string& name) {
        return [backend = platform::ax::backend(), on = element(name)] {
            return backend->performAction(on, "AXPress");
        };
    }
    Runner::Operation focusOn(const std::string& name) {
        return [backend = platform::ax::backend(), on = element(name)] {
            return backend->setAttributeValue(on, "AXFocused", platform::Value::boolean(true));
        };
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid;
};

TEST_F(DetachedAXActionRunnerTest, APressOnAResponsiveApplicationIsAccepted) {
    // A generous grace period, so that a loaded machine cannot turn the answer into a time-out.
    expectDispatched(DetachedAXActionRunner::perform("AXPress", element("fill"), 30.0),
                     DesktopActionOutcome::Evidence::deliveryAccepted);
    EXPECT_EQ(fieldText(), "Filled");
    expectDispatched(DetachedAXActionRunner::perform("AXPress", element("fill"), std::nullopt),
                     DesktopActionOutcome::Evidence::deliveryAccepted);

    // A given delivery is reported unchanged.
    const Delivery events{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::foreground};
    expectDispatched(DetachedAXActionRunner::run(
                         std::nullopt, events, [] { return 0; }, std::nullopt),
                     DesktopActionOutcome::Evidence::deliveryAccepted, events);
}

// The grace period is a budget on the application's answer: it passes when the desktop's
// read-budget clock reaches it, and not before, however long the hang lasts in real time.
TEST_F(DetachedAXActionRunnerTest, APressOnAHungApplicationIsStillRunningAfterItsGrace) {
    desktop.setHung(pid, true);
    const std::shared_ptr<ManualDetectionClock>& reads = desktop.readBudgetClock();
    const ElementDetectionClock::Instant due = reads->now() + 500ms;
    auto pressing = platform::Task<DesktopActionOutcome>::detached(
        [on = element("fill")] { return DetachedAXActionRunner::perform("AXPress", on, 0.5); });
    // The press is really held by the hang; the release in teardown lets it land, and its
    // late answer goes nowhere.
    desktop.waitUntilBlocked(pid, 1);
    reads->waitForSleeperAt(due);
    EXPECT_FALSE(pressing.isFinished());
    reads->advance(500ms);
    expectDispatched(pressing.value(), DesktopActionOutcome::Evidence::operationStillRunning);
}

// Not a number, negative and zero are due at once; infinity and 1e300 set no limit, so the
// caller waits for the call itself. The five presses into the one hung application are more than
// its share of the process's count, so they run under a count of their own with room for them.
TEST_F(DetachedAXActionRunnerTest, GracePeriodsOutsideTheClocksRangeAreSettled) {
    const auto capacity =
        std::make_shared<Runner::CallCapacity>(Runner::kMaximumRunningCalls, Runner::kMaximumRunningCalls);
    const std::optional<Runner::CallTarget> into = Runner::CallTarget::of(element("fill"));
    const auto pressWithGrace = [this, capacity, into](double grace) {
        return Runner::run(grace, std::nullopt, press("fill"), into, ElementDetectionClock::continuous(),
                           *capacity);
    };
    desktop.setHung(pid, true);
    for (const double grace : {std::nan(""), -1.0, 0.0}) {
        expectDispatched(pressWithGrace(grace), DesktopActionOutcome::Evidence::operationStillRunning);
    }
    desktop.waitUntilBlocked(pid, 3);
    for (const double grace : {std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_EQ(DetachedAXActionRunner::graceDeadline(grace), std::nullopt) << grace;
    }
    EXPECT_EQ(DetachedAXActionRunner::graceDeadline(std::nullopt), std::nullopt);
    ASSERT_TRUE(DetachedAXActionRunner::graceDeadline(0.0));
    EXPECT_TRUE(DetachedAXActionRunner::graceDeadline(std::nan(""))->hasPassed());

    auto infinite = platform::Task<DesktopActionOutcome>::detached(
        [pressWithGrace] { return pressWithGrace(std::numeric_limits<double>::infinity()); });
    auto huge =
        platform::Task<DesktopActionOutcome>::detached([pressWithGrace] { return pressWithGrace(1e300); });
    desktop.waitUntilBlocked(pid, 5);
    EXPECT_FALSE(infinite.isFinished());
    EXPECT_FALSE(huge.isFinished());
    desktop.setHung(pid, false);
    expectDispatched(infinite.value(), DesktopActionOutcome::Evidence::deliveryAccepted);
    expectDispatched(huge.value(), DesktopActionOutcome::Evidence::deliveryAccepted);
}

TEST_F(DetachedAXActionRunnerTest, AFailingCallCarriesItsCodeOnlyWhileTheCallerWaits) {
    try {
        DetachedAXActionRunner::perform("AXNoSuchAction", element("fill"), std::nullopt);
        FAIL() << "an unsupported action was accepted";
    } catch (const ulmark::AccessibilitySystemError& error) {
        EXPECT_EQ(error.axError(), ulmark::AXError::actionUnsupported);
    }

    // A failure after the grace period never reaches the caller.
    auto release = platform::OneShot<bool>::make();
    auto returned = std::make_shared<platform::Latch>(1);
    expectDispatched(DetachedAXActionRunner::run(
                         0.0, std::nullopt,
                         [release, returned] {
                             release->wait();
                             returned->countDown();
                             return -25204;
                         },
                         std::nullopt),
                     DesktopActionOutcome::Evidence::operationStillRunning);
    release->deliver(true);
    returned->wait();
}

// An element that refuses keyboard focus.
class RefusingFocusBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;
    std::int32_t setAttributeValue(const platform::ax::ElementRef& element, std::string_view attribute,
                                   const platform::Value& value) override {
        if (attribute == "AXFocused")
            return -25205;
        return ForwardingAXBackend::setAttributeValue(element, attribute, value);
    }
};

TEST_F(DetachedAXActionRunnerTest, FocusSetsTheFocusedAttributeOrFailsWithItsCode) {
    DetachedAXActionRunner::focus(element("field"));
    EXPECT_EQ(platform::ax::backend()->copyAttributeValue(element("field"), "AXFocused").value->boolValue(), true);

    platform::Backends refusing = desktop.backends();
    refusing.ax = std::make_shared<RefusingFocusBackend>(refusing.ax);
    platform::ScopedBackends scoped(refusing);
    try {
        DetachedAXActionRunner::focus(element("field"));
        FAIL() << "a refused focus write succeeded";
    } catch (const ulmark::AccessibilitySystemError& error) {
        EXPECT_EQ(error.axError(), ulmark::AXError::attributeUnsupported);
        EXPECT_EQ(static_cast<std::int32_t>(error.axError()), -25205);
    }
}

// An application that never answers holds a call without a grace period only until the
// deadline of the operation it runs for: then the caller has the still-running answer, for a
// press and a focus write alike, and a grace period beyond the deadline ends there too.
TEST_F(DetachedAXActionRunnerTest, ACallIntoAHungApplicationEndsAtTheOperationsDeadline) {
    struct Case {
        const char* name;
        std::optional<double> gracePeriod;
        std::optional<Delivery> delivery;
        Runner::Operation operation;
        Delivery reported;
    };
    const Delivery action{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
    const Delivery value{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
    const Case cases[] = {
        {"press", std::nullopt, std::nullopt, press("fill"), action},
        {"focus", std::nullopt, value, focusOn("field"), value},
        {"grace beyond the deadline", 60.0, std::nullopt, press("fill"), action},
    };
    desktop.setHung(pid, true);
    const auto clock = std::make_shared<ManualDetectionClock>();
    // Room for every call this test leaves behind in the one application.
    const auto capacity =
        std::make_shared<Runner::CallCapacity>(Runner::kMaximumRunningCalls, Runner::kMaximumRunningCalls);
    const std::optional<Runner::CallTarget> into = Runner::CallTarget::of(element("fill"));
    std::int64_t held = 0;
    for (const Case& c : cases) {
        const ElementDetectionClock::Instant due = clock->now() + 5s;
        auto call = platform::Task<DesktopActionOutcome>::detached([c, clock, capacity, due, into] {
            return desktopOperationDeadline().withValue(platform::Deadline::at(due), [&] {
                return Runner::run(c.gracePeriod, c.delivery, c.operation, into, clock, *capacity, clock);
            });
        });
        desktop.waitUntilBlocked(pid, ++held);
        clock->waitForSleeperAt(due);
        EXPECT_FALSE(call.isFinished()) << c.name;
        clock->advance(5s);
        expectDispatched(call.value(), DesktopActionOutcome::Evidence::operationStillRunning, c.reported);
    }
    // The calls themselves go on; they are counted until the application answers them.
    EXPECT_EQ(capacity->running(), held);
}

// Once the operation's deadline has passed nothing is sent at all; before it, a responsive
// application answers as without one.
TEST_F(DetachedAXActionRunnerTest, NothingIsSentOnceTheOperationsDeadlineHasPassed) {
    const auto focusedNow = [&] {
        return platform::ax::backend()->copyAttributeValue(element("field"), "AXFocused").value;
    };
    const auto focusedBefore = focusedNow();
    const auto passed = platform::Deadline::at(platform::ContinuousClock::now());
    desktopOperationDeadline().withValue(passed, [&] {
        expectRefused([&] { (void)Runner::perform("AXPress", element("fill"), std::nullopt); },
                      Runner::deadlinePassedMessage());
        expectRefused([&] { (void)Runner::perform("AXPress", element("fill"), 30.0); },
                      Runner::deadlinePassedMessage());
        expectRefused([&] { Runner::focus(element("field")); }, Runner::deadlinePassedMessage());
        std::atomic<bool> called{false};
        expectRefused(
            [&] {
                (void)Runner::run(
                    std::nullopt, std::nullopt, [&called] { return called = true, 0; }, std::nullopt);
            },
            Runner::deadlinePassedMessage());
        EXPECT_FALSE(called);
    });
    EXPECT_NE(fieldText(), "Filled");
    EXPECT_EQ(focusedNow(), focusedBefore);
    EXPECT_EQ(Runner::CallCapacity::shared().limit(), 16);
    EXPECT_EQ(Runner::CallCapacity::shared().limitPerTarget(), 2);

    desktopOperationDeadline().withValue(platform::Deadline::afterSeconds(3600), [&] {
        expectDispatched(Runner::perform("AXPress", element("fill"), std::nullopt),
                         DesktopActionOutcome::Evidence::deliveryAccepted);
    });
    EXPECT_EQ(fieldText(), "Filled");
}

// Calls left behind by a hung application keep their places until they return: at the limit a
// new call is refused before it is sent, and a place given back admits one again.
TEST_F(DetachedAXActionRunnerTest, AtItsCapacityTheRunnerRefusesNewCallsUntilALeftBehindOneReturns) {
    const auto returned = std::make_shared<platform::Latch>(2);
    const auto givenBack = std::make_shared<std::atomic<int>>(0);
    Runner::CallCapacity capacity(2, 2, [returned, givenBack] {
        if (++*givenBack <= 2)
            returned->countDown();
    });
    const auto clock = std::make_shared<ManualDetectionClock>();
    desktop.setHung(pid, true);
    for (int call = 0; call < 2; ++call) {
        expectDispatched(Runner::run(0.0, std::nullopt, press("fill"), std::nullopt, clock, capacity),
                         DesktopActionOutcome::Evidence::operationStillRunning);
    }
    desktop.waitUntilBlocked(pid, 2);
    EXPECT_EQ(capacity.running(), 2);
    std::atomic<bool> sent{false};
    for (const std::optional<double> grace : {std::optional<double>(), std::optional<double>(0.0)}) {
        expectRefused(
            [&] {
                (void)Runner::run(
                    grace, std::nullopt, [&sent] { return sent = true, 0; }, std::nullopt, clock, capacity);
            },
            Runner::capacityReachedMessage(2));
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(Runner::capacityReachedMessage(2),
              "2 accessibility calls are still waiting for applications that have not answered; no further "
              "accessibility action is sent until one of them returns. Nothing was sent.");

    desktop.setHung(pid, false);
    returned->wait();
    EXPECT_EQ(capacity.running(), 0);
    expectDispatched(Runner::run(std::nullopt, std::nullopt, press("fill"), std::nullopt, clock, capacity),
                     DesktopActionOutcome::Evidence::deliveryAccepted);
    EXPECT_EQ(capacity.running(), 0);
}

// The editor under another name, as a second application of the desktop.
Desktop::AppSpec viewerApp() {
    Desktop::AppSpec app = platform::testing::editorApp();
    app.bundleIdentifier = "com.example.Viewer";
    app.name = "Viewer";
    app.bundlePath = "/Applications/Viewer.app";
    app.executablePath = "/Applications/Viewer.app/Contents/MacOS/Viewer";
    return app;
}

// An application that never answers fills its own share of the calls left behind, and no more:
// a further action into it is refused with its name before it is sent, while a press into
// another application is delivered, and a later process generation under the same id has a
// share of its own.
TEST_F(DetachedAXActionRunnerTest, AHungApplicationFillsOnlyItsShareAndAPressIntoAnotherIsStillDelivered) {
    const std::int32_t viewer = desktop.launch(viewerApp());
    const platform::ScopeExit releaseViewer([&]() noexcept { desktop.setHung(viewer, false); });
    const auto viewerField = [&] {
        return *platform::ax::backend()
                    ->copyAttributeValue(*desktop.element(viewer, "field"), "AXValue")
                    .value->stringValue();
    };
    Runner::CallCapacity capacity(Runner::kMaximumRunningCalls, Runner::kMaximumLeftBehindCallsPerTarget);
    const auto clock = std::make_shared<ManualDetectionClock>();
    const std::optional<Runner::CallTarget> editor = Runner::CallTarget::of(element("fill"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(*editor, (Runner::CallTarget{pid, platform::process::backend()->startIdentity(pid)}));
    EXPECT_EQ(Runner::CallTarget::of(platform::ax::ElementRef::systemWide()), std::nullopt);

    desktop.setHung(pid, true);
    const Delivery value{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
    expectDispatched(Runner::run(0.0, std::nullopt, press("fill"), editor, clock, capacity),
                     DesktopActionOutcome::Evidence::operationStillRunning);
    expectDispatched(Runner::run(0.0, value, focusOn("field"), editor, clock, capacity),
                     DesktopActionOutcome::Evidence::operationStillRunning, value);
    desktop.waitUntilBlocked(pid, 2);
    EXPECT_EQ(capacity.leftBehind(*editor), 2);

    const std::string editorName = "Editor (PID " + std::to_string(pid) + ")";
    EXPECT_EQ(Runner::applicationName(*editor), editorName);
    EXPECT_EQ(Runner::targetCapacityReachedMessage(2, editorName),
              "2 accessibility calls into " + editorName +
                  " are still waiting for it to answer; no further accessibility action is sent to it until "
                  "one of them returns. Nothing was sent.");
    // As many further presses into it as would fill the whole process's count, each of which
    // the hang would leave behind: every one is refused with its name before it is sent, and
    // none takes a place. Without a grace period too, where nothing is sent either.
    for (std::int64_t attempt = 0; attempt < Runner::kMaximumRunningCalls; ++attempt) {
        expectRefused([&] { (void)Runner::run(0.0, std::nullopt, press("fill"), editor, clock, capacity); },
                      Runner::targetCapacityReachedMessage(2, editorName));
    }
    std::atomic<bool> sent{false};
    expectRefused(
        [&] {
            (void)Runner::run(
                std::nullopt, std::nullopt, [&sent] { return sent = true, 0; }, editor, clock, capacity);
        },
        Runner::targetCapacityReachedMessage(2, editorName));
    EXPECT_FALSE(sent);
    EXPECT_EQ(capacity.running(), 2);
    EXPECT_EQ(capacity.leftBehind(*editor), 2);

    expectDispatched(Runner::run(
                         std::nullopt, std::nullopt,
                         [backend = platform::ax::backend(), on = *desktop.element(viewer, "fill")] {
                             return backend->performAction(on, "AXPress");
                         },
                         Runner::CallTarget::of(*desktop.element(viewer, "fill")), clock, capacity),
                     DesktopActionOutcome::Evidence::deliveryAccepted);
    EXPECT_EQ(viewerField(), "Filled");
    const Runner::CallTarget later{pid, editor->processStartIdentity.value_or(0) + 1};
    expectDispatched(Runner::run(
                         std::nullopt, std::nullopt, [] { return 0; }, later, clock, capacity),
                     DesktopActionOutcome::Evidence::deliveryAccepted);
    EXPECT_EQ(capacity.running(), 2);
    EXPECT_EQ(Runner::applicationName(Runner::CallTarget{0, std::nullopt}), "PID 0");

    // The count of the process stays the backstop: calls left behind in several applications
    // fill it, and then a call into an application with room in its own share is refused too.
    Runner::CallCapacity small(2, Runner::kMaximumLeftBehindCallsPerTarget);
    desktop.setHung(viewer, true);
    const std::optional<Runner::CallTarget> viewerTarget =
        Runner::CallTarget::of(*desktop.element(viewer, "fill"));
    expectDispatched(Runner::run(0.0, std::nullopt, press("fill"), editor, clock, small),
                     DesktopActionOutcome::Evidence::operationStillRunning);
    expectDispatched(Runner::run(
                         0.0, std::nullopt,
                         [backend = platform::ax::backend(), on = *desktop.element(viewer, "open")] {
                             return backend->performAction(on, "AXPress");
                         },
                         viewerTarget, clock, small),
                     DesktopActionOutcome::Evidence::operationStillRunning);
    desktop.waitUntilBlocked(viewer, 1);
    EXPECT_EQ(small.leftBehind(*viewerTarget), 1);
    expectRefused(
        [&] {
            (void)Runner::run(
                std::nullopt, std::nullopt, [&sent] { return sent = true, 0; }, viewerTarget, clock, small);
        },
        Runner::capacityReachedMessage(2));
    EXPECT_FALSE(sent);
}

// An application with three document windows, each with a field and a button that fills it.
Desktop::AppSpec threeWindowComposerApp() {
    Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Composer";
    app.name = "Composer";
    for (int index = 1; index <= 3; ++index) {
        const std::string n = std::to_string(index);
        Desktop::NodeSpec note;
        note.name = "note" + n;
        note.role = "AXTextField";
        note.frame = platform::Rect(20, 40, 300, 24);
        note.text = "Draft";
        Desktop::NodeSpec send;
        send.name = "send" + n;
        send.role = "AXButton";
        send.title = "Send";
        send.frame = platform::Rect(20, 80, 80, 30);
        send.actions["AXPress"] = {
            Desktop::Effect::setAttribute(note.name, "AXValue", platform::Value::string("Sent"))};
        Desktop::WindowSpec window;
        window.name = "document" + n;
        window.title = "Document " + n;
        window.frame = platform::Rect(100.0 * index, 100.0 * index, 400, 300);
        window.children = {note, send};
        app.windows.push_back(window);
    }
    return app;
}

// Requests into three windows of one application may run at once. When the application is slow
// (here each press is held by the test until the third one is inside its call) but answers
// every call its caller still waits for, none of them is left behind, and none is refused: the
// count of calls left behind stays at zero while all three run.
TEST_F(DetachedAXActionRunnerTest, ConcurrentPressesIntoThreeWindowsOfASlowApplicationAreAllDelivered) {
    const std::int32_t composer = desktop.launch(threeWindowComposerApp());
    const auto capacity = std::make_shared<Runner::CallCapacity>(Runner::kMaximumRunningCalls,
                                                                 Runner::kMaximumLeftBehindCallsPerTarget);
    const std::optional<Runner::CallTarget> into =
        Runner::CallTarget::of(*desktop.element(composer, "send1"));
    ASSERT_TRUE(into);
    // The first two presses are held inside their calls until the third one is inside its own.
    const auto thirdInside = platform::OneShot<bool>::make();
    const platform::ScopeExit releaseHeld([thirdInside]() noexcept { thirdInside->deliverIfFirst(true); });
    const auto held = std::make_shared<platform::Latch>(2);
    const auto slowPress = [&](const std::string& button, bool last) -> Runner::Operation {
        return [backend = platform::ax::backend(), on = *desktop.element(composer, button), thirdInside, held,
                last] {
            if (last) {
                thirdInside->deliver(true);
            } else {
                held->countDown();
                thirdInside->wait();
            }
            return backend->performAction(on, "AXPress");
        };
    };
    // A generous grace period, which a caller of a show-menu action would give: every caller
    // here is still waiting for its call.
    const auto pressing = [capacity, into](Runner::Operation operation) {
        return platform::Task<DesktopActionOutcome>::detached([capacity, into, operation] {
            return Runner::run(30.0, std::nullopt, operation, into, platform::ReadBudgetClock::shared(),
                               *capacity);
        });
    };
    auto first = pressing(slowPress("send1", false));
    auto second = pressing(slowPress("send2", false));
    held->wait();
    EXPECT_EQ(capacity->running(), 2);
    EXPECT_EQ(capacity->leftBehind(*into), 0);
    auto third = pressing(slowPress("send3", true));
    // The third first: were it refused, the two held presses are let go before they are waited for.
    for (auto* press : {&third, &first, &second}) {
        try {
            expectDispatched(press->value(), DesktopActionOutcome::Evidence::deliveryAccepted);
        } catch (const DesktopActionFailure& failure) {
            ADD_FAILURE() << "refused: " << failure.message();
            thirdInside->deliverIfFirst(true);
        }
    }
    for (const char* note : {"note1", "note2", "note3"}) {
        const auto read =
            platform::ax::backend()->copyAttributeValue(*desktop.element(composer, note), "AXValue");
        ASSERT_TRUE(read.value && read.value->stringValue()) << note;
        EXPECT_EQ(*read.value->stringValue(), "Sent") << note;
    }
    EXPECT_EQ(capacity->running(), 0);
    EXPECT_EQ(capacity->leftBehind(*into), 0);
}

// A clock that moves one second per pause between lock attempts.
struct LaneSteppingClock {
    std::atomic<std::int64_t> seconds{0};
    DesktopOperationLaneCoordinator::Now now() {
        return [this] {
            return DesktopOperationLaneCoordinator::Clock::time_point(std::chrono::seconds(seconds.load()));
        };
    }
    DesktopOperationLaneCoordinator::RetrySleep step() {
        return [this] { ++seconds; };
    }
};

// A press into a hung application, made inside a process lane (which holds the desktop-wide
// lane for reading), gives the lanes back at the operation's deadline: a writer of the whole
// desktop, refused while the press waits, gets the lane right after.
TEST_F(DetachedAXActionRunnerTest, AHungPressGivesTheDesktopsLanesBackAtTheOperationsDeadline) {
    const platform::testing::TempDir temp;
    const std::string root = temp.path(".tovik");
    const auto holder = std::make_shared<DesktopOperationLaneCoordinator>(root);
    LaneSteppingClock stepping;
    DesktopOperationLaneCoordinator writer(root, std::chrono::seconds(3), stepping.now(), stepping.step());
    const auto writeTheDesktop = [&] {
        writer.run(DesktopOperationScope::global(), DesktopOperationAccess::write, [] {});
    };

    desktop.setHung(pid, true);
    // Ahead of the continuous clock, so that the request's deadline lies ahead of real time as a
    // host's does: the holder's own wait for its lanes ends by it too.
    const auto clock = ManualDetectionClock::aheadOfTheContinuousClock();
    const auto capacity = std::make_shared<Runner::CallCapacity>(Runner::kMaximumRunningCalls,
                                                                 Runner::kMaximumLeftBehindCallsPerTarget);
    const ElementDetectionClock::Instant due = clock->now() + 5s;
    const ApplicationProcessIdentity process{pid, 1};
    auto pressing = platform::Task<DesktopActionOutcome>::detached([holder, clock, capacity, due, process,
                                                                    operation = press("fill")] {
        return desktopOperationDeadline().withValue(platform::Deadline::at(due), [&] {
            return holder->run(DesktopOperationScope::process(process), DesktopOperationAccess::write, [&] {
                return Runner::run(std::nullopt, std::nullopt, operation, std::nullopt, clock, *capacity,
                                   clock);
            });
        });
    });
    desktop.waitUntilBlocked(pid, 1);
    clock->waitForSleeperAt(due);
    EXPECT_THROW(writeTheDesktop(), DesktopActionFailure);

    clock->advance(5s);
    // The guard only keeps a runner that ignores the deadline from hanging the test.
    ASSERT_TRUE(pressing.waitUntil(platform::Deadline::afterSeconds(60)));
    expectDispatched(pressing.value(), DesktopActionOutcome::Evidence::operationStillRunning);
    EXPECT_NO_THROW(writeTheDesktop());
}

} // namespace
} // namespace tovik::automation

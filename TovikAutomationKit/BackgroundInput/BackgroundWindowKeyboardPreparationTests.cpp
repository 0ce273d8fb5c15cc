#include "TovikAutomationKit/BackgroundInput/BackgroundWindowKeyboardPreparation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimFaults.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Outcome = tovik::DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Preparation = BackgroundWindowKeyboardPreparation;
using namespace std::chrono_literals;

constexpr const char* kPreparationUnfinished =
    "Background keyboard preparation did not finish; observe before another input.";

Delivery preparationTestNative() {
    return {Delivery::Mechanism::nativeFramework, Delivery::Mode::background};
}
Delivery preparationTestWindow() {
    return {Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background};
}

TEST(BackgroundWindowKeyboardPreparationLeafFailure, SaysWhatEachStepMayHaveDelivered) {
    const auto refusal = tovik::DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, "gone", "look again", "cause",
        std::nullopt);
    EXPECT_EQ(Preparation::leafFailure(std::make_exception_ptr(refusal), preparationTestNative()), refusal);

    const auto own = Preparation::leafFailure(
        std::make_exception_ptr(InputDeliveryIndeterminateError(
            InputDeliveryIndeterminateError::Operation::click, 2, "route lost", preparationTestWindow())),
        preparationTestNative());
    EXPECT_EQ(own.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(own.outcome().delivery(), preparationTestWindow());
    EXPECT_EQ(own.outcome().evidence(), Outcome::Evidence::completionUnknown);
    EXPECT_EQ(own.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
    EXPECT_EQ(own.causeDescription(), "route lost");
    EXPECT_EQ(own.hint(), std::nullopt);
    EXPECT_EQ(own.message(),
              "Click outcome is indeterminate: input may have been delivered; do not retry blindly. At "
              "least 2 input unit(s) were emitted. Delivery detail: route lost Observe the target "
              "before taking another action.");
    const auto given = Preparation::leafFailure(
        std::make_exception_ptr(InputDeliveryIndeterminateError(
            InputDeliveryIndeterminateError::Operation::click, 0, std::nullopt, std::nullopt)),
        preparationTestNative());
    EXPECT_EQ(given.outcome().delivery(), preparationTestNative());
    EXPECT_EQ(given.outcome().dispatchState().unitCount(), std::nullopt);

    const auto plain = Preparation::leafFailure(std::make_exception_ptr(TovikError::snapshotStale("moved")),
                                                preparationTestWindow());
    EXPECT_EQ(plain.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(plain.message(), TovikError::snapshotStale("moved").localizedDescription());
    EXPECT_EQ(plain.causeDescription(), std::nullopt);
    EXPECT_FALSE(plain.outcome().dispatchState().mutationDispatched());
    const auto cancelled = Preparation::leafFailure(std::make_exception_ptr(platform::CancellationError()),
                                                    preparationTestWindow());
    EXPECT_EQ(cancelled.outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
}

UIAutomationTarget::ExactWindow preparationReadTarget() {
    const platform::Rect bounds(0, 0, 100, 100);
    return UIAutomationTarget::ExactWindow(WindowMutationIdentity{7, 902, 3, bounds, false}, bounds,
                                           std::nullopt);
}

TEST(BackgroundWindowKeyboardPreparationRead, AnUnansweredLaneOrACancelledCallerIsARefusalThatSentNothing) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    auto entered = std::make_shared<platform::Latch>(1);
    auto release = platform::OneShot<bool>::make();
    const auto hung = [entered, release] {
        entered->countDown();
        release->wait();
        return 1;
    };
    const auto refusalOf = [](const platform::Task<int>& task) -> std::optional<tovik::DesktopActionFailure> {
        try {
            task.value();
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    };
    auto timedOut = platform::Task<int>::detached(
        [&] { return Preparation::read(preparationReadTarget(), hung, pool, clock); });
    entered->wait();
    clock->advance(500ms);
    const auto timeout = refusalOf(timedOut);
    ASSERT_TRUE(timeout.has_value());
    EXPECT_EQ(timeout->message(),
              "The exact background window and focused editor could not be observed unchanged.");
    EXPECT_EQ(timeout->hint(),
              "Observe the target again; this observation did not dispatch preparation input.");
    EXPECT_EQ(timeout->causeDescription(), CaptureError::detectionTimedOut(0.5).localizedDescription());
    EXPECT_EQ(timeout->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);

    auto cancelledCaller = platform::Task<int>::detached([&] {
        return Preparation::read(
            preparationReadTarget(), [] { return 2; }, pool, clock);
    });
    cancelledCaller.cancel();
    // The lane is still held by the hung read, so only the cancellation can end this wait.
    const auto cancelled = refusalOf(cancelledCaller);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
    release->deliver(true);
    // A failure of the operation itself comes back as it is.
    const auto own = tovik::DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, "own", std::nullopt, std::nullopt,
        std::nullopt);
    try {
        Preparation::read(
            preparationReadTarget(), [own]() -> int { throw own; }, pool, clock);
        ADD_FAILURE() << "read";
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure, own);
    }
}

// The demo desktop as it is served: Notes in front; Viewer behind it with "Slider" (201) and
// "Scratch" (202), whose text area holds "Draft notes" with "aft" selected and Scratch's focus,
// while Slider is Viewer's key window.
class BackgroundWindowKeyboardPreparationOnTheDemo : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        backends.emplace(desktop.backends());
        ax = platform::ax::backend();
        scratchText = *desktop.element(viewer, "scratchText");
        ASSERT_EQ(ax->setAttributeValue(scratchText, "AXValue", platform::Value::string("Draft notes")), 0);
        desktop.setFocusedElement(scratchText, platform::Range{2, 3});
        desktop.activate(notes);
        ASSERT_EQ(keyWindow(), desktop.windowElement(kPreparationScratch));
        ASSERT_EQ(ax->setAttributeValue(*desktop.windowElement(kPreparationSlider), "AXMain",
                                        platform::Value::boolean(true)),
                  0);
        ASSERT_EQ(desktop.frontmostPid(), notes);
        ASSERT_EQ(keyWindow(), desktop.windowElement(kPreparationSlider));
    }

    void TearDown() override {
        if (viewerHung)
            desktop.setHung(viewer, false);
        detachedReads.drain();
    }

    // Viewer's accessibility answers nothing until `answer` is called.
    void hangViewer() {
        desktop.setHangScope(viewer, platform::sim::HangScope::accessibility);
        desktop.setHung(viewer, true);
        viewerHung = true;
    }
    void answer() {
        desktop.setHung(viewer, false);
        viewerHung = false;
    }

    std::optional<std::string> text(const platform::ax::ElementRef& element, const char* attribute) const {
        const auto read = ax->copyAttributeValue(element, attribute);
        return read.value && read.value->stringValue() ? std::optional(*read.value->stringValue())
                                                       : std::nullopt;
    }
    std::optional<platform::Range> selection() const {
        const auto read = ax->copyAttributeValue(scratchText, "AXSelectedTextRange");
        return read.value && read.value->boxValue() ? read.value->boxValue()->rangeValue() : std::nullopt;
    }
    std::optional<platform::ax::ElementRef> keyWindow() const {
        const auto read = ax->copyAttributeValue(ax->createApplication(viewer), "AXFocusedWindow");
        const auto* element = read.value ? read.value->elementValue() : nullptr;
        return element != nullptr ? std::optional(*element) : std::nullopt;
    }

    // Scratch pinned as observed, with the text area's receipt.
    UIAutomationTarget::ExactWindow scratchTarget(bool withReceipt = true) const {
        const auto identity = SystemIdentityResolver::windowMutationIdentity(kPreparationScratch);
        EXPECT_TRUE(identity && identity->capturedBounds);
        const auto position =
            ax->copyAttributeValue(scratchText, "AXPosition").value->boxValue()->pointValue();
        const auto size = ax->copyAttributeValue(scratchText, "AXSize").value->boxValue()->sizeValue();
        const FocusedElementIdentity receipt{viewer,
                                             kPreparationScratch,
                                             "AXTextArea",
                                             text(scratchText, "AXTitle"),
                                             text(scratchText, "AXIdentifier"),
                                             platform::Rect(*position, *size)};
        return UIAutomationTarget::ExactWindow(*identity, *identity->capturedBounds,
                                               withReceipt ? std::optional(receipt) : std::nullopt);
    }

    // A validation that counts its calls and runs `atCall` at one of them.
    std::function<void()> ownership(std::int64_t at = 0, std::function<void()> atCall = {}) {
        return [this, at, atCall] {
            if (++ownershipChecks == at && atCall)
                atCall();
        };
    }

    tovik::DesktopActionFailure failureOf(const UIAutomationTarget::ExactWindow& target,
                                          const std::function<void()>& validateOwnership) {
        try {
            Preparation::perform(target, validateOwnership);
            ADD_FAILURE() << "prepared";
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure;
        }
        return tovik::DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge,
                                                               Outcome::RefusalReason::invalidRequest, "none",
                                                               std::nullopt, std::nullopt, std::nullopt);
    }

    bool anyMouseDownReachedScratch() const {
        for (const auto& event : desktop.windowEventLog(kPreparationScratch)) {
            if (event.type == platform::cg::EventType::leftMouseDown)
                return true;
        }
        return false;
    }

    void expectEditorUnchanged() const {
        EXPECT_EQ(text(scratchText, "AXValue"), "Draft notes");
        EXPECT_EQ(selection(), (platform::Range{2, 3}));
        EXPECT_EQ(desktop.frontmostPid(), notes);
    }

    static constexpr std::uint32_t kPreparationSlider = 201;
    static constexpr std::uint32_t kPreparationScratch = 202;

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    testing::HeldDetachedReads detachedReads;
    std::shared_ptr<platform::ax::Backend> ax;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    platform::ax::ElementRef scratchText = platform::ax::ElementRef::systemWide();
    std::int64_t ownershipChecks = 0;
    bool viewerHung = false;
};

// The first observation waits on Viewer's lane behind another read until more than its 0.5 s
// have passed on the continuous clock since its race began; on the held clock it is still in
// time, so the preparation goes on as usual.
TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo,
       AnObservationSlowerThanItsBudgetInRealTimeStillPrepares) {
    const auto target = scratchTarget();
    const auto observationDeadline = detachedReads.clock()->now() + 500ms;
    auto entered = std::make_shared<platform::Latch>(1);
    auto release = platform::OneShot<bool>::make();
    auto ahead = platform::Task<bool>::detached([&, entered, release] {
        return ElementDetectionTimeoutRunner::runDetached(viewer, target.identity().ownerProcessStartIdentity,
                                                          30.0, std::nullopt, [entered, release] {
                                                              entered->countDown();
                                                              return release->wait();
                                                          });
    });
    entered->wait();
    auto releaseLate = platform::Task<bool>::detached([this, observationDeadline, release] {
        // The observation's race has begun once it sleeps towards its deadline; any race of it on
        // the continuous clock would have ended within 0.5 s of that.
        detachedReads.clock()->waitForSleeperAt(observationDeadline);
        platform::taskSleep(500ms);
        release->deliver(true);
        return true;
    });
    const Outcome outcome = Preparation::perform(target, ownership());
    EXPECT_TRUE(releaseLate.value());
    EXPECT_TRUE(ahead.value());
    EXPECT_EQ(outcome.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(ownershipChecks, 9);
    EXPECT_TRUE(anyMouseDownReachedScratch());
    EXPECT_EQ(keyWindow(), desktop.windowElement(kPreparationScratch));
}

// The lanes and the clock the caller passes time every observation: once the given clock has
// passed the first one's deadline, the preparation is refused before any input.
TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo,
       TheGivenClockTimesTheObservationsAndATimeOutSendsNothing) {
    const auto target = scratchTarget();
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    hangViewer();
    auto passTheDeadline = platform::Task<bool>::detached([this, clock] {
        desktop.waitUntilBlocked(viewer, 1);
        clock->advance(500ms);
        return true;
    });
    try {
        Preparation::perform(target, ownership(), pool, clock);
        ADD_FAILURE() << "prepared";
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The exact background window and focused editor could not be observed unchanged.");
        EXPECT_EQ(failure.causeDescription(), CaptureError::detectionTimedOut(0.5).localizedDescription());
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
    }
    EXPECT_TRUE(passTheDeadline.value());
    answer();
    // The read left behind ends on the test's own lanes before they go away.
    pool.waitUntilIdle();
    EXPECT_EQ(ownershipChecks, 1);
    EXPECT_TRUE(desktop.windowEventLog(kPreparationScratch).empty());
    expectEditorUnchanged();
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo,
       MakesScratchKeyByTheActivationAndTheBlankChromeClickWithoutActivatingViewer) {
    const Outcome outcome = Preparation::perform(scratchTarget(), ownership());
    EXPECT_EQ(outcome.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(outcome.route(), Outcome::Route::local);
    // The activation record and the click's events, by two mechanisms.
    EXPECT_EQ(outcome.delivery(), (Delivery{Delivery::Mechanism::composite, Delivery::Mode::background}));
    EXPECT_EQ(outcome.dispatchState().unitCount(), Outcome::DispatchUnitCount::make(4));
    EXPECT_EQ(ownershipChecks, 9);
    EXPECT_TRUE(anyMouseDownReachedScratch());
    EXPECT_EQ(keyWindow(), desktop.windowElement(kPreparationScratch));
    expectEditorUnchanged();
}

// The text area gave up Scratch's focus: there is no focused editor to keep, so nothing is
// activated or clicked.
TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo, AnEditorWithoutItsWindowsFocusIsRefusedBeforeAnyInput) {
    const auto target = scratchTarget();
    ASSERT_EQ(ax->setAttributeValue(scratchText, "AXFocused", platform::Value::boolean(false)), 0);
    const auto failure = failureOf(target, ownership());
    EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
    EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::safe);
    EXPECT_EQ(keyWindow(), desktop.windowElement(kPreparationSlider));
    EXPECT_TRUE(desktop.windowEventLog(kPreparationScratch).empty());
    EXPECT_TRUE(desktop.postedEvents().empty());
    expectEditorUnchanged();
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo, WithoutAReceiptNothingIsCheckedOrSent) {
    const auto failure = failureOf(scratchTarget(false), ownership());
    EXPECT_EQ(failure.message(), "Background keyboard preparation requires an exact editor receipt.");
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    EXPECT_EQ(failure.hint(), std::nullopt);
    EXPECT_EQ(ownershipChecks, 0);
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo,
       TheOwnershipErrorBeforeTheFirstObservationPassesUnchanged) {
    try {
        Preparation::perform(scratchTarget(), [] { throw TovikError::serviceUnavailable("lane lost"); });
        ADD_FAILURE() << "prepared";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  TovikError::serviceUnavailable("lane lost").localizedDescription());
    }
    EXPECT_TRUE(desktop.windowEventLog(kPreparationScratch).empty());
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo, AnEditorThatLostFocusBeforeTheActivationSendsNothing) {
    const auto failure = failureOf(
        scratchTarget(), ownership(2, [&] {
            ASSERT_EQ(ax->setAttributeValue(scratchText, "AXFocused", platform::Value::boolean(false)), 0);
        }));
    EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure.message(),
              "The exact background window and focused editor could not be observed unchanged.");
    EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(keyWindow(), desktop.windowElement(kPreparationSlider));
    EXPECT_TRUE(desktop.windowEventLog(kPreparationScratch).empty());
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo,
       WithoutTheActivationFacilityItIsRefusedBeforeAnythingIsPosted) {
    desktop.setPrivateInputServices({.eventRecords = false});
    const auto failure = failureOf(scratchTarget(), ownership());
    EXPECT_EQ(failure.message(), "Target-only background window activation is unavailable on this runtime.");
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::operationUnsupported);
    EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
    EXPECT_TRUE(desktop.windowEventLog(kPreparationScratch).empty());
    expectEditorUnchanged();
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo,
       AWindowMovedByAPointAfterTheActivationReportsAPossibleDispatch) {
    const auto window = *desktop.windowElement(kPreparationScratch);
    const auto failure = failureOf(
        scratchTarget(), ownership(4, [&] {
            ASSERT_EQ(ax->setAttributeValue(window, "AXPosition",
                                            platform::Value::box(platform::ValueBox::point({761, 200}))),
                      0);
        }));
    EXPECT_EQ(failure.message(), kPreparationUnfinished);
    EXPECT_EQ(failure.hint(),
              "Observe the exact window again; no foreground fallback or guessed click is permitted.");
    EXPECT_EQ(failure.causeDescription(),
              "WindowServer identity, bounds, or visibility could not be confirmed.");
    EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_FALSE(anyMouseDownReachedScratch());
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo, AFailingPreButtonDownCheckPostsNoButtonDown) {
    const auto failure = failureOf(
        scratchTarget(), ownership(6, [] { throw TovikError::serviceUnavailable("clipboard moved"); }));
    EXPECT_EQ(failure.message(), kPreparationUnfinished);
    EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    ASSERT_TRUE(failure.causeDescription().has_value());
    EXPECT_NE(failure.causeDescription()->find("clipboard moved"), std::string::npos)
        << *failure.causeDescription();
    EXPECT_FALSE(anyMouseDownReachedScratch());
    expectEditorUnchanged();
}

TEST_F(BackgroundWindowKeyboardPreparationOnTheDemo, AnEditAfterTheClickFailsEvenThoughTheClickSucceeded) {
    const auto failure = failureOf(
        scratchTarget(), ownership(8, [&] {
            ASSERT_EQ(ax->setAttributeValue(scratchText, "AXValue", platform::Value::string("Draft notes!")),
                      0);
        }));
    EXPECT_TRUE(anyMouseDownReachedScratch());
    EXPECT_EQ(failure.message(), kPreparationUnfinished);
    EXPECT_EQ(failure.causeDescription(),
              "The exact background editor, UTF-16 text, or selection could not be retained unchanged.");
    EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    // Nothing is restored.
    EXPECT_EQ(text(scratchText, "AXValue"), "Draft notes!");
}

} // namespace
} // namespace tovik::automation

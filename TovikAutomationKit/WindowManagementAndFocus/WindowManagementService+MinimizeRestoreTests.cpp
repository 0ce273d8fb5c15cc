#include "TovikAutomationKit/AccessibilityReading/WindowReadLaneTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::sim::ChangeFault;
using Outcome = DesktopActionOutcome;
using State = Outcome::State;

class PinnedWindowStateTests : public testing::SimulatedWindowServiceTest {
protected:
    void SetUp() override {
        service.setWaitTiming(
            {[this] { return at; }, [this](std::chrono::nanoseconds duration) { at += duration; }});
    }
    WindowMutationIdentity pin() const { return *SystemIdentityResolver::windowMutationIdentity(document); }
    WindowTarget target() const { return WindowTarget::windowId(document); }
    platform::ax::ElementRef element() const { return *desktop.windowElement(document); }
    // The state and message of a call's outcome or failure.
    static std::pair<State, std::string> verdict(const std::function<DesktopActionResult<>()>& call) {
        try {
            return {call().outcome->state(), ""};
        } catch (const DesktopActionFailure& failure) {
            return {failure.outcome().state(), failure.message()};
        }
    }
    bool minimized() const {
        // Read on a thread outside every domain, as the test's own look at the desktop.
        return platform::runDetached([window = ulmark::Element(element())] {
                   return window.isMinimized().value_or(false);
               })->wait();
    }

    platform::ContinuousClock::time_point at{};
    std::int32_t editor = desktop.launch(platform::testing::editorApp());
    std::uint32_t document = *desktop.windowID(editor, "document");
};

TEST_F(PinnedWindowStateTests, MinimizeAndRestoreOfAPinnedWindowConfirmAndRepeatsChangeNothing) {
    const WindowMutationIdentity identity = pin();
    const auto minimize = [&] { return service.minimizeWindowActionResult(target(), identity); };
    EXPECT_EQ(verdict(minimize).first, State::confirmedChange);
    EXPECT_TRUE(minimized());
    EXPECT_EQ(verdict(minimize).first, State::confirmedNoChange);
    const auto restore = [&] { return service.restoreWindowActionResult(target(), identity); };
    EXPECT_EQ(verdict(restore).first, State::confirmedChange);
    EXPECT_FALSE(minimized());
    EXPECT_EQ(verdict(restore).first, State::confirmedNoChange);
}

TEST_F(PinnedWindowStateTests, AMinimizedWindowComesBackThroughItsPinAndIsRepinned) {
    const WindowMutationIdentity identity = pin();
    (void)service.minimizeWindowActionResult(target(), identity);
    // The pin a listing gives a minimized window.
    const WindowMutationIdentity minimizedPin = identity.withMinimizedState(true);
    std::int64_t accepted = 0;
    const WindowMutationIdentity repinned =
        service.restorePinnedMinimizedWindow(minimizedPin, [&] { ++accepted; });
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(repinned.isMinimized, false);
    EXPECT_TRUE(repinned.hasSameStableReceipt(minimizedPin));

    (void)service.minimizeWindowActionResult(target(), identity);
    EXPECT_EQ(verdict([&] { return service.restoreWindowActionResult(target(), minimizedPin); }).first,
              State::confirmedChange);
    EXPECT_FALSE(minimized());

    WindowMutationIdentity unbounded = minimizedPin;
    unbounded.capturedBounds.reset();
    EXPECT_EQ(testing::thrownText([&] { (void)service.restorePinnedMinimizedWindow(unbounded); }),
              "Command failed: Window " + std::to_string(document) +
                  " restore receipt lacks minimized state or capture-time bounds");
}

TEST_F(PinnedWindowStateTests, AWriteThatOutlastsItsTimeOutIsAPossibleChangeNeverARefusal) {
    const WindowMutationIdentity identity = pin();
    // Not seen to land: it may still.
    desktop.setWriteFault(element(), "AXMinimized", ChangeFault{code::cannotComplete, std::nullopt});
    const auto late = verdict([&] { return service.minimizeWindowActionResult(target(), identity); });
    EXPECT_EQ(late, std::make_pair(State::indeterminate,
                                   std::string("The minimize window request may have changed the window")));
    EXPECT_FALSE(minimized());
    // Seen to land: the state the window reached is the change, whatever the write answered.
    desktop.setWriteFault(element(), "AXMinimized",
                          ChangeFault{code::cannotComplete, std::chrono::milliseconds(0)});
    EXPECT_EQ(verdict([&] { return service.minimizeWindowActionResult(target(), identity); }).first,
              State::confirmedChange);
    EXPECT_TRUE(minimized());

    // The un-minimize of a pinned minimized window times out the same way and lands: the re-pin
    // proves it.
    desktop.setWriteFault(element(), "AXMinimized", std::nullopt);
    (void)service.minimizeWindowActionResult(target(), identity);
    desktop.setWriteFault(element(), "AXMinimized",
                          ChangeFault{code::cannotComplete, std::chrono::milliseconds(0)});
    const WindowMutationIdentity minimizedPin = identity.withMinimizedState(true);
    EXPECT_EQ(verdict([&] { return service.restoreWindowActionResult(target(), minimizedPin); }).first,
              State::confirmedChange);

    // A write the owner answers with an error went out all the same: the state the window
    // reaches is the change, and a window that stays as it was may still change.
    desktop.setWriteFault(element(), "AXMinimized", std::nullopt);
    (void)service.minimizeWindowActionResult(target(), identity);
    desktop.setWriteFault(element(), "AXMinimized", ChangeFault{code::attributeUnsupported, std::nullopt});
    EXPECT_EQ(verdict([&] { return service.restoreWindowActionResult(target(), minimizedPin); }).first,
              State::indeterminate);
    desktop.setWriteFault(element(), "AXMinimized",
                          ChangeFault{code::invalidUIElement, std::chrono::milliseconds(0)});
    EXPECT_EQ(verdict([&] { return service.restoreWindowActionResult(target(), minimizedPin); }).first,
              State::confirmedChange);
    // Only the system's own refusal proves nothing went out.
    (void)service.minimizeWindowActionResult(target(), identity);
    desktop.setWriteFault(element(), "AXMinimized", ChangeFault{code::apiDisabled, std::nullopt});
    EXPECT_EQ(verdict([&] { return service.restoreWindowActionResult(target(), minimizedPin); }).first,
              State::refused);
    // It is refused for the permission the system turned it away for, which the reply names.
    try {
        (void)service.restoreWindowActionResult(target(), minimizedPin);
        ADD_FAILURE() << "a restore the system turned away was not refused";
    } catch (const DesktopActionFailure& denied) {
        EXPECT_EQ(denied.outcome(), Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::permissionDenied));
        EXPECT_EQ(denied.standardErrorCode(), StandardErrorCode::accessibilityPermissionDenied);
        EXPECT_EQ(denied.hint(), std::optional<std::string>("Grant Accessibility permission before retrying restore window."));
    }
}

// An accepted minimize the window has not carried out by the end of its second may carry it out
// later: still running, not a no-op that is safe to send again.
TEST_F(PinnedWindowStateTests, AnAcceptedMinimizeThatHasNotLandedIsStillRunningAfterItsSecond) {
    desktop.setWriteFault(element(), "AXMinimized", ChangeFault{code::success, std::nullopt});
    const auto start = at;
    EXPECT_EQ(verdict([&] { return service.minimizeWindowActionResult(target(), pin()); }),
              std::make_pair(State::dispatchedUnverified,
                             std::string("The minimize window request was accepted, but the exact window remained "
                                         "in its prior state; it may still change")));
    EXPECT_EQ(at - start, std::chrono::seconds(1));
}

// An owner that stops answering holds only its own lane: the minimize waits with the main actor
// free and ends once the owner's bound passes. Before the write it is refused, retry-safe, with
// the time-out as its cause; a write the owner was asked and never answered may still land, so
// the minimize is indeterminate, never refused.
TEST_F(PinnedWindowStateTests, AHungOwnersMinimizeEndsAtItsBoundWhileTheMainActorStaysFree) {
    struct Case {
        const char* name;
        bool hangsAtTheWrite;
        State state;
    };
    const Case cases[] = {
        {"hung before the window is found", false, State::refused},
        {"hung as the write is sent", true, State::indeterminate},
    };
    const platform::ScopeExit release([&] { desktop.setHung(editor, false); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowMutationIdentity identity = pin();
        // The last read before the write is the window's minimized state.
        if (c.hangsAtTheWrite)
            desktop.afterAttributeRead(element(), "AXMinimized", 1, [&] { desktop.setHung(editor, true); });
        else
            desktop.setHung(editor, true);
        const std::optional<DesktopActionFailure> failure =
            testing::endedWhileTheOwnerHangs(desktop, editor, [&]() -> std::optional<DesktopActionFailure> {
                try {
                    (void)service.minimizeWindowActionResult(target(), identity);
                } catch (const DesktopActionFailure& ending) {
                    return ending;
                }
                return std::nullopt;
            });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->outcome().state(), c.state);
        EXPECT_EQ(failure->causeDescription(), "Operation timed out: The windows of Editor (PID " +
                                                   std::to_string(editor) + ") did not answer within 5.00s");
        // The write held by the hang lands once the owner answers; none was sent otherwise.
        EXPECT_EQ(minimized(), c.hangsAtTheWrite);
        if (c.hangsAtTheWrite)
            (void)service.restoreWindowActionResult(target(), identity);
    }
}

} // namespace
} // namespace tovik::automation

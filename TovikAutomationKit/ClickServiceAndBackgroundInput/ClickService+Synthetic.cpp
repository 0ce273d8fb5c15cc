/*
 * Delivers pointer clicks and long presses at a point, after checking that the target recorded at
 * capture time still holds. A click passes those checks and is then routed by target kind: an
 * exact window goes to the synthetic driver, the foreground gets global events, and a bare process
 * is refused. Long presses take a separate, foreground-only path. A focus aid can follow a single
 * click: it sends more foreground clicks through the same entry point and reads the focused
 * element after each one.
 */
#include <chrono>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/ClickService.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/ClickServiceSupport.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityValuesLoggingAndProcessHelpers/InputDriver.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

constexpr double kClickLongPressSeconds = 1.2;
// Where the focus aid clicks again above a foreground click that left no text input focused.
constexpr double kClickFocusNudgeOffsets[] = {-29, -24, -34, -20};

// Reports only that delivery was accepted. Nothing here observes the effect of the events, so the
// outcome stays unverified.
DesktopActionOutcome clickGlobalEventsOutcome() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                       DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
}

struct ClickPointerInput {
    ulmark::MouseButton button;
    std::int64_t count;
};

// Long presses are listed to keep the switch complete, but performClick diverts them before asking
// for this mapping.
ClickPointerInput clickPointerInput(ClickType clickType) {
    switch (clickType) {
    case ClickType::single:
    case ClickType::longPress:
        return {ulmark::MouseButton::left, 1};
    case ClickType::right:
        return {ulmark::MouseButton::right, 1};
    case ClickType::double_:
        return {ulmark::MouseButton::left, 2};
    case ClickType::middle:
        return {ulmark::MouseButton::middle, 1};
    case ClickType::triple:
        return {ulmark::MouseButton::left, 3};
    }
    // Reached only by a value outside the enumerators; without it the function would end with no
    // return value.
    return {ulmark::MouseButton::left, 1};
}

} // namespace

// A process identifier can be reused after its process exits, so the start identity is compared as
// well. A target that recorded no identity counts as holding.
bool ClickService::processGenerationHolds(const UIAutomationTarget& target) const {
    const auto expected = target.processIdentity();
    return !expected ||
           processStartIdentityProvider_(expected->processIdentifier) == expected->processStartIdentity;
}

// The process is checked before the window, so a restarted process is reported as invalid input
// even when its window has changed too. The flag turns off only the process check; an exact window
// is validated either way.
void ClickService::requireClickTargetStillHolds(const UIAutomationTarget& target,
                                                bool validatesProcessIdentity) const {
    if (validatesProcessIdentity && !processGenerationHolds(target))
        throw TovikError::invalidInput(kClickGenerationChanged);
    if (const auto* exact = target.as<UIAutomationTarget::ExactWindow>();
        exact && !exactWindowIdentityValidator_(exact->identity(), exact->bounds()))
        throw TovikError::snapshotStale(kClickExactWindowChanged);
}

DesktopActionOutcome ClickService::performClick(platform::Point at, ClickType clickType,
                                                const SyntheticClickDestination& destination) const {
    logger_.debug("Performing {} click at ({:f}, {:f})",
                  platform::log::Public{std::string(description(clickType))}, at.x, at.y);
    const auto& target = destination.captureReceipt.target;
    if (clickType != ClickType::longPress) {
        requireClickTargetStillHolds(target, destination.validatesProcessIdentity);
        const auto input = clickPointerInput(clickType);
        return performSyntheticClick(at, input.button, input.count, destination);
    }
    // A long press never reaches an exact window, so only the generation is checked first.
    if (destination.validatesProcessIdentity && !processGenerationHolds(target))
        throw TovikError::invalidInput(kClickGenerationChanged);
    // Window and process targets stop here, before the pointer has moved.
    if (!target.is<UIAutomationTarget::Foreground>())
        throw TovikError::serviceUnavailable("Long press requires foreground delivery");
    if (destination.foregroundAim)
        if (const auto covered = foregroundClickCoveredAt(at, *destination.foregroundAim))
            throw foregroundClickCoveredRefusal(*covered);
    performLongPress(at);
    return clickGlobalEventsOutcome();
}

DesktopActionOutcome ClickService::performSyntheticClick(platform::Point at, ulmark::MouseButton button,
                                                         std::int64_t count,
                                                         const SyntheticClickDestination& destination) const {
    const auto& target = destination.captureReceipt.target;
    // The driver receives the window's identity and bounds along with the point, and its own
    // outcome is returned as it is.
    if (const auto* exact = target.as<UIAutomationTarget::ExactWindow>())
        return syntheticInputDriver_->click(at, button, count,
                                            ExactWindowPointerTarget{exact->identity(), exact->bounds()},
                                            destination.allowsAccessibilityValueDelivery);
    if (target.is<UIAutomationTarget::Foreground>()) {
        // Posted to the whole system, the click lands on whatever lies at the point now.
        if (destination.foregroundAim)
            if (const auto covered = foregroundClickCoveredAt(at, *destination.foregroundAim))
                throw foregroundClickCoveredRefusal(*covered);
        ulmark::Element::clickAt(at, button, count);
        return clickGlobalEventsOutcome();
    }
    const std::int32_t pid = target.as<UIAutomationTarget::Process>()->processIdentifier();
    // A process target is refused on both paths; this test only selects the message. An identifier
    // below 1 is reported as not running without asking the backend.
    if (pid < 1 || platform::process::backend()->presence(pid) == false)
        throw TovikError::invalidInput("Target process identifier is not running: " +
                                       platform::text::describe(pid));
    throw TovikError::invalidInput("Background coordinate clicks require an exact capture-time window "
                                   "receipt; PID-only coordinate routing is "
                                   "refused");
}

void ClickService::performLongPress(platform::Point at) const {
    // The pointer is moved first and left for 50 milliseconds, so that it already rests on the
    // point when the button goes down for 1.2 seconds.
    ulmark::InputDriver::move(at);
    pause_(std::chrono::milliseconds(50));
    syntheticInputDriver_->pressHold(at, ulmark::MouseButton::left, kClickLongPressSeconds);
}

// The question runs on the lane of the process the aim names. Aim and point are captured by value,
// so the closure holds no reference to the caller's variables. An empty result means nothing
// covers the point.
std::optional<std::string> ClickService::foregroundClickCoveredAt(platform::Point at,
                                                                  const GlobalPointerHitProof& aim,
                                                                  const std::string& action) {
    return InputTargetLane::run(aim.processIdentifier, std::nullopt, action,
                                [aim, at](InputTargetLane::Gate&) { return aim.coveredAt(at); });
}

// Builds the failure and leaves throwing to the caller. It declares a refusal before dispatch, so
// it fits only where no event of the click has been posted.
DesktopActionFailure ClickService::foregroundClickCoveredRefusal(const std::string& covered) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "Another window lies over the click target.", "Observe the target again before retrying this click.",
        covered, std::nullopt);
}

void ClickService::nudgeTextInputFocusIfNeeded(platform::Point afterClickAt, ClickType clickType,
                                               const std::optional<std::string>& expectedIdentifier,
                                               std::optional<std::int32_t> targetProcessIdentifier,
                                               const std::optional<GlobalPointerHitProof>& aim) const {
    // The aid is for single clicks with no target process; its extra clicks go to the foreground.
    if (clickType != ClickType::single || targetProcessIdentifier)
        return;
    // Normalised once for all the reads below: " Search-Box " becomes "search-box".
    const auto expected = expectedIdentifier
                              ? std::optional<std::string>(platform::text::lowercased(
                                    platform::text::trimmingWhitespacesAndNewlines(*expectedIdentifier)))
                              : std::nullopt;
    if (isFocusedTextInput(expected))
        return;
    // No aim is set on this destination. The loop checks for cover itself, so a covered point ends
    // the aid quietly where performClick would throw.
    const SyntheticClickDestination foreground{
        DesktopOperationPlan::CaptureReceipt(std::nullopt, std::nullopt, UIAutomationTarget::foreground(),
                                             std::nullopt),
        false, true};
    // The extra clicks land beside the element, in its window: one whose point something else
    // covers is not sent, and the aid stops there.
    std::optional<GlobalPointerHitProof> besideAim = aim;
    // The new points are offset from the clicked one, so the copy drops the control and keeps the
    // rest of the proof. The caller's aim is left unchanged.
    if (besideAim)
        besideAim->control.reset();
    for (const double offset : kClickFocusNudgeOffsets) {
        const platform::Point beside{afterClickAt.x, afterClickAt.y + offset};
        if (besideAim && foregroundClickCoveredAt(beside, *besideAim))
            return;
        performClick(beside, ClickType::single, foreground);
        // Gives the application a moment to move its focus before it is read. Four failed tries
        // spend 240 milliseconds in these pauses.
        pause_(std::chrono::milliseconds(60));
        if (isFocusedTextInput(expected))
            return;
    }
}

// Asks whichever application is frontmost now, which need not be the one that was clicked.
bool ClickService::isFocusedTextInput(const std::optional<std::string>& expectedIdentifier) {
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    if (!frontmost)
        return false;
    // The focused element is the application's to answer: read on its lane.
    const std::int32_t pid = frontmost->processIdentifier();
    return ApplicationReadLane::run(pid, std::nullopt, InputTargetLane::kSeconds,
                                    "The focused element of application PID " + platform::text::describe(pid),
                                    [frontmost, expectedIdentifier] {
                                        return focusedTextInputIn(*frontmost, expectedIdentifier);
                                    });
}

// A missing application element, focused element or role counts as no text input, so the focus aid
// goes on clicking.
bool ClickService::focusedTextInputIn(const platform::workspace::RunningApplication& frontmost,
                                      const std::optional<std::string>& expectedIdentifier) {
    const auto application = ulmark::Element::application(frontmost);
    if (!application)
        return false;
    const auto focused = application->focusedUIElement();
    if (!focused)
        return false;
    const auto role = focused->role();
    if (!role)
        return false;
    const auto lowered = platform::text::lowercased(*role);
    // Matching is by substring on the lowercased role: "AXTextField" becomes "axtextfield", which
    // contains "textfield".
    if (lowered.find("textfield") == std::string::npos && lowered.find("searchfield") == std::string::npos &&
        lowered.find("textarea") == std::string::npos)
        return false;
    // An identifier that was only whitespace arrives here empty after trimming, and is treated
    // like none: any focused text input will do.
    if (!expectedIdentifier || expectedIdentifier->empty())
        return true;
    const auto identifier = focused->identifier();
    // Only the element's side is lowercased here, so the expected identifier must arrive in lower
    // case. An element without an identifier does not match.
    return identifier && platform::text::lowercased(*identifier) == *expectedIdentifier;
}

} // namespace tovik::automation

/*
 * Sends clicks and long presses as pointer events and, when a foreground click leaves no text
 * input focused, tries a few more clicks above it. performClick checks the target, then passes a
 * long press to performLongPress and other clicks to performSyntheticClick, which picks the driver
 * for an exact window or global events for the foreground. Both foreground paths build an input
 * gate from the aim and run through foregroundPointerRun. There the gate's press count decides how
 * a stop is reported: with no press nothing was clicked, while one or more means input went out
 * and the failure must say so.
 */
#include <algorithm>
#include <chrono>
#include <exception>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceSupport.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/InputReceiverNames.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {

using namespace click_service_detail;

namespace {

// Hold time handed to pressHold. What lies under the pointer can change during it, which is why
// performLongPress has the release proven as well as the press.
constexpr double kClickLongPressSeconds = 1.2;
// Where the focus aid clicks again above a foreground click that left no text input focused.
constexpr double kClickFocusNudgeOffsets[] = {-29, -24, -34, -20};

using platform::cg::InputGate;

// Shared by the success outcome and the failures after a press, so they describe the same
// mechanism and mode.
DesktopActionOutcome::Delivery clickGlobalEventsDelivery() {
    return DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                          DesktopActionOutcome::Delivery::Mode::foreground};
}

// Global events give no answer about what received them, so even a run that posted everything is
// reported as dispatched but unverified.
DesktopActionOutcome clickGlobalEventsOutcome() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, clickGlobalEventsDelivery(),
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
}

// The roles of the text inputs the focus aid means to focus.
bool clickFocusableTextRole(const std::optional<std::string>& role) {
    // An element without a role cannot be shown to take text, so it counts as no text input.
    if (!role)
        return false;
    // Matching on part of the lowercased role covers variants: "AXTextField" becomes
    // "axtextfield", which contains "textfield", while "AXStaticText" becomes "axstatictext" and
    // matches none of the three.
    const auto lowered = platform::text::lowercased(*role);
    return lowered.find("textfield") != std::string::npos ||
           lowered.find("searchfield") != std::string::npos || lowered.find("textarea") != std::string::npos;
}

// The focus aid uses this to keep away from controls, since an extra click on one could trigger
// it.
bool clickOffersPress(const ulmark::Element& element) {
    // An element whose action list cannot be had counts as offering no press, the same as one
    // whose list lacks "AXPress".
    const auto actions = element.supportedActions();
    return actions && std::find(actions->begin(), actions->end(), "AXPress") != actions->end();
}

struct ClickPointerInput {
    ulmark::MouseButton button;
    std::int64_t count;
};

// Turns a click type into a button and a count: double_ gives the left button with 2, right gives
// the right button with 1. A long press maps to one left click here, but performClick branches off
// before asking, so the hold never depends on this entry.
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
    // Reached only by a value outside the enumerators, which is then treated as a single left
    // click.
    return {ulmark::MouseButton::left, 1};
}

} // namespace

// A process identifier can be reused after its process exits, so the start identity is compared
// too. A target that carries no process identity has nothing to compare and passes.
bool ClickService::processGenerationHolds(const UIAutomationTarget& target) const {
    const auto expected = target.processIdentity();
    return !expected ||
           processStartIdentityProvider_(expected->processIdentifier) == expected->processStartIdentity;
}

// Checked before anything of the click is sent: a target that no longer holds refuses the click,
// and the same click may be asked on a new snapshot.
void ClickService::requireClickTargetStillHolds(const UIAutomationTarget& target,
                                                bool validatesProcessIdentity) const {
    // The caller can switch off the process check, but the exact window below is validated either
    // way.
    if (validatesProcessIdentity && !processGenerationHolds(target))
        throw clickGenerationChangedRefusal();
    if (const auto* exact = target.as<UIAutomationTarget::ExactWindow>();
        exact && !exactWindowIdentityValidator_(exact->identity(), exact->bounds()))
        throw clickStaleSnapshotRefusal(kClickExactWindowChanged);
}

// Entry point for a click at a resolved point. Refusals thrown here come before any pointer event;
// once events start, the methods it calls decide between an outcome and a failure.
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
        throw clickGenerationChangedRefusal();
    // The hold goes out as global events at the pointer, so a target of another kind is refused
    // here rather than pressed in whatever window happens to be in front.
    if (!target.is<UIAutomationTarget::Foreground>())
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
            "Long press requires foreground delivery", std::nullopt, std::nullopt, std::nullopt);
    // The pointer is not moved onto an element something else covers, or that is not the one
    // aimed at; the press itself is proven again right before it goes down.
    if (destination.aim)
        if (const auto missed = foregroundAimMissedAt(at, *destination.aim, "Long press"))
            throw pointerAimMissedRefusal(*missed);
    return performLongPress(at, destination.aim);
}

// Picks the route from the kind of target: an exact window goes to the synthetic driver with its
// identity and bounds, the foreground to global events, and a bare process is refused in both
// branches that remain.
DesktopActionOutcome ClickService::performSyntheticClick(platform::Point at, ulmark::MouseButton button,
                                                         std::int64_t count,
                                                         const SyntheticClickDestination& destination) const {
    const auto& target = destination.captureReceipt.target;
    if (const auto* exact = target.as<UIAutomationTarget::ExactWindow>())
        return syntheticInputDriver_->click(at, button, count,
                                            ExactWindowPointerTarget{exact->identity(), exact->bounds()},
                                            destination.allowsAccessibilityValueDelivery, destination.aim);
    if (target.is<UIAutomationTarget::Foreground>())
        return postForegroundClicks(at, button, count, destination.aim, destination.landedOn);
    // With the exact window and the foreground handled above, the target is taken to be a process,
    // and the pointer from as is used without a null test. A new kind of target needs its own
    // branch before this line.
    const std::int32_t pid = target.as<UIAutomationTarget::Process>()->processIdentifier();
    // Separates a process that is gone from a request that can't be served. Only an answer of
    // false counts as not running; a live process falls through to the refusal below.
    if (pid < 1 || platform::process::backend()->presence(pid) == false)
        throw clickTargetRefusal("Target process identifier is not running: " + platform::text::describe(pid),
                                 std::nullopt);
    throw clickRequestRefusal("Background coordinate clicks require an exact capture-time window "
                              "receipt; PID-only coordinate routing is refused");
}

// Runs post and turns its end into one result. A posted run returns the unverified outcome, a stop
// before the first press throws a refusal, and a stop after it throws what lostAfterPress builds.
// The missed argument is a reference because the gate's proof fills it during the run; a copy
// taken at the call would still be empty.
DesktopActionOutcome ClickService::foregroundPointerRun(
    InputGate& gate, const std::function<InputGate::Run()>& post, const std::string& stopped,
    const std::function<DesktopActionFailure(const std::string& lost)>& lostAfterPress,
    const std::optional<GlobalPointerHitProof::Miss>& missed) const {
    InputGate::Run run = InputGate::Run::posted;
    try {
        run = post();
    } catch (...) {
        // With no press counted, the original exception passes through unchanged. After a press it
        // would hide that input went out, so it is wrapped in an indeterminate failure that
        // carries the press count and keeps the exception as its cause.
        if (gate.presses() == 0)
            throw;
        throw clickPostDispatchFailure(DesktopActionOutcome::indeterminate(
                                           DesktopActionOutcome::Route::local, clickGlobalEventsDelivery(),
                                           DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                           DesktopActionOutcome::DispatchUnitCount::make(gate.presses())),
                                       stopped, std::current_exception());
    }
    if (run == InputGate::Run::posted)
        return clickGlobalEventsOutcome();
    // The gate's words may be absent, in which case the failure carries an empty text.
    const std::string lost = gate.lost().value_or("");
    // A recorded miss knows whether the aimed element changed in place. Without one, the gate's
    // words are used with false, which pointerAimMissedRefusal reports as a covered target.
    if (gate.presses() == 0)
        throw pointerAimMissedRefusal(missed.value_or(GlobalPointerHitProof::Miss{lost, false}));
    throw lostAfterPress(lost);
}

DesktopActionOutcome
ClickService::postForegroundClicks(platform::Point at, ulmark::MouseButton button, std::int64_t count,
                                   const std::optional<GlobalPointerHitProof>& aim,
                                   std::shared_ptr<std::optional<platform::ax::ElementRef>> landedOn) const {
    // Posted to the whole system, each click lands on whatever lies at the point when it goes
    // out: the gate proves the aim right before every press.
    auto missed = std::make_shared<std::optional<GlobalPointerHitProof::Miss>>();
    // Without an aim, a default proof still supplies the check for each event. The landedOn holder
    // is shared with the caller, and the missed holder with the run below.
    auto gate = InputGate::desktop(
        aim.value_or(GlobalPointerHitProof{}).eachEvent("Click", std::move(landedOn), true, missed));
    return foregroundPointerRun(
        gate, [&] { return ulmark::Element::clickAt(at, button, count, gate); },
        "The click stopped after it started.",
        [&](const std::string& lost) {
            // The count tells the caller how much went out: if the second press of a triple click
            // is not proven, presses is 1 and the message reads "1 of 3". A count below 1 is shown
            // as 1.
            return DesktopActionFailure::dispatchedUnverified(
                DesktopActionOutcome::Route::local, clickGlobalEventsDelivery(),
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::make(gate.presses()),
                "The click stopped after " + platform::text::describe(gate.presses()) + " of " +
                    platform::text::describe(std::max<std::int64_t>(count, 1)) +
                    " clicks: what lies at its point changed.",
                kClickObserveHint, lost);
        },
        *missed);
}

// Moves the pointer, waits, then holds the button through a gate. performClick has already tested
// the aim once, but the move and the pause leave time for the screen to change, so the gate proves
// it again.
DesktopActionOutcome ClickService::performLongPress(platform::Point at,
                                                    const std::optional<GlobalPointerHitProof>& aim) const {
    // The pointer is placed first and given 50 milliseconds to settle there before the button goes
    // down.
    ulmark::InputDriver::move(at);
    pause_(std::chrono::milliseconds(50));
    // Proven right before the press goes down, not before the pause, and again before the release,
    // which goes out whatever that finds.
    auto missed = std::make_shared<std::optional<GlobalPointerHitProof::Miss>>();
    auto gate = InputGate::desktop(
        aim.value_or(GlobalPointerHitProof{}).eachEvent("Long press", nullptr, true, missed));
    // Must be set before the run starts, since the release is proven as part of it. A failed proof
    // there stops the run with one press counted, which leads to the indeterminate failure below.
    gate.provingReleases();
    return foregroundPointerRun(
        gate,
        [&] {
            return syntheticInputDriver_->pressHold(at, ulmark::MouseButton::left, kClickLongPressSeconds,
                                                    gate);
        },
        "The long press stopped after it started.",
        [](const std::string& lost) {
            // The press went down on the aim, but what lay under it changed while it was held:
            // whatever took the point got the release, and the press is not claimed.
            return DesktopActionFailure::indeterminate(
                DesktopActionOutcome::Route::local, clickGlobalEventsDelivery(),
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                DesktopActionOutcome::DispatchUnitCount::one(),
                "The long press was interrupted: what lies at its point changed while it was held.",
                kClickObserveHint, lost);
        },
        *missed);
}

std::optional<std::string> ClickService::foregroundClickCoveredAt(platform::Point at,
                                                                  const GlobalPointerHitProof& aim,
                                                                  const std::string& action) {
    return onAimLane(aim, action, [aim, at] { return aim.coveredAt(at); });
}

// Asks what lies at the point now and compares it with the aim, returning nothing when they agree.
// Finding no element is passed on as an empty hit for missedBy to judge. The read captures copies,
// so it does not depend on the caller's references.
std::optional<GlobalPointerHitProof::Miss>
ClickService::foregroundAimMissedAt(platform::Point at, const GlobalPointerHitProof& aim,
                                    const std::string& action) {
    return InputTargetLane::run(
        aim.processIdentifier, std::nullopt, action, [aim, at](InputTargetLane::Gate&) {
            const auto hit = ulmark::Element::elementAtPoint(at, 0);
            return aim.missedBy(hit ? std::optional(hit->underlyingElement) : std::nullopt, at);
        });
}

// Picks the refusal by the kind of miss: one in place means the snapshot no longer describes the
// element, while any other is reported as something lying over it.
DesktopActionFailure ClickService::pointerAimMissedRefusal(const GlobalPointerHitProof::Miss& miss) {
    if (miss.inPlace)
        return clickStaleSnapshotRefusal(miss.words);
    return foregroundClickCoveredRefusal(miss.words);
}

// Runs a read on the lane of the aim's process, so that foregroundClickCoveredAt and the focus
// aid's proof queue their questions to that application in the same way.
std::optional<std::string> ClickService::onAimLane(const GlobalPointerHitProof& aim,
                                                   const std::string& action,
                                                   std::function<std::optional<std::string>()> read) {
    return InputTargetLane::run(aim.processIdentifier, std::nullopt, action,
                                [read = std::move(read)](InputTargetLane::Gate&) { return read(); });
}

DesktopActionFailure ClickService::foregroundClickCoveredRefusal(const std::string& covered) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "Another window lies over the click target.", "Observe the target again before retrying this click.",
        covered, std::nullopt);
}

// Best effort after a click: it returns nothing and reports no failure of its own when no text
// input gains focus. Only a single click without a target process qualifies.
void ClickService::nudgeTextInputFocusIfNeeded(
    platform::Point afterClickAt, ClickType clickType, const std::optional<std::string>& expectedIdentifier,
    std::optional<std::int32_t> targetProcessIdentifier, const std::optional<GlobalPointerHitProof>& aim,
    bool targetIsControl, const std::optional<platform::ax::ElementRef>& landedOn) const {
    if (clickType != ClickType::single || targetProcessIdentifier)
        return;
    // A control that offers a press has no text input to focus: a click beside it could only
    // press whatever lies there.
    if (targetIsControl || !aim || (landedOn && clickLandedOnControl(*landedOn)))
        return;
    // Trimmed and lowercased once here, because the comparisons below lowercase only the live
    // element's identifier: " Email " becomes "email" and then matches an input called "EMAIL".
    const auto expected = expectedIdentifier
                              ? std::optional<std::string>(platform::text::lowercased(
                                    platform::text::trimmingWhitespacesAndNewlines(*expectedIdentifier)))
                              : std::nullopt;
    // A text input that already has focus ends the aid before it sends anything, so a click that
    // worked is not followed by another.
    if (isFocusedTextInput(expected))
        return;
    // Each extra click goes only where the hit test answers a text input of the clicked element's
    // window that offers no press: one beside it that is anything else is not sent.
    for (const double offset : kClickFocusNudgeOffsets) {
        // Screen y grows downwards, so a negative offset lies above. For a click at y 300 the
        // tries go to 271, 276, 266 and 280, in that order.
        const platform::Point beside{afterClickAt.x, afterClickAt.y + offset};
        auto gate = InputGate::desktop(focusAidProof(*aim, expected));
        if (ulmark::Element::clickAt(beside, ulmark::MouseButton::left, 1, gate) != InputGate::Run::posted) {
            // If the proof turned the press down, nothing was clicked and the next offset may be
            // tried. If a press went out but the run did not finish, the aid ends rather than add
            // clicks to an unclear state.
            if (gate.presses() == 0)
                continue;
            return;
        }
        // Focus moves after the click is handled, so the application gets a moment before being
        // asked. Asking at once could miss the change and send a needless click.
        pause_(std::chrono::milliseconds(60));
        if (isFocusedTextInput(expected))
            return;
    }
}

// Reads on the lane of the element's own process, which need not be the process of the aim.
bool ClickService::clickLandedOnControl(const platform::ax::ElementRef& landedOn) {
    return InputTargetLane::run(landedOn.pid(), std::nullopt, "Click", [landedOn](InputTargetLane::Gate&) {
        return clickOffersPress(ulmark::Element(landedOn));
    });
}

// Builds the check the gate runs before an event of an extra click. An empty result lets the event
// go, and a text stops it and says why. The tests run in order: right window, text role, no press
// offered, then the identifier when one is expected.
InputGate::Proof ClickService::focusAidProof(const GlobalPointerHitProof& aim,
                                             const std::optional<std::string>& expectedIdentifier) {
    return [aim, expectedIdentifier](const platform::cg::Event& next) -> std::optional<std::string> {
        const platform::Point at = next.location();
        return onAimLane(aim, "Click", [aim, at, expectedIdentifier]() -> std::optional<std::string> {
            const auto hit = ulmark::Element::elementAtPoint(at, 0);
            // Beside the element: another element of its window, never the element itself.
            GlobalPointerHitProof beside = aim;
            // With the control and identity left in, the proof would demand the clicked element
            // itself, and a point beside it would fail.
            beside.control.reset();
            beside.identity.reset();
            if (auto covered =
                    beside.coveredBy(hit ? std::optional(hit->underlyingElement) : std::nullopt, at))
                return covered;
            const std::string where = InputReceiverNames::point(at);
            if (!clickFocusableTextRole(hit->role()))
                return "No text input lies at " + where + ".";
            if (clickOffersPress(*hit))
                return "A control that offers a press lies at " + where + ".";
            // expectedIdentifier must already be lowercased. When it is absent or empty, a text
            // input that passed the earlier tests is accepted whatever its identifier.
            if (expectedIdentifier && !expectedIdentifier->empty()) {
                const auto identifier = hit->identifier();
                if (!identifier || platform::text::lowercased(*identifier) != *expectedIdentifier)
                    return "Another text input lies at " + where + ".";
            }
            return std::nullopt;
        });
    };
}

// Asks the frontmost application, not the one that was aimed at, so a click that brought another
// application forward is judged by where focus is now. With no frontmost application the answer is
// false.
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

// Each missing piece, from the application element to the focused element and its role, answers
// false. The focus aid then treats it as no focus and may go on to its next offset.
bool ClickService::focusedTextInputIn(const platform::workspace::RunningApplication& frontmost,
                                      const std::optional<std::string>& expectedIdentifier) {
    const auto application = ulmark::Element::application(frontmost);
    if (!application)
        return false;
    const auto focused = application->focusedUIElement();
    if (!focused)
        return false;
    if (!clickFocusableTextRole(focused->role()))
        return false;
    // Without an identifier to look for, any focused text input will do, even one other than the
    // input the click was meant for.
    if (!expectedIdentifier || expectedIdentifier->empty())
        return true;
    const auto identifier = focused->identifier();
    return identifier && platform::text::lowercased(*identifier) == *expectedIdentifier;
}

} // namespace tovik::automation

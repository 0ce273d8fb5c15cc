// What proves that the hot-key service's input lands where it is aimed. Every key goes through an
// input gate (platform::cg::InputGate), which runs its proof right before each event.
//
// - The menu-item press of a foreground chord (`menuShortcutOnLane`): an accessibility press of
//   the item whose key equivalent is the chord, in the menus of the application frontmost when
//   the plan began.
// - The key-down and key-up of a foreground chord (`performSyntheticHotkey`): posted to the
//   whole system; right before each, the application the chord was routed for is still
//   frontmost in the same generation (`foregroundHotkeyReceiverTaken`), or, routed for none,
//   none is.
// - The keys of a chord into one process (`postHotkey`, `postHeldHotkey`): posted to its pid;
//   right before each event the pinned generation still runs (`processGate`), before the first
//   key and the primary key-down the caller's check holds, and a release goes only to the
//   generation that got the press.
// - The keys and the select-all of a chord into an exact window: the window prepared (its own
//   application makes it key without being activated) and its keyboard receiver proven before
//   each event; a select-all there is an accessibility selection of the proven text element.
// - A paste's Command-V: as an exact window's chord, while the clipboard still holds the claim's
//   change count.

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <limits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/PressReleaseSequence.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowKeyboardPreparation.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundKeyboardReceiver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"

namespace tovik::automation {

namespace {

using tovik::DesktopActionOutcome;

// After a key-up with no hold, the frontmost application gets this long to react.
constexpr std::uint64_t kForegroundHotkeySettleNanoseconds = 10'000'000;

template <typename F> F orDefault(F given, F fallback) {
    return given ? std::move(given) : std::move(fallback);
}

DesktopActionOutcome::Delivery foregroundHotkeyDelivery() {
    return {DesktopActionOutcome::Delivery::Mechanism::globalEvents,
            DesktopActionOutcome::Delivery::Mode::foreground};
}

} // namespace

HotkeyService::HotkeyService(UIInputPolicy inputPolicy,
                             std::shared_ptr<const ActionInputDriving> actionInputDriver,
                             FocusedTextHotkey focusedTextHotkey,
                             PostEventAccessEvaluator postEventAccessEvaluator, EventPoster eventPoster,
                             ForegroundEventPoster foregroundEventPoster,
                             FrontmostApplicationResolver frontmostApplicationResolver,
                             RunningApplicationResolver runningApplicationResolver,
                             ProcessStartIdentityProvider processStartIdentityProvider,
                             ClipboardChangeCountProvider clipboardChangeCountProvider,
                             HoldSleeper holdSleeper, HeldInterEventDelay heldInterEventDelay,
                             BackgroundWindowPreparer backgroundWindowPreparer,
                             std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                             OperationFinalizer operationFinalizer)
    : postEventAccessEvaluator_(orDefault<PostEventAccessEvaluator>(
          std::move(postEventAccessEvaluator),
          [] { return platform::cg::eventSystem()->preflightPostEventAccess(); })),
      eventPoster_(std::move(eventPoster)), foregroundEventPoster_(std::move(foregroundEventPoster)),
      frontmostApplicationResolver_(orDefault<FrontmostApplicationResolver>(
          std::move(frontmostApplicationResolver),
          [] { return platform::workspace::backend()->frontmostApplication(); })),
      runningApplicationResolver_(orDefault<RunningApplicationResolver>(
          std::move(runningApplicationResolver),
          [](std::int32_t processIdentifier) {
              return platform::workspace::backend()->runningApplication(processIdentifier);
          })),
      processStartIdentityProvider_(orDefault<ProcessStartIdentityProvider>(
          std::move(processStartIdentityProvider),
          [](std::int32_t processIdentifier) -> std::optional<std::uint64_t> {
              if (processIdentifier <= 0)
                  return std::nullopt;
              return SystemIdentityResolver::processStartIdentity(processIdentifier);
          })),
      clipboardChangeCountProvider_(orDefault<ClipboardChangeCountProvider>(
          std::move(clipboardChangeCountProvider),
          [] { return platform::pasteboard::server()->general()->changeCount(); })),
      holdSleeper_(orDefault<HoldSleeper>(std::move(holdSleeper),
                                          [](std::uint64_t nanoseconds) {
                                              platform::taskSleep(std::chrono::nanoseconds(
                                                  platform::narrow<std::int64_t>(nanoseconds)
                                                      .value_or(std::numeric_limits<std::int64_t>::max())));
                                          })),
      heldInterEventDelay_(orDefault<HeldInterEventDelay>(
          std::move(heldInterEventDelay), [] { platform::blockingPause(std::chrono::milliseconds(1)); })),
      backgroundWindowPreparer_(orDefault<BackgroundWindowPreparer>(
          std::move(backgroundWindowPreparer),
          [](const UIAutomationTarget::ExactWindow& window, const std::function<void()>& validateOwnership) {
              return BackgroundWindowKeyboardPreparation::perform(window, validateOwnership);
          })),
      inputPolicy_(std::move(inputPolicy)), actionInputDriver_(std::move(actionInputDriver)),
      focusedTextHotkey_(orDefault<FocusedTextHotkey>(std::move(focusedTextHotkey),
                                                      &BackgroundInputDriver::performFocusedTextHotkey)),
      desktopOperationExecutor_(std::move(desktopOperationExecutor)),
      operationFinalizer_(orDefault<OperationFinalizer>(std::move(operationFinalizer), [] {})) {
    PLATFORM_PRECONDITION(actionInputDriver_ != nullptr, "HotkeyService needs an action input driver");
    PLATFORM_PRECONDITION(desktopOperationExecutor_ != nullptr, "HotkeyService needs an operation executor");
}

HotkeyService::HotkeyService(UIInputPolicy inputPolicy, PostEventAccessEvaluator postEventAccessEvaluator,
                             EventPoster eventPoster, RunningApplicationResolver runningApplicationResolver)
    : HotkeyService(std::move(inputPolicy), std::make_shared<ActionInputDriver>(), {},
                    std::move(postEventAccessEvaluator), std::move(eventPoster), {}, {},
                    std::move(runningApplicationResolver), {}, {}, {}, {}, {},
                    std::make_shared<DesktopOperationExecutor>(), {}) {}

UIInputExecutionResult HotkeyService::hotkey(std::string_view keys, std::int64_t holdDuration) const {
    return hotkeyWithLanePreparation(
        keys, holdDuration, [] {}, [](const UIInputExecutionResult&) {});
}

UIInputExecutionResult HotkeyService::hotkeyWithLanePreparation(std::string_view keys,
                                                                std::int64_t holdDuration,
                                                                const LanePreparation& lanePreparation,
                                                                const LaneCompletion& laneCompletion) const {
    logger_.debug("Hotkey requested: '{}', hold: {}ms", keys, holdDuration);
    const std::vector<std::string> parsed = parsedKeys(keys);

    // What the prepare step found, read by the routes that run after it inside the same lane.
    struct ForegroundHotkeyRequest {
        std::shared_ptr<platform::workspace::RunningApplication> application;
        std::optional<std::uint64_t> processStartIdentity;
        std::optional<std::string> bundleIdentifier;
    };
    const auto request = std::make_shared<ForegroundHotkeyRequest>();

    DesktopOperationPlan plan(
        UIInputVerb::hotkey, DesktopOperationPlan::Selector::focused(),
        DesktopOperationPlan::CaptureReceipt(std::nullopt, std::nullopt, UIAutomationTarget::foreground(),
                                             std::nullopt),
        inputPolicy_.strategy(UIInputVerb::hotkey, std::nullopt),
        [this, request, lanePreparation] {
            request->application = frontmostApplicationResolver_();
            if (request->application)
                request->processStartIdentity =
                    processStartIdentityProvider_(request->application->processIdentifier());
            request->bundleIdentifier = answeredBundleIdentifier(request->application);
            if (lanePreparation)
                lanePreparation();
        },
        std::function<DesktopOperationPlan::Routing()>([this, request] {
            return DesktopOperationPlan::Routing{
                inputPolicy_.strategy(UIInputVerb::hotkey, request->bundleIdentifier),
                request->bundleIdentifier};
        }),
        DesktopOperationPlan::ActionRoute([this, request, parsed] {
            if (!request->application)
                throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
            return menuShortcutOnLane(request->application, std::nullopt, parsed);
        }),
        DesktopOperationPlan::SynthesisRoute([this, request, parsed, holdDuration] {
            std::optional<std::int32_t> receiver;
            if (request->application) {
                receiver = request->application->processIdentifier();
                requireForegroundHotkeyReceiver(*receiver, request->processStartIdentity);
            }
            performSyntheticHotkey(parsed, holdDuration, receiver, request->processStartIdentity);
            return DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local, foregroundHotkeyDelivery(),
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
        }),
        [](const UIInputExecutionResult&) {},
        [laneCompletion](const UIInputExecutionResult& result) {
            if (laneCompletion)
                laneCompletion(result);
        },
        [this] { operationFinalizer_(); });

    UIInputExecutionResult result = desktopOperationExecutor_->execute(plan);
    logger_.debug("Hotkey completed via {}", platform::rawValue(result.path));
    return result;
}

UIInputExecutionResult::Action
HotkeyService::menuShortcutOnLane(const std::shared_ptr<platform::workspace::RunningApplication>& application,
                                  std::optional<std::uint64_t> processStartIdentity,
                                  const std::vector<std::string>& keys) const {
    // The menu walk and its press are the application's to answer: on its lane. The driver
    // reports no step of its own before the press, so once the walk has begun a time-out cannot
    // say that nothing went out.
    return InputTargetLane::run(application->processIdentifier(), processStartIdentity, "Hotkey",
                                [driver = actionInputDriver_, application, keys](InputTargetLane::Gate& gate) {
                                    InputTargetLane::admit(&gate);
                                    return driver->tryHotkey(*application, keys);
                                });
}

std::optional<std::string> HotkeyService::answeredBundleIdentifier(
    const std::shared_ptr<platform::workspace::RunningApplication>& application) {
    if (!application)
        return std::nullopt;
    return ulmark::BoundedApplicationRead::run(application->processIdentifier(),
                                               ulmark::BoundedApplicationRead::budget(),
                                               [application] { return application->bundleIdentifier(); })
        .value_or(std::nullopt);
}

void HotkeyService::requireForegroundHotkeyReceiver(std::int32_t processIdentifier,
                                                    std::optional<std::uint64_t> processStartIdentity) const {
    if (const auto taken = foregroundHotkeyReceiverTaken(processIdentifier, processStartIdentity))
        throw foregroundHotkeyReceiverRefusal(*taken);
}

DesktopActionFailure HotkeyService::foregroundHotkeyReceiverRefusal(const std::string& taken) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The frontmost application changed before the hotkey was sent.",
        "Observe the frontmost application before retrying.", taken, std::nullopt);
}

std::optional<std::string>
HotkeyService::foregroundHotkeyReceiverTaken(std::int32_t processIdentifier,
                                             std::optional<std::uint64_t> processStartIdentity) const {
    using Reach = ForegroundKeyboardReceiver::Reach;
    // The chord was routed for the application frontmost when the plan began; posted to the
    // whole system, it reaches whichever is frontmost now.
    const auto front = frontmostApplicationResolver_();
    Reach reach{Reach::Kind::receiver, processIdentifier};
    if (!front)
        reach = Reach{Reach::Kind::noFrontmost, 0};
    else if (front->processIdentifier() != processIdentifier)
        reach = Reach{Reach::Kind::otherApplication, front->processIdentifier()};
    else if (processStartIdentity && processStartIdentityProvider_(processIdentifier) != processStartIdentity)
        reach = Reach{Reach::Kind::otherGeneration, processIdentifier};
    return ForegroundKeyboardReceiver::describe(reach, processIdentifier);
}

std::uint64_t HotkeyService::holdNanoseconds(std::int64_t holdDuration) {
    const std::int64_t milliseconds = holdDuration < 0 ? 0 : holdDuration;
    const auto nanoseconds = platform::checkedMultiply<std::int64_t>(milliseconds, 1'000'000);
    if (!nanoseconds)
        throw TovikError::invalidInput(std::string("Hold duration is too large"));
    return static_cast<std::uint64_t>(*nanoseconds);
}

void HotkeyService::performSyntheticHotkey(const std::vector<std::string>& keys, std::int64_t holdDuration,
                                           std::optional<std::int32_t> receiver,
                                           std::optional<std::uint64_t> receiverStartIdentity) const {
    const HotkeyChord chord(keys);
    const std::uint64_t hold = holdNanoseconds(holdDuration);

    const auto events = platform::cg::eventSystem();
    const auto source = events->createSource(platform::cg::EventSource::hidSystemState);
    auto keyDown = events->createKeyboardEvent(source.get(), chord.keyCode, true);
    auto keyUp = events->createKeyboardEvent(source.get(), chord.keyCode, false);
    if (!keyDown || !keyUp)
        throw TovikError::operationError("Failed to create keyboard events");
    // The modifiers travel only as flags of the key-down: no modifier key is pressed on its own.
    keyDown->setFlags(chord.modifierFlags);
    keyUp->setFlags(platform::cg::EventFlags());

    platform::checkCancellation();
    // Posted to the whole system, the chord reaches whichever application is frontmost: right
    // before each key, the one it was routed for still is, in the same generation; routed for no
    // application, none has come to the front since (one that did would take it, a Command-Q
    // quitting it).
    auto gate = platform::cg::InputGate::desktop(
        [this, receiver, receiverStartIdentity](const platform::cg::Event&) -> std::optional<std::string> {
            if (receiver)
                return foregroundHotkeyReceiverTaken(*receiver, receiverStartIdentity);
            if (const auto front = frontmostApplicationResolver_())
                return ForegroundKeyboardReceiver::describe(
                    ForegroundKeyboardReceiver::Reach{
                        ForegroundKeyboardReceiver::Reach::Kind::otherApplication,
                        front->processIdentifier()},
                    0);
            return std::nullopt;
        },
        foregroundEventPoster_ ? platform::cg::InputGate::Sink(
                                     [poster = foregroundEventPoster_](const platform::cg::Event& event) {
                                         poster(event);
                                         return true;
                                     })
                               : nullptr);
    // A key-down handed to the tap may have landed, even when its post threw: from there on the
    // key-up always follows and every failure is indeterminate.
    platform::cg::InputGate::Run run = platform::cg::InputGate::Run::posted;
    try {
        run = gate.post(std::array{*keyDown, *keyUp}, [&](std::int64_t index) {
            if (index == 1 && hold > 0)
                holdSleeper_(hold);
        });
        if (run == platform::cg::InputGate::Run::posted && hold == 0)
            holdSleeper_(kForegroundHotkeySettleNanoseconds);
    } catch (...) {
        if (gate.posted() == 0)
            throw;
        throw InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::hotkey, 2,
                                              platform::localizedDescriptionOf(std::current_exception()),
                                              foregroundHotkeyDelivery());
    }
    if (run == platform::cg::InputGate::Run::posted)
        return;
    if (gate.posted() == 0)
        throw foregroundHotkeyReceiverRefusal(gate.lost().value_or(""));
    throw InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::hotkey, gate.posted(),
                                          gate.lost(), foregroundHotkeyDelivery());
}

} // namespace tovik::automation

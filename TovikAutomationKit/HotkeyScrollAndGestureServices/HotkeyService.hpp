#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AccessibilityReading/ActionInputDriving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

struct HotkeyServiceTesting;

// Sends key chords: to whatever is frontmost, or as key events to one process that is never
// activated. Every platform reach is an injected operation, so each road can be driven without a
// desktop; an empty operation given to a constructor takes its default. Main domain; keeps no
// mutable state, every request carries its own in the plan it builds.
//
// Key chords are spelled as every hotkey request spells them ("cmd+shift+t", "cmd, v"): parsing
// into canonical key names and building one chord of a primary key and modifier flags is pure,
// with no platform call and no state beyond two constant tables. This vocabulary is deliberately
// not the client's chord syntax (`tovik::KeyboardChord`): the modifiers' names and the errors
// differ, while the primary keys' other names are that syntax's own table.
class HotkeyService {
public:
    using PostEventAccessEvaluator = std::function<bool()>;
    // Where the gates of the chords send their events in place of the system (a test's recorder):
    // to one process, and at the HID tap. None: the system's own posts.
    using EventPoster = std::function<void(const platform::cg::Event& event, std::int32_t processIdentifier)>;
    using ForegroundEventPoster = std::function<void(const platform::cg::Event& event)>;
    using FrontmostApplicationResolver =
        std::function<std::shared_ptr<platform::workspace::RunningApplication>()>;
    using RunningApplicationResolver = std::function<std::shared_ptr<platform::workspace::RunningApplication>(
        std::int32_t processIdentifier)>;
    // May run on any thread.
    using ProcessStartIdentityProvider =
        std::function<std::optional<std::uint64_t>(std::int32_t processIdentifier)>;
    using ClipboardChangeCountProvider = std::function<std::int64_t()>;
    // Suspends for the given nanoseconds; throws when cancelled.
    using HoldSleeper = std::function<void(std::uint64_t nanoseconds)>;
    using HeldInterEventDelay = std::function<void()>;
    using BackgroundWindowPreparer = std::function<tovik::DesktopActionOutcome(
        const UIAutomationTarget::ExactWindow& window, const std::function<void()>& validateOwnership)>;
    // Command-A of a focused text control through accessibility: `accessibilityValue` only once
    // the whole text is read back selected (see BackgroundInputDriver::performFocusedTextHotkey).
    using FocusedTextHotkey = std::function<FocusedTextKeyDispatch(
        const std::string& primaryKey, platform::cg::EventFlags modifierFlags, std::int32_t processIdentifier,
        const std::optional<UIAutomationTarget::ExactWindow>& window,
        const BackgroundInputDriver::FocusedTextReceiverCheck& receiverCheck)>;
    using OperationFinalizer = std::function<void()>;
    using LanePreparation = std::function<void()>;
    using LaneCompletion = std::function<void(const UIInputExecutionResult&)>;
    // Throws when the delivery can no longer be trusted to reach its target.
    using DeliveryValidator = std::function<void()>;
    using BeforePrimaryKeyDown = std::function<void()>;

    HotkeyService(UIInputPolicy inputPolicy, std::shared_ptr<const ActionInputDriving> actionInputDriver,
                  FocusedTextHotkey focusedTextHotkey, PostEventAccessEvaluator postEventAccessEvaluator,
                  EventPoster eventPoster, ForegroundEventPoster foregroundEventPoster,
                  FrontmostApplicationResolver frontmostApplicationResolver,
                  RunningApplicationResolver runningApplicationResolver,
                  ProcessStartIdentityProvider processStartIdentityProvider,
                  ClipboardChangeCountProvider clipboardChangeCountProvider, HoldSleeper holdSleeper,
                  HeldInterEventDelay heldInterEventDelay, BackgroundWindowPreparer backgroundWindowPreparer,
                  std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                  OperationFinalizer operationFinalizer);
    // Its own action input driver, a new executor on the process-wide lanes and the platform's
    // start identity; everything else takes its default.
    HotkeyService(UIInputPolicy inputPolicy, PostEventAccessEvaluator postEventAccessEvaluator,
                  EventPoster eventPoster = {}, RunningApplicationResolver runningApplicationResolver = {});

    // The chord in whatever application is frontmost, its menu shortcut first where the strategy
    // allows. `holdDuration` is in milliseconds; a negative hold is 0.
    UIInputExecutionResult hotkey(std::string_view keys, std::int64_t holdDuration) const;
    // The same, with hooks run inside the lane: `lanePreparation` before any route,
    // `laneCompletion` after success.
    UIInputExecutionResult hotkeyWithLanePreparation(std::string_view keys, std::int64_t holdDuration,
                                                     const LanePreparation& lanePreparation,
                                                     const LaneCompletion& laneCompletion) const;

    // The chord to one process without activating it; an expected identity pins the generation.
    UIInputExecutionResult
    hotkey(std::string_view keys, std::int64_t holdDuration, std::int32_t targetProcessIdentifier,
           const DeliveryValidator& deliveryValidator,
           const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity) const;
    // The chord to one process generation or one exact window, never activated. A clipboard claim
    // lets Cmd+V go only while the general pasteboard still holds that write; with
    // `prepareBackgroundWindow` the window is first given keyboard focus; with `laneIsOwned` the
    // caller already holds the target's lane. `receiverCheck` is proven inside the lane right
    // before a Command-A selection write, on the element that holds the focus then.
    UIAutomationActionResult<UIInputExecutionResult>
    hotkey(std::string_view keys, std::int64_t holdDuration, const UIAutomationTarget& automationTarget,
           const std::optional<GeneralPasteboardWriteClaim>& clipboardClaim, bool prepareBackgroundWindow,
           bool laneIsOwned, const BeforePrimaryKeyDown& beforePrimaryKeyDown,
           const DeliveryValidator& deliveryValidator,
           const BackgroundInputDriver::FocusedTextReceiverCheck& receiverCheck = {}) const;

    const platform::log::Logger& logger() const { return logger_; }
    const UIInputPolicy& inputPolicy() const { return inputPolicy_; }

    // Alternative key names (lower case) to their canonical names.
    struct HotkeyKey {
        static const std::map<std::string, std::string, std::less<>>& aliases();
    };

    // Canonical primary-key names to the ANSI keyboard's virtual key codes. Modifiers are never
    // primary keys.
    struct HotkeyPrimaryKey {
        static const std::map<std::string, std::uint16_t, std::less<>>& keyCodes();
    };

    // One primary key with its code and the modifier flags around it.
    struct HotkeyChord {
        std::string primaryKey;
        std::uint16_t keyCode = 0;
        platform::cg::EventFlags modifierFlags;

        // Normalises each element again, so an unparsed list is accepted too. Throws
        // `TovikError.invalidInput` ("Invalid hotkey: …") for an unknown key, a second primary
        // key or none.
        explicit HotkeyChord(const std::vector<std::string>& keys);

        friend bool operator==(const HotkeyChord&, const HotkeyChord&) = default;
    };

    // What the key-posting routines take, field for field from a chord.
    struct HotkeyPlan {
        std::string primaryKey;
        std::uint16_t keyCode = 0;
        platform::cg::EventFlags modifierFlags;

        friend bool operator==(const HotkeyPlan&, const HotkeyPlan&) = default;
    };

    // The canonical key names of a chord text in input order, duplicates kept. Throws
    // `TovikError.invalidInput` "Hotkey string is empty" when no name is left.
    static std::vector<std::string> parsedKeys(std::string_view text);

    // Command-V exactly (no other modifier); never throws.
    static bool isPasteShortcut(std::string_view text);
    // Command-A exactly; never throws.
    static bool isSelectAllShortcut(std::string_view text);

    // One held-road posting: the key codes down now (read back from the posted events), whether
    // the primary key is down, and every event posted so far, clean-up included.
    struct HeldHotkeyState {
        std::vector<std::uint16_t> heldKeyCodes;
        bool primaryKeyDown = false;
        std::int64_t postedEventCount = 0;
    };

    // The refusal of a chord whose application ended or was restarted before its first key; a
    // check between keys that throws it is reported with the keys that went.
    static DesktopActionFailure targetGoneRefusal(const std::string& message);

private:
    friend struct HotkeyServiceTesting;

    // `holdNanoseconds` from `holdDuration` milliseconds; throws "Hold duration is too large".
    static std::uint64_t holdNanoseconds(std::int64_t holdDuration);
    // The chord at the HID tap, each key only while `receiver` (when known) is still frontmost
    // in the generation `receiverStartIdentity`.
    void performSyntheticHotkey(const std::vector<std::string>& keys, std::int64_t holdDuration,
                                std::optional<std::int32_t> receiver,
                                std::optional<std::uint64_t> receiverStartIdentity) const;
    // Refuses, naming the application now in front, unless the application the foreground
    // chord was routed for is still frontmost in the same generation.
    void requireForegroundHotkeyReceiver(std::int32_t processIdentifier,
                                         std::optional<std::uint64_t> processStartIdentity) const;
    // What took the foreground chord's receiver's place, in words; nothing while it holds.
    std::optional<std::string>
    foregroundHotkeyReceiverTaken(std::int32_t processIdentifier,
                                  std::optional<std::uint64_t> processStartIdentity) const;
    static DesktopActionFailure foregroundHotkeyReceiverRefusal(const std::string& taken);
    // The gate of a chord into `processIdentifier`: each key only while the process runs in the
    // generation `generation`, or the one running now, through the injected poster when given.
    platform::cg::InputGate processGate(std::int32_t processIdentifier,
                                        std::optional<std::uint64_t> generation) const;

    // The chord's events to one process; with a cleanup identity on the held road. Answers the
    // events emitted.
    std::int64_t postHotkey(const HotkeyPlan& plan, std::uint64_t holdNanoseconds,
                            std::int32_t targetProcessIdentifier, const DeliveryValidator& deliveryValidator,
                            const std::optional<ApplicationProcessIdentity>& cleanupProcessIdentity,
                            const BeforePrimaryKeyDown& beforePrimaryKeyDown) const;
    std::int64_t postHeldHotkey(const BackgroundInputDriver::KeyboardEventPlan& plan,
                                std::uint64_t holdNanoseconds, std::int32_t targetProcessIdentifier,
                                const DeliveryValidator& deliveryValidator,
                                const ApplicationProcessIdentity& cleanupProcessIdentity,
                                const BeforePrimaryKeyDown& beforePrimaryKeyDown) const;
    void releaseHeldHotkey(const BackgroundInputDriver::KeyboardEventPlan& plan,
                           std::int32_t targetProcessIdentifier,
                           const ApplicationProcessIdentity& cleanupProcessIdentity, HeldHotkeyState& state,
                           platform::cg::InputGate& gate) const;
    // What each chord checks before its first key; a failure refuses it with nothing sent (a later
    // key's check that fails is reported with the keys that went).
    static void validateTargetProcess(std::int32_t processIdentifier);
    static DesktopActionFailure postEventPermissionRefusal();
    // The accessibility driver's menu shortcut for `keys`, walked and pressed on the read lane of
    // `application` (its generation `processStartIdentity` when known): a retry-safe refusal when
    // the lane does not take it in time, an indeterminate failure when the walk has begun.
    UIInputExecutionResult::Action
    menuShortcutOnLane(const std::shared_ptr<platform::workspace::RunningApplication>& application,
                       std::optional<std::uint64_t> processStartIdentity, const std::vector<std::string>& keys) const;
    // The bundle identifier `application` gives of itself, read off the calling thread (which may
    // hold the main actor) within the budget of an application's answer; nothing when there is
    // no application or it does not answer in time.
    static std::optional<std::string>
    answeredBundleIdentifier(const std::shared_ptr<platform::workspace::RunningApplication>& application);
    static void validateDelivery(const DeliveryValidator& validator, std::int64_t emittedUnitCount,
                                 const std::optional<tovik::DesktopActionOutcome::Delivery>& delivery);

    platform::log::Logger logger_{"app.tovik.core", "HotkeyService"};
    PostEventAccessEvaluator postEventAccessEvaluator_;
    EventPoster eventPoster_;
    ForegroundEventPoster foregroundEventPoster_;
    FrontmostApplicationResolver frontmostApplicationResolver_;
    RunningApplicationResolver runningApplicationResolver_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    ClipboardChangeCountProvider clipboardChangeCountProvider_;
    HoldSleeper holdSleeper_;
    HeldInterEventDelay heldInterEventDelay_;
    BackgroundWindowPreparer backgroundWindowPreparer_;
    UIInputPolicy inputPolicy_;
    std::shared_ptr<const ActionInputDriving> actionInputDriver_;
    FocusedTextHotkey focusedTextHotkey_;
    std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor_;
    OperationFinalizer operationFinalizer_;
};

} // namespace tovik::automation

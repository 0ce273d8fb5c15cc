#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "TovikAutomationKit/AccessibilityReading/ActionInputDriving.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElementResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/InputDrivers/ExactLiteralTypingEffectConfirmation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotTargetReceiptPlan.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundKeyboardReceiver.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/InputDrivers/TargetedTypeInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/TextInputRoute.hpp"
#include "TovikAutomationKit/InputDrivers/TypeActionDispatchSummary.hpp"
#include "TovikAutomationKit/InputDrivers/TypingCadenceRandomSource.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypeRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Types text into a named control or the focused one, runs sequences of texts, special keys and
// clears at a cadence into the frontmost application, one process or one exact window of a
// background application, and types after focusing a pixel of an exact window. Each keyboard
// unit follows a receiver check; a run stopped part-way is reported as indeterminate with the
// units that may have landed, and a literal "clear, then type" run into an exact window's field
// is confirmed by reading the field back. Main domain; holds no state after construction.
class TypeService {
public:
    using FocusRead = ExactLiteralTypingEffectConfirmation::FocusRead;
    using Duration = std::chrono::nanoseconds;
    using FocusedElementSecurityProbe = std::function<bool(std::optional<std::int32_t>)>;
    // The system-wide keyboard focus; throws when it cannot be read.
    using FocusedUIElementReader = std::function<platform::ax::ElementRef()>;
    using LegacyTextInputRouteResolver = std::function<TextInputRoute(const platform::ax::ElementRef&)>;
    using TargetedCharacterTyper =
        std::function<TypeActionDispatchSummary(const std::string& character, std::int32_t processIdentifier,
                                                DesktopActionOutcome::Delivery delivery)>;
    using TargetedSpecialKeyTyper = std::function<TypeActionDispatchSummary(
        SpecialKey key, std::int32_t processIdentifier, DesktopActionOutcome::Delivery delivery)>;
    using TargetBundleIdentifier = std::function<std::optional<std::string>(std::int32_t)>;
    using OperationFinalizer = std::function<void()>;
    using PixelFocusReceiptPlanner = std::function<SnapshotTargetReceiptPlan(const std::string& snapshotID)>;
    using PixelFocusPlanEntryHook = std::function<void()>;
    using ExactFocusedElementValueReader =
        std::function<FocusRead(const FocusedElementIdentity&, const std::optional<RetainedFocusElement>&)>;
    // Runs the read off the main domain on the process generation's worker under the time-out;
    // nothing when it did not finish in time or could not be queued.
    using ExactFocusedValueRunner = std::function<std::optional<FocusRead>(
        std::int32_t processIdentifier, std::uint64_t processStartIdentity, Duration timeout,
        std::function<FocusRead()> operation)>;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    // A check before a keyboard unit; throws to stop the run.
    using DeliveryValidator = std::function<void()>;
    using ValidatedReceiverProvider = std::function<std::optional<ulmark::Element>()>;

    struct TypeExecutionSummary {
        UIInputExecutionResult result;
        bool typedIntoSecureField = false;
    };

    struct TypeActionExecutionSummary {
        TypeResult result;
        UIInputExecutionResult executionResult;
        bool typedIntoSecureField = false;
    };

    // The tally of one type-action run.
    struct TypeActionPayloadSummary {
        TypeResult result;
        bool typedIntoSecureField = false;
        std::int64_t dispatchedUnitCount = 0;
        std::optional<DesktopActionOutcome::Delivery> delivery;
        std::optional<UIInputFallbackReason> fallbackReason;
        friend bool operator==(const TypeActionPayloadSummary&, const TypeActionPayloadSummary&) = default;
    };

    // The store and the policy; without a click service one is made that shares this service's
    // store, drivers, executor and finalizer. Without a store, the one on disk is used, as by the
    // click service.
    TypeService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy);
    // The facade's form. A null pointer or an empty function takes its default.
    TypeService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy,
                std::shared_ptr<const ActionInputDriving> actionInputDriver,
                std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                std::shared_ptr<const AutomationElementResolving> automationElementResolver,
                ExactFocusedElementValueReader exactFocusedElementValueReader,
                ExactFocusedValueRunner exactFocusedValueRunner,
                ProcessStartIdentityProvider processStartIdentityProvider,
                std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                OperationFinalizer operationFinalizer);
    // Every dependency injectable. A given key tapper or text replacer replaces the targeted
    // driver's `tapKey` or `replaceText`. `pause` serves every timed wait of typing: the cadence
    // after each character, key and clear, the settle after a click and the waits inside a clear.
    TypeService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy,
                std::shared_ptr<const ActionInputDriving> actionInputDriver,
                std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                std::shared_ptr<const AutomationElementResolving> automationElementResolver,
                std::shared_ptr<TypingCadenceRandomSource> randomSource,
                FocusedElementSecurityProbe focusedElementSecurityProbe,
                FocusedUIElementReader focusedUIElementReader,
                LegacyTextInputRouteResolver legacyTextInputRouteResolver,
                TargetedCharacterTyper targetedCharacterTyper,
                TargetedSpecialKeyTyper targetedSpecialKeyTyper,
                TargetedTypeInputDriver::KeyTapper targetedKeyTapper,
                TargetedTypeInputDriver::TextEdit targetedTextReplacer,
                std::optional<TargetedTypeInputDriver> targetedInputDriver,
                TargetBundleIdentifier targetBundleIdentifier,
                ExactFocusedElementValueReader exactFocusedElementValueReader,
                ExactFocusedValueRunner exactFocusedValueRunner,
                ProcessStartIdentityProvider processStartIdentityProvider,
                std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                OperationFinalizer operationFinalizer, PixelFocusReceiptPlanner pixelFocusReceiptPlanner,
                PixelFocusPlanEntryHook pixelFocusPlanEntryHook,
                std::optional<ExactLiteralTypingEffectConfirmationTiming> effectConfirmationTiming,
                RetrySleeper pause = RetryHandler::taskSleeper());

    // ---- Text typing.
    using LanePreparation = std::function<void()>;
    using TextLaneCompletion = std::function<void(const UIInputExecutionResult&, bool typedIntoSecureField)>;
    // One text into a named control (element id or text query) or the focus, in the global lane:
    // one accessibility value write of the whole text, or a click then keystrokes, by the input
    // policy's `type` strategy.
    UIInputExecutionResult type(const std::string& text, const std::optional<std::string>& target,
                                bool clearExisting, std::int64_t typingDelay,
                                const std::optional<std::string>& snapshotId) const;
    TypeExecutionSummary typeTrackingSecureInput(const std::string& text,
                                                 const std::optional<std::string>& target, bool clearExisting,
                                                 std::int64_t typingDelay,
                                                 const std::optional<std::string>& snapshotId,
                                                 const LanePreparation& lanePreparation,
                                                 const TextLaneCompletion& laneCompletion) const;
    // Whether the named control is a secure text field, its role read on the lane of its
    // process; false when it cannot be resolved or read. A process that does not answer in time
    // is typing's retry-safe refusal.
    bool typingTargetIsSecureField(const std::string& target,
                                   const std::optional<std::string>& snapshotId) const;
    // The clear action of a type-action run: an accessibility edit where the strategy allows,
    // else select-all and Delete; failures after possible keystrokes are indeterminate.
    TypeActionDispatchSummary clearCurrentField(
        std::optional<std::int32_t> targetProcessIdentifier,
        const std::optional<UIAutomationTarget::ExactWindow>& exactWindow, UIInputStrategy targetedStrategy,
        const std::optional<DesktopActionOutcome::Delivery>& keyboardDelivery,
        const DeliveryValidator& deliveryValidator, const DeliveryValidator& continuationValidator,
        const ValidatedReceiverProvider& validatedReceiverProvider, std::int64_t priorEmittedUnitCount) const;

    // ---- Type-action sequences.
    using ActionLaneCompletion = std::function<void(const TypeActionExecutionSummary&)>;
    // Into the frontmost application's focused element.
    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId) const;
    // Into one process's focused element (any generation), or the frontmost without an id.
    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           std::optional<std::int32_t> targetProcessIdentifier) const;
    TypeActionExecutionSummary typeActionsTrackingSecureInput(
        const std::vector<TypeAction>& actions, const TypingCadence& cadence,
        const std::optional<std::string>& snapshotId, std::optional<std::int32_t> targetProcessIdentifier,
        const DeliveryValidator& deliveryValidator, const DeliveryValidator& continuationValidator,
        const ValidatedReceiverProvider& validatedReceiverProvider,
        const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity,
        const LanePreparation& lanePreparation, const ActionLaneCompletion& laneCompletion) const;
    // The general form: one plan in the target's lane, the dispatch loop as its route, the
    // outcome confirmed by a read-back for a literal exact-window run.
    TypeActionExecutionSummary typeActionsTrackingSecureInput(
        const std::vector<TypeAction>& actions, const TypingCadence& cadence,
        const std::optional<std::string>& snapshotId, const UIAutomationTarget& automationTarget,
        const DeliveryValidator& deliveryValidator, const DeliveryValidator& continuationValidator,
        const ValidatedReceiverProvider& validatedReceiverProvider, const LanePreparation& lanePreparation,
        const ActionLaneCompletion& laneCompletion) const;

    // The loop that types one sequence into one target inside its caller's lane: one unit after
    // one receiver check, at the cadence, counted; a failure after the first unit is
    // indeterminate with the units and delivery so far.
    TypeActionPayloadSummary
    performTypeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                       const UIAutomationTarget& automationTarget, UIInputStrategy targetedStrategy,
                       const DeliveryValidator& deliveryValidator,
                       const DeliveryValidator& continuationValidator,
                       const ValidatedReceiverProvider& validatedReceiverProvider) const;

    // ---- Pixel-focus typing.
    using FocusedElementValidator = std::function<void(const FocusedElementIdentity&)>;
    using PhasedFocusedElementValidator =
        std::function<void(const FocusedElementIdentity&, KeyboardFocusValidationPhase)>;
    // Clicks a point of an exact snapshot window to focus a field, proves where the focus landed
    // and types the actions, all under the snapshot's one-shot mutation lease.
    UIAutomationActionResult<TypeResult>
    typeActionsByFocusingPixel(const ExactWindowPixelFocusTypeRequest& request,
                               const FocusedElementValidator& deliveryValidator,
                               const FocusedElementValidator& continuationValidator,
                               const ValidatedReceiverProvider& validatedReceiverProvider) const;

    // ---- Shared delivery steps.
    // Runs the check due before a keyboard unit: before any unit the delivery validator (its
    // error as it is), after units the continuation validator or else the delivery validator (an
    // error then indeterminate with `emittedUnitCount`).
    void validateDelivery(const DeliveryValidator& deliveryValidator,
                          const DeliveryValidator& continuationValidator,
                          std::int64_t emittedUnitCount) const;
    // One delivery for two: either one when the other is absent or equal, else composite in
    // `mode` when both are in it; none when modes differ or no mode is given.
    static std::optional<DesktopActionOutcome::Delivery>
    combinedDelivery(const std::optional<DesktopActionOutcome::Delivery>& first,
                     const std::optional<DesktopActionOutcome::Delivery>& second,
                     std::optional<DesktopActionOutcome::Delivery::Mode> mode);
    // A typing failure as an indeterminate delivery error carrying the units that went out; a
    // refusal that dispatched nothing, before any unit, stays a refusal.
    static std::exception_ptr
    indeterminateDeliveryError(const std::exception_ptr& from, std::optional<std::int64_t> emittedUnitCount,
                               const std::optional<DesktopActionOutcome::Delivery>& delivery);
    // Characters of the texts, one per key, two per clear.
    static std::int64_t plannedKeyPressCount(const std::vector<TypeAction>& actions);
    // The planned field re-read under a deadline, with its process generation unchanged around
    // the read; none for anything it cannot prove. Never throws.
    std::optional<ExactWindowFocusSnapshot>
    exactFocusedValueSnapshot(const ExactLiteralTypingEffectConfirmation& for_,
                              const std::optional<RetainedFocusElement>& retainedElement,
                              Duration timeout) const;
    // Polls the field after a literal run; the outcome confirmed once it reads the expected
    // text, otherwise unchanged. Never throws.
    DesktopActionOutcome
    confirmExactLiteralTypingEffect(const DesktopActionOutcome& from,
                                    const std::optional<ExactLiteralTypingEffectConfirmation>& confirmation,
                                    const std::optional<ExactWindowFocusSnapshot>& baseline) const;
    // The focused element of the process (or of the system) is a secure text field, read on the
    // lane of the element's process; false on any failed read. A process that does not answer in
    // time is typing's retry-safe refusal.
    static bool focusedElementIsSecureField(std::optional<std::int32_t> processIdentifier);
    // Each character as global key events through `gate`, then `pause` (which throws when the
    // task is cancelled) when the delay is above zero; stops at the first character the gate
    // does not let through.
    static platform::cg::InputGate::Run
    typeTextWithDelay(const std::string& text, double delay, platform::cg::InputGate& gate,
                      const RetrySleeper& pause = RetryHandler::taskSleeper());
    // One unit of keys posted to the whole system (`keys` through its gate), right after
    // `receiver` was proven: each key only while its application still is frontmost, in its
    // generation (ForegroundKeyboardReceiver::frontmostStays). A unit whose first key the gate
    // holds back is refused, naming what is frontmost; one stopped part-way is indeterminate.
    void postForegroundKeys(
        const std::optional<ForegroundKeyboardReceiver>& receiver,
        const std::function<platform::cg::InputGate::Run(platform::cg::InputGate&)>& keys) const;
    // A pause of `seconds`, saturated far below the clock's range; none for zero, negatives and
    // NaN.
    static Duration pauseDuration(double seconds);

    // ---- Target resolution.
    struct FoundElement {
        bool found = false;
        std::optional<platform::Rect> frame;
        // The live control and its application, for a control found in the frontmost
        // application's tree; nothing for a snapshot's element.
        std::optional<platform::ax::ElementRef> element;
        std::optional<std::int32_t> processIdentifier;
        // The id of the snapshot's element the query names, by which it is clicked.
        std::optional<std::string> snapshotElementID = std::nullopt;
        friend bool operator==(const FoundElement&, const FoundElement&) = default;
    };
    // Finds (does not click) the target: the snapshot's element the query names, or without a
    // snapshot the text control of the frontmost application it names by its title, label or
    // placeholder. Throws `TovikError::ambiguousElement` for two that only begin with it.
    FoundElement findAndClickElement(const std::string& query,
                                     const std::optional<std::string>& snapshotId) const;
    // The enabled, non-OCR detected element a query names (`ElementQueryChooser`) by its label,
    // value, identifier, description or placeholder; of several equal ones the best by the typing
    // scores, then the higher one on screen. Throws `TovikError::ambiguousElement` for two that
    // only begin with the query.
    static std::optional<DetectedElement> resolveTargetElement(const std::string& query,
                                                               const ElementDetectionResult& in);
    // The text control under `in` that `matching` names by its title, else its label, else its
    // placeholder (`ClickService::chooseInTree`: bounded and cycle-safe, of equal ones the first
    // met in pre-order).
    static std::optional<ulmark::Element> searchTextFields(const ulmark::Element& in,
                                                           const std::string& matching);
    static std::optional<ulmark::Element> searchTextFields(const ulmark::Element& in,
                                                           const std::string& matching,
                                                           const ClickService::TreeChildren& children);

    // ---- Accessors.
    const std::shared_ptr<SnapshotManagerProtocol>& snapshotManager() const { return snapshotManager_; }
    const std::shared_ptr<ClickService>& clickService() const { return clickService_; }
    const UIInputPolicy& inputPolicy() const { return inputPolicy_; }
    const TargetedTypeInputDriver& targetedInputDriver() const { return targetedInputDriver_; }
    const std::shared_ptr<const DesktopOperationExecutor>& desktopOperationExecutor() const {
        return desktopOperationExecutor_;
    }
    const ExactLiteralTypingEffectConfirmationTiming& effectConfirmationTiming() const {
        return effectConfirmationTiming_;
    }
    const std::shared_ptr<TypingCadenceRandomSource>& cadenceRandom() const { return cadenceRandom_; }

    // The live defaults.
    static platform::ax::ElementRef readSystemFocusedUIElement();
    static TextInputRoute resolveLegacyTextInputRoute(const platform::ax::ElementRef& focused);
    static std::optional<std::string> runningApplicationBundleIdentifier(std::int32_t processIdentifier);
    // On `pool`, timing out on `clock`; none when the read times out.
    static std::optional<FocusRead> runExactFocusedValueDetached(
        std::int32_t processIdentifier, std::uint64_t processStartIdentity, Duration timeout,
        std::function<FocusRead()> operation, AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
        std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock());
    // `runExactFocusedValueDetached` on `pool` and `clock`.
    static ExactFocusedValueRunner
    detachedExactFocusedValueRunner(AXObservationWorkerPool& pool,
                                    std::shared_ptr<const ElementDetectionClock> clock);

private:
    std::optional<std::string> bundleIdentifier(const std::optional<std::string>& snapshotId) const;
    UIInputExecutionResult::Action performActionType(const std::string& text,
                                                     const std::optional<std::string>& target,
                                                     bool clearExisting, std::int64_t typingDelay,
                                                     const std::optional<std::string>& snapshotId) const;
    DesktopActionOutcome
    performSyntheticType(const std::string& text, const std::optional<std::string>& target,
                         bool clearExisting, std::int64_t typingDelay,
                         const std::optional<std::string>& snapshotId,
                         const std::optional<ForegroundKeyboardReceiver>& preparedReceiver) const;
    UIInputStrategy actionArrayStrategy(const UIAutomationTarget& for_,
                                        const std::optional<std::string>& bundleIdentifier) const;
    UIAutomationActionResult<TypeResult>
    executePixelFocusType(const ExactWindowPixelFocusTypeRequest& request,
                          const UIAutomationTarget::ExactWindow& exactWindow,
                          const PhasedFocusedElementValidator& deliveryValidator,
                          const ValidatedReceiverProvider& validatedReceiverProvider,
                          const std::function<void()>& planDidEnter) const;
    // The click that focuses a field, in this plan's lanes; `aim`, for a point: what each of its
    // events must land on.
    DesktopActionOutcome clickTypingTarget(ClickTarget target, const std::optional<std::string>& snapshotId,
                                           const std::optional<GlobalPointerHitProof>& aim = std::nullopt) const;
    // The receiver a snapshot's control was clicked in: the snapshot's application (else the
    // frontmost one), its focus holding the clicked point.
    std::optional<ForegroundKeyboardReceiver> snapshotTypingReceiver(const std::string& snapshotId,
                                                                     platform::Point clickedAt) const;
    // Before a global key: throws unless the key would reach `receiver` (none: no application
    // was frontmost), naming who would take it. Before any unit a refusal (one that says so when
    // `click` already went out), after `units` an indeterminate error with them.
    void requireForegroundReceiver(const std::optional<ForegroundKeyboardReceiver>& receiver,
                                   std::int64_t units,
                                   const std::optional<DesktopActionOutcome>& click) const;
    // Who would take a global key sent now instead of `receiver`, in words; nothing when it
    // reaches it. A time-out of the receiver's answer is refused or counted as for `units`.
    std::optional<std::string> foregroundKeyTaken(const std::optional<ForegroundKeyboardReceiver>& receiver,
                                                  std::int64_t units,
                                                  const std::optional<DesktopActionOutcome>& click) const;
    // The check of a foreground type-action run before a unit, the receiver read when the check
    // runs (the plan fills it once it holds the lane).
    DeliveryValidator
    foregroundReceiverValidator(std::shared_ptr<const std::optional<ForegroundKeyboardReceiver>> receiver,
                                bool afterUnits) const;

    // The live element of a target for a value write; throws for a missing, stale or OCR one.
    std::optional<AutomationElement>
    resolveAutomationElement(const std::string& target, const std::optional<std::string>& snapshotId) const;

    platform::log::Logger logger_;
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager_;
    std::shared_ptr<ClickService> clickService_;
    std::shared_ptr<TypingCadenceRandomSource> cadenceRandom_;
    UIInputPolicy inputPolicy_;
    std::shared_ptr<const ActionInputDriving> actionInputDriver_;
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver_;
    std::shared_ptr<const AutomationElementResolving> automationElementResolver_;
    FocusedElementSecurityProbe focusedElementSecurityProbe_;
    FocusedUIElementReader focusedUIElementReader_;
    LegacyTextInputRouteResolver legacyTextInputRouteResolver_;
    TargetedCharacterTyper targetedCharacterTyper_;
    TargetedSpecialKeyTyper targetedSpecialKeyTyper_;
    TargetedTypeInputDriver targetedInputDriver_;
    TargetBundleIdentifier targetBundleIdentifier_;
    std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor_;
    OperationFinalizer operationFinalizer_;
    PixelFocusReceiptPlanner pixelFocusReceiptPlanner_;
    PixelFocusPlanEntryHook pixelFocusPlanEntryHook_;
    ExactFocusedElementValueReader exactFocusedElementValueReader_;
    ExactFocusedValueRunner exactFocusedValueRunner_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    ExactLiteralTypingEffectConfirmationTiming effectConfirmationTiming_;
    RetrySleeper pause_;
};

} // namespace tovik::automation

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/ActionInputDriving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElementResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactKeyWindowSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"
#include "TovikAutomationKit/AutomationVocabulary/LoggingServiceProtocol.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypingServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SearchPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationSearchLimits.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIFocusInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyServiceFactoryContext.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
// Key chords (+Hotkeys.cpp)
#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundWindowKeyboardPreparationMode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotNamedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/VisualizerTargetWindow.hpp"
// Element lookup (+ElementLookup.cpp)
#include <chrono>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
// Literal insert (+LiteralInsert.cpp)
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardPasteKeyProof.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertServiceProtocol.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertState.hpp"
// Global gestures (+Gestures.cpp)
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/GestureService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationGlobalPointerActionResultProviding.hpp"
// Foreground modifier click (+ModifierClick.cpp)
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/ForegroundModifierClickExecutor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/UIAutomationService/SnapshotKeyReceiver.hpp"

namespace tovik::automation {

// The automation facade: the one object through which hosts detect, inspect and act. It owns
// its service graph and delegates every operation to it; the capability protocols it adopts
// are what hosts find by cast. A requirement whose service it does not hold refuses with
// `TovikError.notImplemented` naming it. Main domain: every operation enters it first.
class UIAutomationService final : public virtual UIAutomationServiceProtocol,
                                  public virtual ExactWindowTargetedClickServiceProtocol,
                                  public virtual ExactWindowFocusedElementServiceProtocol,
                                  public virtual UIAutomationActionOutcomeProviding,
                                  public virtual ElementActionAutomationServiceProtocol,
                                  public virtual TargetedFocusedElementServiceProtocol,
                                  // Key chords (+Hotkeys.cpp)
                                  public virtual TargetedHotkeyServiceProtocol,
                                  public virtual ExactWindowTargetedKeyboardServiceProtocol,
                                  public virtual ClipboardGuardedExactWindowHotkeyServiceProtocol,
                                  public virtual PreparedClipboardGuardedExactWindowHotkeyServiceProtocol,
                                  public virtual SnapshotNamedExactWindowHotkeyServiceProtocol,
                                  public ExactWindowHeldPointerLifecycleServiceProtocol,
                                  public ExactWindowDragServiceProtocol,
                                  // Literal insert (+LiteralInsert.cpp)
                                  public virtual LiteralInsertServiceProtocol,
                                  // Typing (+Typing.cpp)
                                  public virtual TargetedTypeServiceProtocol,
                                  public virtual ExactWindowPixelFocusTypingServiceProtocol,
                                  // Global gestures (+Gestures.cpp)
                                  public virtual UIAutomationGlobalPointerActionResultProviding,
                                  // Foreground modifier click (+ModifierClick.cpp)
                                  public virtual ForegroundModifierClickServiceProtocol,
                                  public std::enable_shared_from_this<UIAutomationService> {
public:
    // An element's value as text after a mutation; nothing for a secure text field.
    using ElementMutationValueReader =
        std::function<std::optional<std::string>(const AutomationElementRepresenting&)>;
    // These readers run on any thread.
    using ExactWindowFocusReader =
        std::function<std::optional<ExactWindowFocusSnapshot>(std::int32_t processIdentifier)>;
    using FocusResolution = DetachedExactWindowFocusReader::FocusResolution;
    using ExactFocusedElementReader = std::function<FocusResolution(const FocusedElementIdentity&)>;
    using ExactFocusedElementValueReader = std::function<FocusResolution(
        const FocusedElementIdentity&, const std::optional<RetainedFocusElement>&)>;
    using ExactKeyWindowReader =
        std::function<std::optional<ExactKeyWindowSnapshot>(std::int32_t processIdentifier)>;
    using ExactWindowIdentityValidator =
        std::function<bool(const WindowMutationIdentity&, const platform::Rect&)>;
    using ProcessStartIdentityProvider =
        std::function<std::optional<std::uint64_t>(std::int32_t processIdentifier)>;
    // Run by the input services after every operation (main domain).
    using OperationFinalizer = std::function<void()>;
    using HotkeyServiceFactory =
        std::function<std::shared_ptr<HotkeyService>(const HotkeyServiceFactoryContext&)>;
    // ---- Held pointer and drag (+HeldPointer.cpp)
    // Makes the held-pointer lifecycle over the facade's lane coordinator and start identities.
    using HeldPointerLifecycleFactory = std::function<std::shared_ptr<ExactWindowHeldPointerLifecycle>(
        DesktopOperationLaneCoordinator&, const ProcessStartIdentityProvider&)>;
    // ---- Literal insert (+LiteralInsert.cpp)
    // The clock and sleep of literal insert's verification poll; empty ones are the continuous
    // clock and a task sleep that throws when the task is cancelled. Main domain.
    struct LiteralInsertPollTiming {
        std::function<platform::ContinuousClock::time_point()> now;
        std::function<void(std::chrono::nanoseconds)> sleep;
    };

    // ---- Element lookup (+ElementLookup.cpp)
    // The clock and pause of `waitForElement` and of its live search's time budget; empty ones
    // are the continuous clock and a task sleep that throws when the task is cancelled. Main
    // domain.
    struct ElementLookupTiming {
        std::function<platform::ContinuousClock::time_point()> now;
        std::function<void(std::chrono::nanoseconds)> sleep;
    };

    // The form the embedded runtime uses. Without a snapshot store the facade makes its own
    // on-disk `SnapshotManager` (no watermark store, the default references); without a logging
    // service a new one (subsystem "app.tovik.core") is made.
    UIAutomationService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                        std::shared_ptr<LoggingServiceProtocol> loggingService, SearchPolicy searchPolicy,
                        UIInputPolicy inputPolicy, std::shared_ptr<AutomationFeedbackClient> feedbackClient);
    // Every collaborator injectable; an empty function or pointer is replaced by its default
    // (an on-disk `SnapshotManager` for the store, the action and synthetic input drivers with their
    // defaults, a resolver over the window identity service, an executor over the facade's lane coordinator),
    // and without a detection service one is built over the snapshot store (a 1.5 s cache on the system
    // clock, the default detached runner).
    UIAutomationService(
        std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
        std::shared_ptr<LoggingServiceProtocol> loggingService, SearchPolicy searchPolicy,
        UIInputPolicy inputPolicy, std::shared_ptr<ActionInputDriving> actionInputDriver,
        std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
        std::shared_ptr<AutomationElementResolving> automationElementResolver,
        ElementMutationValueReader elementMutationValueReader, HotkeyServiceFactory hotkeyServiceFactory,
        std::shared_ptr<AutomationFeedbackClient> feedbackClient,
        ExactWindowFocusReader exactWindowFocusReader = {},
        ExactFocusedElementReader exactFocusedElementReader = {},
        ExactFocusedElementReader continuationFocusedElementReader = {},
        ExactFocusedElementValueReader exactFocusedElementValueReader = {},
        ExactKeyWindowReader exactKeyWindowReader = {},
        ExactWindowIdentityValidator exactWindowIdentityValidator = {},
        ProcessStartIdentityProvider processStartIdentityProvider = {},
        DesktopOperationLaneCoordinator& operationLaneCoordinator = DesktopOperationLaneCoordinator::shared(),
        std::shared_ptr<DesktopOperationExecutor> desktopOperationExecutor = nullptr,
        std::shared_ptr<ElementDetectionService> elementDetectionService = nullptr,
        HeldPointerLifecycleFactory heldPointerLifecycleFactory = {});

    // ---- The defaults of the injectable readers ---------------------------------------------------

    // The focused element of the process, its application element asked with a 50 ms messaging
    // time-out; nothing for a process id below 1 or without a focused element.
    static std::optional<ExactWindowFocusSnapshot>
    defaultExactWindowFocusReader(std::int32_t processIdentifier);
    // The value as its native text, else the selected state as "true" or "false"; nothing for a
    // secure text field (by role or subrole) or an element with neither.
    static std::optional<std::string>
    defaultElementMutationValueReader(const AutomationElementRepresenting& element);

    // ---- The base protocol ------------------------------------------------------------------------

    ElementDetectionResult detectElements(const platform::Bytes& in,
                                          const std::optional<std::string>& snapshotId,
                                          const std::optional<WindowContext>& windowContext) override;
    ElementDetectionResult
    inspectAccessibilityTree(const std::optional<WindowContext>& windowContext) override;
    bool hasAccessibilityPermission() override;

    void click(const ClickTarget& target, ClickType clickType,
               const std::optional<std::string>& snapshotId) override;
    void type(const std::string& text, const std::optional<std::string>& target, bool clearExisting,
              std::int64_t typingDelay, const std::optional<std::string>& snapshotId) override;
    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId) override;
    void scroll(const ScrollRequest& request) override;
    void hotkey(const std::string& keys, std::int64_t holdDuration) override;
    void swipe(platform::Point from, platform::Point to, std::int64_t duration, std::int64_t steps,
               const MouseMovementProfile& profile) override;
    WaitForElementResult waitForElement(const ClickTarget& target, double timeout,
                                        const std::optional<std::string>& snapshotId) override;
    void drag(const DragOperationRequest& request) override;
    void moveMouse(platform::Point to, std::int64_t duration, std::int64_t steps,
                   const MouseMovementProfile& profile) override;
    // The pointer as the system reads it now; nothing when it cannot say.
    std::optional<platform::Point> currentMouseLocation() override;
    std::optional<UIFocusInfo> getFocusedElement() override;
    DetectedElement findElement(const UIElementSearchCriteria& matching,
                                const std::optional<std::string>& in) override;

    // ---- Typing's outcome forms (+Typing.cpp). Untargeted and process-id typing carry no target
    // identity; process-generation and exact-window typing carry the target typed into.

    UIAutomationActionResult<> typeWithOutcome(const std::string& text,
                                               const std::optional<std::string>& target, bool clearExisting,
                                               std::int64_t typingDelay,
                                               const std::optional<std::string>& snapshotId) override;
    UIAutomationActionResult<TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId) override;
    UIAutomationActionResult<TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           std::int32_t targetProcessIdentifier) override;
    UIAutomationActionResult<TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const ApplicationProcessIdentity& expectedProcessIdentity) override;
    UIAutomationActionResult<TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const WindowMutationIdentity& expectedWindowIdentity,
                           platform::Rect expectedWindowBounds) override;
    UIAutomationActionResult<TypeResult>
    typeActionsWithOutcome(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const ExactWindowKeyboardTarget& target) override;
    UIAutomationActionResult<> scrollWithOutcome(const ScrollRequest& request) override;

    // ---- Clicks (+Clicks.cpp) ------------------------------------------------------------------------

    // Each plain form runs its outcome form and drops the result; errors pass through.
    void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
               std::int32_t targetProcessIdentifier) override;
    void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
               const ApplicationProcessIdentity& expectedProcessIdentity) override;
    void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
               const ApplicationProcessIdentity& expectedProcessIdentity,
               bool allowsAccessibilityValueDelivery) override;
    void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
               const WindowMutationIdentity& expectedWindowIdentity,
               platform::Rect expectedWindowBounds) override;
    void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId,
               const ExactWindowClickEvidence& windowEvidence,
               bool allowsAccessibilityValueDelivery) override;

    // The foreground click, with click feedback drawn where it landed.
    UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                const std::optional<std::string>& snapshotId) override;
    // To the pid in whatever generation holds it; no receipt.
    UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                const std::optional<std::string>& snapshotId,
                                                std::int32_t targetProcessIdentifier) override;
    // Pinned to the generation, which is the receipt; a pid below 1 is refused before the click
    // service is asked.
    UIAutomationActionResult<>
    clickWithOutcome(const ClickTarget& target, ClickType clickType,
                     const std::optional<std::string>& snapshotId,
                     const ApplicationProcessIdentity& expectedProcessIdentity) override;
    UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                const std::optional<std::string>& snapshotId,
                                                const ApplicationProcessIdentity& expectedProcessIdentity,
                                                bool allowsAccessibilityValueDelivery) override;
    // Pinned to the exact window, which is the receipt; captured bounds that are not the evidence
    // bounds are refused as stale before anything is logged or delegated.
    UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                const std::optional<std::string>& snapshotId,
                                                const WindowMutationIdentity& expectedWindowIdentity,
                                                platform::Rect expectedWindowBounds) override;
    UIAutomationActionResult<> clickWithOutcome(const ClickTarget& target, ClickType clickType,
                                                const std::optional<std::string>& snapshotId,
                                                const ExactWindowClickEvidence& windowEvidence,
                                                bool allowsAccessibilityValueDelivery) override;
    // The click service's answer, errors included, unchanged.
    UIAutomationActionResult<FocusedElementIdentity>
    focusExactElementWithOutcome(const ClickTarget& target, const std::string& snapshotId,
                                 const WindowMutationIdentity& expectedWindowIdentity,
                                 platform::Rect expectedWindowBounds) override;

    // An input stopped by an error of the accessibility route's vocabulary that says nothing
    // reached the application is refused, nothing sent, safe to repeat: an element gone stale as
    // a stale snapshot (`SentNothingRefusal::refusingActionInputErrors`); every other error
    // passes unchanged.
    template <typename F> static std::invoke_result_t<F> normalizingSnapshotErrors(F&& operation) {
        return SentNothingRefusal::refusingActionInputErrors(std::forward<F>(operation));
    }

    // ---- Element mutation (+ElementMutation.cpp) --------------------------------------------------------

    bool supportsTextSelection() const override { return true; }
    bool supportsSetValueResultTargetBinding() const override { return true; }
    bool supportsProcessGenerationBoundElementMutations() const override { return true; }

    // The value of an element of the snapshot, written through accessibility and read back; a
    // write whose effect cannot be verified fails as indeterminate, never as success.
    UIAutomationActionResult<ElementActionResult>
    setValueWithOutcome(const std::string& target, const UIElementValue& value,
                        const std::optional<std::string>& snapshotId) override;
    ElementActionResult setValue(const std::string& target, const UIElementValue& value,
                                 const std::optional<std::string>& snapshotId) override;
    UIAutomationActionResult<ElementActionResult>
    performActionWithOutcome(const std::string& target, const std::string& actionName,
                             const std::optional<std::string>& snapshotId) override;
    ElementActionResult performAction(const std::string& target, const std::string& actionName,
                                      const std::optional<std::string>& snapshotId) override;
    // Only inside the exact window of a snapshot, only through the selection attribute, on one
    // uniquely named element of that window.
    UIAutomationActionResult<ElementActionResult>
    selectText(const std::string& target, const TextSelectionRequest& request,
               const std::optional<std::string>& snapshotId) override;
    static std::string unsupportedActionMessage(const std::string& actionName, const std::string& target,
                                                const std::vector<std::string>& advertisedActions);
    // "<id> <type>: <name>", the name being the label, else the value, else the title, else
    // "untitled".
    static std::string describe(const DetectedElement& element);

private:
    // One element of a snapshot resolved to its live counterpart, with what the pin is checked
    // against until the mutation is dispatched.
    struct ResolvedElementMutationTarget {
        AutomationElement element;
        std::string description;
        std::optional<std::string> bundleIdentifier;
        std::optional<WindowContext> windowContext;
        std::optional<FocusedElementIdentity> elementIdentity;
        std::optional<std::string> role;
    };

    static std::string requireElementActionSnapshotID(const std::optional<std::string>& snapshotId);
    ElementDetectionResult elementMutationDetectionResult(const std::string& snapshotId) const;
    DesktopOperationPlan::CaptureReceipt elementMutationCaptureReceipt(const std::string& snapshotId) const;
    // What the steps of an element mutation that read or press the application use on its lane,
    // copied from the facade, so that a step its caller stopped waiting for needs nothing of it.
    struct ElementMutationLane {
        std::shared_ptr<AutomationElementResolving> resolver;
        std::shared_ptr<ActionInputDriving> driver;
        ElementMutationValueReader valueReader;
        ExactWindowIdentityValidator exactWindowIdentityValidator;
        ProcessStartIdentityProvider processStartIdentityProvider;
    };
    // The snapshot's element a target names, and the snapshot's window: read from the snapshot
    // alone, before the application is asked anything.
    struct ElementMutationCandidate {
        DetectedElement element;
        std::optional<WindowContext> windowContext;
    };
    ElementMutationLane elementMutationLane() const;
    ElementMutationCandidate elementMutationCandidate(const std::string& target, const std::string& snapshotId,
                                                      bool requireUniqueMatch) const;
    // The candidate's live element; reads the application, so it runs on the application's lane.
    static ResolvedElementMutationTarget resolveActionTarget(const ElementMutationLane& lane,
                                                             const ElementMutationCandidate& candidate,
                                                             std::optional<std::int32_t> targetProcessIdentifier);
    // Reads the application, so it runs on the application's lane.
    static void validateElementMutationTarget(const ElementMutationLane& lane,
                                              const ResolvedElementMutationTarget& target,
                                              const DesktopOperationPlan::CaptureReceipt& receipt);
    // The target resolved and checked against the receipt on its application's lane.
    ResolvedElementMutationTarget resolveOnElementMutationLane(const std::string& target, const std::string& snapshotId,
                                                               const DesktopOperationPlan::CaptureReceipt& receipt,
                                                               std::optional<std::int32_t> targetProcessIdentifier,
                                                               bool requireUniqueMatch) const;
    // The checked write, on the application's lane; `gate` admits each input.
    static UIInputExecutionResult::Action setValueOnLane(const ElementMutationLane& lane,
                                                         const ResolvedElementMutationTarget& pinned,
                                                         const DesktopOperationPlan::CaptureReceipt& receipt,
                                                         const UIElementValue& value,
                                                         const std::shared_ptr<ApplicationReadLane::DispatchGate>& gate);
    UIAutomationActionResult<UIInputExecutionResult> normalizingElementMutationErrors(
        const std::function<UIAutomationActionResult<UIInputExecutionResult>()>& body) const;

public:
    // ---- Keyboard focus (+KeyboardFocus.cpp) --------------------------------------------------------------

    // Proves, before keys go to the exact window without activating it, that the window holds the
    // keyboard focus: the focused element (the expected one when given) and the key window of its
    // owner, each read on the owner generation's worker lane within 0.2 s. Refuses as invalid
    // input on "target"; returns the focus that passed. With a snapshot's `receiver`, the focused
    // element must also be that element (`ExactWindowKeyboardFocusProof::require`).
    ExactWindowFocusSnapshot
    requireExactWindowKeyboardFocus(const WindowMutationIdentity& expectedWindowIdentity,
                                    const platform::Rect& expectedWindowBounds,
                                    const std::optional<FocusedElementIdentity>& expectedFocusedElement,
                                    KeyboardFocusValidationPhase phase,
                                    const std::optional<SnapshotKeyReceiver>& receiver = std::nullopt);
    // The focused element of one process, its reads bounded by messaging time-outs; nothing for a
    // pid below 1 or without a focused element. A secure field's text is never reported.
    std::optional<UIFocusInfo> getFocusedElement(std::int32_t targetProcessIdentifier) override;

private:
    static UIFocusInfo focusInfo(const ulmark::Element& element,
                                 std::optional<std::int32_t> processIdentifier);

public:
    // ---- Held pointer and drag (+HeldPointer.cpp) --------------------------------------------------

    bool supportsExactWindowHeldPointerLifecycle() const override { return true; }
    ExactWindowHeldPointerOwner
    createExactWindowHeldPointerOwner(const std::optional<ApplicationProcessIdentity>& boundTo) override;
    // Only the lifecycle's own target checks and the driver's route proof apply.
    UIAutomationActionResult<ExactWindowHeldPointerReceipt>
    beginExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                const ExactWindowHeldPointerRequest& request) override;
    UIAutomationActionResult<ExactWindowHeldPointerTermination>
    releaseExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                  const ExactWindowHeldPointerReceipt& receipt) override;
    UIAutomationActionResult<ExactWindowHeldPointerTermination>
    revokeExactWindowPointerHold(const ExactWindowHeldPointerOwner& owner,
                                 const ExactWindowHeldPointerReceipt& receipt) override;
    UIAutomationActionResult<std::optional<ExactWindowHeldPointerTermination>>
    disconnectExactWindowHeldPointerOwner(const ExactWindowHeldPointerOwner& owner) override;
    bool supportsExactWindowDrag() const override { return true; }
    // The lifecycle's drag, with the snapshot's capture receipt checked inside the window's lanes
    // right before the press: it must name exactly the request's window.
    UIAutomationActionResult<>
    dragExactWindow(const ExactWindowDragRequest& request,
                    const std::optional<ApplicationProcessIdentity>& boundTo) override;
    // Built once with the facade and kept for its life; owners and holds are not persisted.
    const std::shared_ptr<ExactWindowHeldPointerLifecycle>& heldPointerLifecycle() const {
        return heldPointerLifecycle_;
    }

    // ---- Literal insert (+LiteralInsert.cpp) -------------------------------------------------------
    // Pastes the text into the exact window's focused receiver through a temporary write of
    // `clipboard`, inside the owner's process lane and, within it, a paste transaction of
    // `pasteGate`, and reads the receiver back until it shows the edit. Answers a result once
    // the clipboard was written, else throws a refusal or a cancellation.
    LiteralInsertResult literalInsert(const std::string& text, const UIAutomationTarget::ExactWindow& target,
                                      const std::string& snapshotId,
                                      const std::shared_ptr<ClipboardService>& clipboard,
                                      const ClipboardPasteTransactionGating& pasteGate,
                                      const ActivityCheck& checkActive) override;
    // The receiver's state read on the owner generation's worker within 0.2 s; nothing without a
    // focused-element receipt. The runner's time-out, refusal and cancellation are thrown.
    std::optional<LiteralInsertState> literalInsertState(const UIAutomationTarget::ExactWindow& target,
                                                         const RetainedFocusElement& retained);
    // Whether the owner generation answers an accessibility read of its application within 0.2 s:
    // a receiver still busy with an earlier key does not. The runner's time-out, refusal and
    // cancellation are thrown.
    bool literalInsertReceiverAnswers(const UIAutomationTarget::ExactWindow& target);
    // Throws a refusal unless the exact window still holds keyboard focus on the retained
    // receiver and its state is the baseline; a cancellation stays a cancellation. With the
    // snapshot's `receiver`, the element holding the focus must also be that element: another in
    // its place is refused as a stale snapshot naming it.
    void validateLiteralInsertBaseline(const LiteralInsertState& baseline,
                                       const UIAutomationTarget::ExactWindow& target,
                                       const RetainedFocusElement& retained,
                                       const std::optional<SnapshotKeyReceiver>& receiver = std::nullopt);
    // Whether the receiver's field, read as the poll reads it, shows the paste key handled by the
    // one proof of it; a read that does not answer in time proves nothing.
    bool literalInsertFieldShowsThePasteHandled(const UIAutomationTarget::ExactWindow& target,
                                                const RetainedFocusElement& retained,
                                                const ClipboardPasteKeyProof& proof);
    // What the paste gate keeps of the receiver's field, for a later host to judge by the same
    // rule; nothing for an element another host could not name again.
    static std::optional<std::string> receiverFieldToKeep(const UIAutomationTarget::ExactWindow& target,
                                                          const RetainedFocusElement& retained,
                                                          const LiteralInsertState& baseline, const std::string& text);
    // The gate's check of a paste an earlier host left standing: this facade reads the field the
    // kept record describes, only reading, and judges it by the live rule. Holds the facade weakly.
    ClipboardPasteTransactionGate::PastedFieldCheck pastedFieldCheck();
    // The owner generation is the workspace's frontmost application and reports itself active.
    static bool literalInsertTargetIsActive(const UIAutomationTarget::ExactWindow& target);
    // Replaces the wait's clock and pause (tests script them); before any lookup starts.
    void setElementLookupTiming(ElementLookupTiming timing) { elementLookupTiming_ = std::move(timing); }
    // Replaces the poll's clock and sleep (tests script them); before any insertion starts.
    void setLiteralInsertPollTiming(LiteralInsertPollTiming timing) {
        literalInsertPollTiming_ = std::move(timing);
    }
    // Replaces the clock on which the keyboard-focus proof's and the receiver state's detached
    // reads time out (tests hold it still, so a slow machine never turns a read into a refusal);
    // before any typing starts.
    void setDetachedReadClock(std::shared_ptr<const ElementDetectionClock> clock) {
        detachedReadClock_ = std::move(clock);
    }

private:
    // ---- Element lookup (+ElementLookup.cpp)
    // The fixed inputs of one live search: the lower-cased query, the limits and the deadline,
    // and the log it writes to. Values only: the search runs on the application's lane.
    struct SearchContext {
        std::string query;
        UIAutomationSearchLimits limits;
        platform::Deadline deadline;
        std::function<platform::ContinuousClock::time_point()> now;
        platform::log::Logger logger;
    };
    // One hit of the live search: the element, its screen frame, and its title, else label, else
    // role description.
    struct UIAutomationAXSearchResult {
        ulmark::Element element;
        platform::Rect frame;
        std::optional<std::string> label;
    };
    // A whole live search that found something, with the limit codes met on the way.
    struct UIAutomationAXSearchOutcome {
        ulmark::Element element;
        platform::Rect frame;
        std::optional<std::string> label;
        std::vector<std::string> warnings;
    };
    struct ElementWaitAttempt {
        std::optional<DetectedElement> element;
        std::vector<std::string> warnings;
    };
    // One attempt of a wait; never throws.
    ElementWaitAttempt locateElementForWait(const ClickTarget& target,
                                            const std::optional<std::string>& snapshotId);
    // The query resolved against the snapshot's stored detection result, as a click resolves it.
    std::optional<DetectedElement> findElementInSession(const std::string& query,
                                                        const std::optional<std::string>& snapshotId);
    // The bounded live walk of the application under the pointer (else the frontmost one), on
    // that application's read lane.
    std::optional<UIAutomationAXSearchOutcome> findElementByAccessibility(const std::string& matching);
    static std::optional<UIAutomationAXSearchResult>
    searchElementRecursively(const ulmark::Element& in, std::int64_t depth, const SearchContext& context,
                             std::vector<std::string>& warnings);

    // The attempt, inside the owner's process lane and the paste transaction.
    LiteralInsertResult insertLiteralText(const std::string& text,
                                          const UIAutomationTarget::ExactWindow& target,
                                          const std::optional<SnapshotKeyReceiver>& receiver,
                                          const std::shared_ptr<ClipboardService>& clipboard,
                                          const ActivityCheck& checkActive);

public:
    // ---- Visual feedback (+VisualFeedback.cpp) -----------------------------------------------------

    // The window the snapshot's detection observed, else the frontmost window; never fails.
    std::optional<VisualizerTargetWindow>
    visualizerTargetWindow(const std::optional<std::string>& snapshotId);

    // ---- Capabilities: constants for the facade's lifetime ------------------------------------------

    bool supportsProcessGenerationPinnedHotkeys() const override {
        return supportsProcessGenerationPinnedHotkeys_;
    }
    bool supportsProcessGenerationPinnedTypeActions() const override {
        return supportsProcessGenerationPinnedTypeActions_;
    }
    bool supportsProcessGenerationPinnedClicks() const override {
        return supportsProcessGenerationPinnedClicks_;
    }
    bool supportsStatelessClickVariants() const override { return supportsStatelessClickVariants_; }
    bool supportsTargetedClickAccessibilityValueDelivery() const override {
        return supportsTargetedClickAccessibilityValueDelivery_;
    }
    bool supportsExactWindowTargetedKeyboard() const override { return supportsExactWindowTargetedKeyboard_; }
    bool supportsClipboardGuardedExactWindowHotkeys() const override {
        return supportsClipboardGuardedExactWindowHotkeys_;
    }
    bool supportsPreparedClipboardGuardedExactWindowHotkeys() const override {
        return supportsPreparedClipboardGuardedExactWindowHotkeys_;
    }
    bool supportsExactWindowFocusedElementFocus() const override {
        return supportsExactWindowFocusedElementFocus_;
    }
    bool supportsExactWindowPixelFocusTyping() const override { return supportsExactWindowPixelFocusTyping_; }
    bool supportsExactWindowCompositeTypeDelivery() const override {
        return supportsExactWindowCompositeTypeDelivery_;
    }
    bool supportsForegroundModifierClick() const override { return supportsForegroundModifierClick_; }
    bool supportsForegroundModifierClickSnapshotLease() const override {
        return supportsForegroundModifierClickSnapshotLease_;
    }
    bool supportsRequestPinnedExactWindowScrollReceipt() const override {
        return supportsRequestPinnedExactWindowScrollReceipt_;
    }
    bool supportsBackgroundCoordinateScroll() const override { return supportsBackgroundCoordinateScroll_; }
    std::optional<std::string> exactWindowTargetedKeyboardUnavailableReason() const override {
        return exactWindowTargetedKeyboardUnavailableReason_;
    }
    std::optional<std::string> exactWindowCompositeTypeDeliveryUnavailableReason() const override {
        return exactWindowCompositeTypeDeliveryUnavailableReason_;
    }
    std::optional<std::string> exactWindowPixelFocusTypingUnavailableReason() const override {
        return exactWindowPixelFocusTypingUnavailableReason_;
    }
    std::optional<std::string> foregroundModifierClickUnavailableReason() const override {
        return foregroundModifierClickUnavailableReason_;
    }

    // ---- Key chords (+Hotkeys.cpp) ----------------------------------------------------------------
    // A chord to the foreground (the base protocol's `hotkey`), to a process, to a process
    // generation or to one exact window, never activated; a guarded paste goes only while the
    // caller's own pasteboard write holds. The facade parses nothing and posts nothing itself: it
    // checks what belongs to the form, supplies the delivery check and hands the chord to the
    // hot-key service.

    void hotkey(const std::string& keys, std::int64_t holdDuration,
                std::int32_t targetProcessIdentifier) override;
    void hotkey(const std::string& keys, std::int64_t holdDuration,
                const ApplicationProcessIdentity& expectedProcessIdentity) override;
    void hotkey(const std::string& keys, std::int64_t holdDuration,
                const WindowMutationIdentity& expectedWindowIdentity,
                platform::Rect expectedWindowBounds) override;
    void hotkey(const std::string& keys, std::int64_t holdDuration,
                const ExactWindowKeyboardTarget& target) override;

    // Shows the chord once it was sent; no target identity.
    UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration) override;
    // No target identity.
    UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                 std::int32_t targetProcessIdentifier) override;
    UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const ApplicationProcessIdentity& expectedProcessIdentity) override;
    UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                 const WindowMutationIdentity& expectedWindowIdentity,
                                                 platform::Rect expectedWindowBounds) override;
    // When a snapshot of the store recorded the receipt as its focused element, the element
    // holding the focus right before each key must also be that element (`SnapshotKeyReceiver`):
    // the newest such snapshot, for a caller that names none.
    UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                 const ExactWindowKeyboardTarget& target) override;
    // The snapshot `snapshotId` alone tells the element (one read of it, the store never listed);
    // refused as a stale snapshot, nothing sent, when the store lacks it or it did not record the
    // receipt as its window's focused element.
    UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                 const ExactWindowKeyboardTarget& target,
                                                 const std::string& snapshotId) override;
    // The target must carry its focused-element receipt.
    UIAutomationActionResult<> hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                                                 const UIAutomationTarget::ExactWindow& target,
                                                 const GeneralPasteboardWriteClaim& clipboardClaim) override;
    // The target as given; the hot-key service prepares the window first.
    UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& keys, std::int64_t holdDuration,
                      const UIAutomationTarget::ExactWindow& target,
                      const GeneralPasteboardWriteClaim& clipboardClaim,
                      BackgroundWindowKeyboardPreparationMode preparation) override;

    // ---- Typing (+Typing.cpp) ------------------------------------------------------------------
    // Text into a named control or the focus, and action lists to the foreground, a process, a
    // process generation or one exact window. The facade types nothing itself: each form runs
    // its own checks, supplies the receiver checks the type service runs before and between
    // keyboard units and hands the work over. Untargeted typing shows what was typed.

    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           std::int32_t targetProcessIdentifier) override;
    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const ApplicationProcessIdentity& expectedProcessIdentity) override;
    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const WindowMutationIdentity& expectedWindowIdentity,
                           platform::Rect expectedWindowBounds) override;
    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId,
                           const ExactWindowKeyboardTarget& target) override;
    // Clicks a point of an exact snapshot window, proves the focus landed there and types.
    UIAutomationActionResult<TypeResult>
    typeActionsByFocusingPixelWithOutcome(const ExactWindowPixelFocusTypeRequest& request) override;

    // The display keys of an action list: each character, "{" + a key's wire name + "}", and
    // "{cmd+a}", "{delete}" for a clear.
    static std::vector<std::string> keySequence(const std::vector<TypeAction>& from);

    // ---- Global gestures (+Gestures.cpp) ------------------------------------------------------------
    // Each holds the global lane for writing for the whole gesture, shows its feedback, hands the
    // gesture to the gesture service and empties the detection cache whether it succeeded or not.
    // The outcome forms report dispatched, unverified global events of one unit and no target.

    UIAutomationActionResult<> dragWithOutcome(const DragOperationRequest& request) override;
    UIAutomationActionResult<> moveMouseWithOutcome(platform::Point to, std::int64_t duration,
                                                    std::int64_t steps,
                                                    const MouseMovementProfile& profile) override;

    // ---- Foreground modifier click (+ModifierClick.cpp) ---------------------------------------------
    // Briefly takes the foreground for one exact window of an explicit snapshot under the
    // snapshot's mutation lease, clicks with the modifiers held and restores the prior focus and
    // cursor unless newer state must be preserved.

    UIAutomationActionResult<ForegroundModifierClickResult>
    foregroundModifierClickWithOutcome(const ForegroundModifierClickRequest& request) override;
    // The waits of a modifier click and a look at its dependencies (tests script them); empty
    // members keep the live ones.
    struct ModifierClickHooks {
        // The pause between two activation checks (25 ms).
        std::function<void(std::chrono::nanoseconds)> activationSleep;
        // The clock of the delivery barrier.
        std::function<platform::ContinuousClock::time_point()> barrierNow;
        // Sees (and may wrap) the dependencies before the executor is made.
        std::function<void(ForegroundModifierClickExecutor::Dependencies&)> decorateDependencies;
    };
    void setModifierClickHooks(ModifierClickHooks hooks) { modifierClickHooks_ = std::move(hooks); }
    // Command, Shift and Option down in request order (flags accumulating), the clicks with the
    // running flags and their click states, the key-ups in reverse; every event carries the user
    // data when given. Control fails with `TovikError.invalidInput`.
    static std::vector<platform::cg::Event> makeModifierClickEvents(
        platform::Point point, ClickType clickType, const std::vector<PointerModifier>& modifiers,
        const platform::cg::EventSource& source, std::optional<std::int64_t> eventSourceUserData);
    // Activates exactly that process generation under the guard and checks up to 21 times, one
    // `sleep` (25 ms; empty: a task sleep) apart, that it became frontmost.
    static bool activateAndVerify(const ApplicationProcessIdentity& identity,
                                  FocusDispatchGuard& dispatchGuard,
                                  const std::function<void(std::chrono::nanoseconds)>& sleep = {});
    // Focus-failure mapping A for errors other than the guard's own.
    static std::exception_ptr modifierClickFocusFailure(const std::exception_ptr& error,
                                                        const DesktopActionSequenceAccumulator& sequence);

    // ---- The service graph ------------------------------------------------------------------------

    const platform::log::Logger& logger() const { return logger_; }
    const std::shared_ptr<SnapshotManagerProtocol>& snapshotManager() const { return snapshotManager_; }
    const std::shared_ptr<LoggingServiceProtocol>& loggingService() const { return loggingService_; }
    const std::shared_ptr<ElementDetectionService>& elementDetectionService() const {
        return elementDetectionService_;
    }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    const std::shared_ptr<ScreenCaptureService>& screenCaptureService() const {
        return screenCaptureService_;
    }
    const UIInputPolicy& inputPolicy() const { return inputPolicy_; }
    const std::shared_ptr<ActionInputDriving>& actionInputDriver() const { return actionInputDriver_; }
    const std::shared_ptr<SyntheticInputDriving>& syntheticInputDriver() const {
        return syntheticInputDriver_;
    }
    // Every click of the facade: the facade's store, policy, drivers, identity validator, start
    // identities, executor and finalizer.
    const std::shared_ptr<ClickService>& clickService() const { return clickService_; }
    // Every typing of the facade: the facade's store, policy, drivers, focused-value reader,
    // start identities, executor and finalizer, with a click service of its own.
    const std::shared_ptr<TypeService>& typeService() const { return typeService_; }
    // The given factory's service for the facade's executor, finalizer and start identities,
    // else one over the facade's policy, action driver, start identities, executor and finalizer.
    const std::shared_ptr<HotkeyService>& hotkeyService() const { return hotkeyService_; }
    // ---- Scroll (+Scroll.cpp)
    // Every scroll of the facade: the facade's store, policy, drivers, identity validator, start
    // identities, executor and finalizer, with a click service of its own that keeps the click
    // service's default identity validator and start identities.
    const std::shared_ptr<ScrollService>& scrollService() const { return scrollService_; }
    // ---- Global gestures (+Gestures.cpp)
    const std::shared_ptr<GestureService>& gestureService() const { return gestureService_; }
    const std::shared_ptr<AutomationElementResolving>& automationElementResolver() const {
        return automationElementResolver_;
    }
    const std::shared_ptr<DesktopOperationExecutor>& desktopOperationExecutor() const {
        return desktopOperationExecutor_;
    }
    SearchPolicy searchPolicy() const { return searchPolicy_; }
    const UIAutomationSearchLimits& searchLimits() const { return searchLimits_; }
    const ElementMutationValueReader& elementMutationValueReader() const {
        return elementMutationValueReader_;
    }
    const ExactWindowFocusReader& exactWindowFocusReader() const { return exactWindowFocusReader_; }
    const ExactFocusedElementReader& exactFocusedElementReader() const { return exactFocusedElementReader_; }
    const ExactFocusedElementReader& continuationFocusedElementReader() const {
        return continuationFocusedElementReader_;
    }
    const ExactFocusedElementValueReader& exactFocusedElementValueReader() const {
        return exactFocusedElementValueReader_;
    }
    const ExactKeyWindowReader& exactKeyWindowReader() const { return exactKeyWindowReader_; }
    const ExactWindowIdentityValidator& exactWindowIdentityValidator() const {
        return exactWindowIdentityValidator_;
    }
    const ProcessStartIdentityProvider& processStartIdentityProvider() const {
        return processStartIdentityProvider_;
    }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const { return *operationLaneCoordinator_; }
    // Empties the detection cache, so that no detection answers from a tree read before a
    // desktop mutation.
    const OperationFinalizer& operationFinalizer() const { return operationFinalizer_; }

private:
    // ---- Scroll (+Scroll.cpp)
    // Foreground scrolls only: at the anchor (else the pointer, else (0, 0)) in the target window
    // (else the frontmost one). Never fails.
    void visualizeScroll(const ScrollRequest& request, const std::optional<platform::Point>& actionAnchor,
                         const std::optional<VisualizerTargetWindow>& visualizerTarget);
    // ---- Held pointer and drag (+HeldPointer.cpp)
    // The factory's lifecycle, else one over a driver with its live operations.
    std::shared_ptr<ExactWindowHeldPointerLifecycle>
    makeHeldPointerLifecycle(const HeldPointerLifecycleFactory& factory) const;
    // ---- Global gestures (+Gestures.cpp)
    // In the global lane: `feedback` (its failure ignored), then `gesture`, then the finalizer.
    void runGlobalGesture(const std::function<void()>& feedback, const std::function<void()>& gesture);
    // ---- Foreground modifier click (+ModifierClick.cpp)
    UIAutomationActionResult<ForegroundModifierClickResult> withModifierClickSnapshotLease(
        const ForegroundModifierClickRequest& request,
        const std::function<UIAutomationActionResult<ForegroundModifierClickResult>()>& operation);
    UIAutomationActionResult<ForegroundModifierClickResult>
    executeForegroundModifierClickWithOutcome(const ForegroundModifierClickRequest& request);
    // The frontmost application's focused window, only when it belongs to that generation and
    // has captured bounds.
    static std::optional<UIAutomationTarget::ExactWindow> currentFocusedExactWindow();
    // Builds every event and the barrier's baselines; the operation posts at the HID tap and
    // waits up to 0.5 s (on `now`) until the session counted the mouse-ups and modifier changes.
    static ForegroundModifierClickExecutor::PreparedClick
    prepareModifierClick(platform::Point point, ClickType clickType,
                         const std::vector<PointerModifier>& modifiers,
                         const std::function<platform::ContinuousClock::time_point()>& now);

    const bool supportsProcessGenerationPinnedHotkeys_ = true;
    const bool supportsProcessGenerationPinnedTypeActions_ = true;
    const bool supportsProcessGenerationPinnedClicks_ = true;
    const bool supportsStatelessClickVariants_ = true;
    const bool supportsTargetedClickAccessibilityValueDelivery_ = true;
    const bool supportsExactWindowTargetedKeyboard_ = true;
    const bool supportsClipboardGuardedExactWindowHotkeys_ = true;
    const bool supportsPreparedClipboardGuardedExactWindowHotkeys_ = true;
    const bool supportsExactWindowCompositeTypeDelivery_ = true;
    const bool supportsExactWindowFocusedElementFocus_ = true;
    const bool supportsExactWindowPixelFocusTyping_ = true;
    const bool supportsForegroundModifierClick_ = true;
    const bool supportsForegroundModifierClickSnapshotLease_ = true;
    const bool supportsRequestPinnedExactWindowScrollReceipt_ = true;
    const bool supportsBackgroundCoordinateScroll_ = true;
    std::optional<std::string> exactWindowTargetedKeyboardUnavailableReason_;
    std::optional<std::string> exactWindowCompositeTypeDeliveryUnavailableReason_;
    std::optional<std::string> exactWindowPixelFocusTypingUnavailableReason_;
    std::optional<std::string> foregroundModifierClickUnavailableReason_;

    platform::log::Logger logger_;
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager_;
    std::shared_ptr<LoggingServiceProtocol> loggingService_;
    std::shared_ptr<ElementDetectionService> elementDetectionService_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    std::shared_ptr<ScreenCaptureService> screenCaptureService_;
    UIInputPolicy inputPolicy_;
    std::shared_ptr<ActionInputDriving> actionInputDriver_;
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver_;
    std::shared_ptr<AutomationElementResolving> automationElementResolver_;
    ElementMutationValueReader elementMutationValueReader_;
    ExactWindowFocusReader exactWindowFocusReader_;
    ExactFocusedElementReader exactFocusedElementReader_;
    ExactFocusedElementReader continuationFocusedElementReader_;
    ExactFocusedElementValueReader exactFocusedElementValueReader_;
    ExactKeyWindowReader exactKeyWindowReader_;
    ExactWindowIdentityValidator exactWindowIdentityValidator_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    DesktopOperationLaneCoordinator* operationLaneCoordinator_;
    std::shared_ptr<DesktopOperationExecutor> desktopOperationExecutor_;
    UIAutomationSearchLimits searchLimits_;
    SearchPolicy searchPolicy_;
    OperationFinalizer operationFinalizer_;
    std::shared_ptr<ClickService> clickService_;
    std::shared_ptr<TypeService> typeService_;
    std::shared_ptr<HotkeyService> hotkeyService_;
    // ---- Scroll (+Scroll.cpp)
    std::shared_ptr<ScrollService> scrollService_;
    // ---- Global gestures (+Gestures.cpp)
    std::shared_ptr<GestureService> gestureService_;
    // ---- Foreground modifier click (+ModifierClick.cpp)
    ModifierClickHooks modifierClickHooks_;
    // ---- Held pointer and drag (+HeldPointer.cpp)
    std::shared_ptr<ExactWindowHeldPointerLifecycle> heldPointerLifecycle_;
    // ---- Literal insert (+LiteralInsert.cpp)
    LiteralInsertPollTiming literalInsertPollTiming_;
    // The detached-read defaults bound when the facade is made; its type service reads on them too.
    std::shared_ptr<const ElementDetectionClock> detachedReadClock_ = DetachedReadDefaults::clock();
    AXObservationWorkerPool* detachedReadPool_ = &DetachedReadDefaults::pool();
    ElementLookupTiming elementLookupTiming_;
};

} // namespace tovik::automation

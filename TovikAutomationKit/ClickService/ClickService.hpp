#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AccessibilityReading/ActionInputDriving.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElementResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"

namespace tovik::automation {

// The description of one click that every click path shares: what it aims at, how, pinned to
// which target, what it re-checks before and after dispatch, and whether it takes its own lanes.
// The closures run in the main domain.
struct ClickExecutionRequest {
    ClickTarget target;
    ClickType clickType = ClickType::single;
    // Blank counts as none.
    std::optional<std::string> snapshotID;
    UIAutomationTarget automationTarget = UIAutomationTarget::foreground();
    bool validatesProcessIdentity = false;
    bool allowsAccessibilityValueDelivery = true;
    bool acquireLane = true;
    // Inside the lanes, before the target is validated.
    std::function<void()> lanePreparation = [] {};
    // With the final result, once the post-dispatch validation held.
    std::function<void(const UIInputExecutionResult&)> laneCompletion = [](const UIInputExecutionResult&) {};

    // A click aimed at a process or an exact window rather than the foreground.
    bool isBackground() const { return !automationTarget.is<UIAutomationTarget::Foreground>(); }
};

// Every click of the system: an element of a stored snapshot, a screen point or a text query,
// delivered through one operation plan in its target generation's lanes, by an accessibility
// action on the live element or by pointer input, in the foreground or into one exact window of
// a background application that is never activated. The snapshot, the process generation and
// the exact window are proven before dispatch, right before an accessibility mutation and after
// dispatch; a click that may have landed is never reported as a refusal. Main domain; keeps no
// state between clicks (each click's shared state lives with its plan).
class ClickService {
public:
    using ExactWindowIdentityValidator =
        std::function<bool(const WindowMutationIdentity&, const platform::Rect&)>;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using OperationFinalizer = std::function<void()>;
    // After a press on an unselected tab: true when the tab is still unselected.
    using TabSelectionVerifier =
        std::function<bool(const AutomationElementRepresenting&, std::optional<std::int64_t> valueBefore)>;
    using ExactWindowPixelFocusExecutor = std::function<UIInputExecutionResult::Action(
        platform::Point, const UIAutomationTarget::ExactWindow&)>;

    // The store and the policy; every other dependency takes its default.
    ClickService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager, UIInputPolicy inputPolicy);
    // Every dependency injectable. A null pointer or an empty function takes the default: the
    // accessibility action driver and the synthetic input driver with their defaults, the
    // element resolver over the window
    // identity service, the identity resolver's window validation and start identity, a new
    // executor on the shared lane coordinator, a finalizer doing nothing, `verifyTabSelection`
    // pausing with `pause`, the background input driver's pixel focus and the task's cancellable
    // sleep. `pause` serves every timed wait of a click: the settle before a tab is read again,
    // the waits of the focus aid and the one before a long press. Without a snapshot store the
    // service makes its own on-disk `SnapshotManager`, which every process of the user shares.
    ClickService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager, UIInputPolicy inputPolicy,
                 std::shared_ptr<const ActionInputDriving> actionInputDriver,
                 std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                 std::shared_ptr<const AutomationElementResolving> automationElementResolver,
                 ExactWindowIdentityValidator exactWindowIdentityValidator,
                 ProcessStartIdentityProvider processStartIdentityProvider,
                 std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                 OperationFinalizer operationFinalizer, TabSelectionVerifier tabSelectionVerifier,
                 ExactWindowPixelFocusExecutor exactWindowPixelFocusExecutor,
                 RetrySleeper pause = RetryHandler::taskSleeper());

    // ---- Entry points.
    // A foreground click.
    UIInputExecutionResult click(const ClickTarget& target, ClickType clickType,
                                 const std::optional<std::string>& snapshotId) const;
    // Pinned by the receipts the caller holds; they are checked before any lane is taken.
    UIInputExecutionResult click(const ClickTarget& target, ClickType clickType,
                                 const std::optional<std::string>& snapshotId,
                                 std::optional<std::int32_t> targetProcessIdentifier,
                                 const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity,
                                 std::optional<std::int64_t> targetWindowID,
                                 const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
                                 const std::optional<platform::Rect>& expectedWindowBounds) const;
    UIInputExecutionResult click(const ClickTarget& target, ClickType clickType,
                                 const std::optional<std::string>& snapshotId,
                                 const UIAutomationTarget& automationTarget, bool validatesProcessIdentity,
                                 bool allowsAccessibilityValueDelivery) const;
    // For a caller already holding the lanes of its operation.
    UIInputExecutionResult clickOwned(const ClickTarget& target, ClickType clickType,
                                      const std::optional<std::string>& snapshotId,
                                      const UIAutomationTarget& automationTarget,
                                      bool validatesProcessIdentity) const;
    // The one click road; the facade and the type service build requests of their own.
    UIInputExecutionResult executeClick(const ClickExecutionRequest& request) const;

    // ---- Exact-element focus.
    UIAutomationActionResult<FocusedElementIdentity>
    focusExactElementWithOutcome(const ClickTarget& target, const std::string& snapshotId,
                                 const WindowMutationIdentity& expectedWindowIdentity,
                                 const platform::Rect& expectedWindowBounds) const;
    // In the caller's lanes.
    UIAutomationActionResult<FocusedElementIdentity>
    focusExactWindowPixelOwned(platform::Point at, const UIAutomationTarget::ExactWindow& exactWindow) const;
    // Throws FocusedElementReceiptError: another process, another window, or a frame centre
    // outside the window (half-open).
    static void validateFocusedElement(const FocusedElementIdentity& focusedElement,
                                       const UIAutomationTarget::ExactWindow& exactWindow);

    // ---- Shared helpers.
    // What lies at `at` instead of `aim`, in words, read on the lane of the aim's application
    // (one that does not answer in time is the click's retry-safe refusal); nothing when a click
    // posted to the whole system there lands on it.
    static std::optional<std::string> foregroundClickCoveredAt(platform::Point at,
                                                               const GlobalPointerHitProof& aim,
                                                               const std::string& action = "Click");
    // The refusal of a foreground click whose point `covered` says what lies over.
    static DesktopActionFailure foregroundClickCoveredRefusal(const std::string& covered);
    // The aim of a click of a snapshot's element: the snapshot's application and window (its
    // application alone for an element of the menu bar), the element's identity, and `live`, the
    // element found for it; none when the snapshot names no application. Throws for a snapshot
    // that cannot be read.
    std::optional<GlobalPointerHitProof>
    snapshotClickAim(const std::optional<std::string>& snapshotId, const DetectedElement& element,
                     const std::optional<platform::ax::ElementRef>& live) const;
    // The refusal of a pointer input at `at` whose aim the hit test there does not answer
    // (`miss`): a stale snapshot for an element of the aim's own place that is not the snapshot's
    // element, the covered refusal for anything over it. Nothing was sent.
    static DesktopActionFailure pointerAimMissedRefusal(const GlobalPointerHitProof::Miss& miss);
    // The failure of a click that was (or may have been) dispatched and then failed a check; a
    // confirmed outcome becomes indeterminate with the same delivery and unit count.
    static DesktopActionFailure clickPostDispatchFailure(const DesktopActionOutcome& outcome,
                                                         const std::string& message,
                                                         const std::exception_ptr& cause);
    // The default tab check: pauses 50 ms (cancellable) only for a tab button whose value was 0,
    // then reads it again.
    static bool verifyTabSelection(const AutomationElementRepresenting& element,
                                   std::optional<std::int64_t> valueBefore,
                                   const RetrySleeper& pause = RetryHandler::taskSleeper());
    // The enabled, non-OCR element of a detection result a query names (`ElementQueryChooser`),
    // by its label, value, identifier, title, description or role; of several equal ones the
    // best by integer score, then the smaller y origin, then the first met. Throws
    // `TovikError::ambiguousElement` for two that only begin with the query.
    static std::optional<DetectedElement> resolveTargetElement(const std::string& query,
                                                               const ElementDetectionResult& in);
    // The element under `in` (the element itself included) that `matching` names by its title,
    // label, text value or role description (`chooseInTree`).
    static std::optional<ulmark::Element> searchElement(const ulmark::Element& in,
                                                        const std::string& matching);
    // The bounded walk of every live search: pre-order, the element itself first, each element
    // visited once, at most 4,000 examined, until `stopsAt` answers true.
    using TreeChildren = std::function<std::optional<std::vector<ulmark::Element>>(const ulmark::Element&)>;
    static void walkTree(const ulmark::Element& root, const TreeChildren& children,
                         const std::function<bool(const ulmark::Element&)>& stopsAt);
    // The element of the walk that `query` names by the texts `textsOf` reads
    // (`ElementQueryChooser`; of several equal ones the first met), every element read first; a
    // query empty after trimming names none. Throws `TovikError::ambiguousElement` for two that
    // only begin with the query.
    static std::optional<ulmark::Element>
    chooseInTree(const ulmark::Element& root, const TreeChildren& children, const std::string& query,
                 const std::function<std::vector<std::string>(const ulmark::Element&)>& textsOf);

    const std::shared_ptr<SnapshotManagerProtocol>& snapshotManager() const { return snapshotManager_; }
    const UIInputPolicy& inputPolicy() const { return inputPolicy_; }
    const std::shared_ptr<SyntheticInputDriving>& syntheticInputDriver() const {
        return syntheticInputDriver_;
    }
    const std::shared_ptr<const DesktopOperationExecutor>& desktopOperationExecutor() const {
        return desktopOperationExecutor_;
    }

private:
    struct SyntheticClickDestination {
        DesktopOperationPlan::CaptureReceipt captureReceipt;
        bool validatesProcessIdentity = false;
        bool allowsAccessibilityValueDelivery = true;
        // What a click of an element must land on: the hit test at the point answers it right
        // before each of its events (in the background, before its press or each of its
        // mouse-downs). None for a point the caller named itself, which is aimed at whatever lies
        // there when its first event goes out (in the background, anything of the pinned window).
        std::optional<GlobalPointerHitProof> aim = {};
        // Receives the element the foreground click's first event found, for the focus aid.
        std::shared_ptr<std::optional<platform::ax::ElementRef>> landedOn =
            std::make_shared<std::optional<platform::ax::ElementRef>>();
    };

    static UIAutomationTarget
    pinnedClickTarget(std::optional<std::int32_t> targetProcessIdentifier,
                      const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity,
                      std::optional<std::int64_t> targetWindowID,
                      const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
                      const std::optional<platform::Rect>& expectedWindowBounds);

    // What a click's element search takes of its snapshot, read where the caller runs (the
    // snapshot store's window tracking is the main domain's): the snapshot's element moved with
    // its window, found again live by it, or else a live search by the query.
    struct ClickElementSearch {
        std::optional<DetectedElement> detected;
        std::string query;
        std::optional<std::string> snapshotId;
        std::optional<ElementDetectionResult> result;
    };
    // The application whose lane a click's reads and presses go to: the target's process, else
    // the snapshot's, else (a live search) the one under the pointer, else the frontmost one.
    struct ClickLane {
        std::int32_t processIdentifier = 0;
        std::optional<std::uint64_t> processStartIdentity;
    };
    std::optional<ClickLane> clickLane(const ClickTarget& target, const std::optional<std::string>& snapshotId,
                                       const UIAutomationTarget& automationTarget) const;
    // `read(service)` on the lane of `clickLane`, with a copy of this service, for reads before any
    // input; where there is no application, where the caller runs.
    template <typename F>
    auto readOnClickLane(const ClickTarget& target, const std::optional<std::string>& snapshotId,
                         const UIAutomationTarget& automationTarget, F read) const {
        const auto lane = clickLane(target, snapshotId, automationTarget);
        if (!lane)
            return read(*this);
        return InputTargetLane::run(lane->processIdentifier, lane->processStartIdentity, "Click",
                                    [self = std::make_shared<const ClickService>(*this),
                                     read = std::move(read)](InputTargetLane::Gate&) { return read(*self); });
    }

    // The accessibility route's search, reads and press, on the target application's lane.
    UIInputExecutionResult::Action
    performActionClick(const ClickExecutionRequest& request,
                       const DesktopOperationPlan::CaptureReceipt& captureReceipt) const;
    // The same where it runs; `gate`, when given, is passed right before the press.
    UIInputExecutionResult::Action
    performActionClickOnLane(const ClickExecutionRequest& request,
                             const DesktopOperationPlan::CaptureReceipt& captureReceipt,
                             const ClickElementSearch& search, InputTargetLane::Gate* gate) const;
    // True when the target pins no process generation or the pinned one still runs.
    bool processGenerationHolds(const UIAutomationTarget& target) const;
    // Throws unless the receipt's generation (when validated) and exact window still hold.
    void requireClickTargetStillHolds(const UIAutomationTarget& target, bool validatesProcessIdentity) const;

    DesktopActionOutcome performClick(platform::Point at, ClickType clickType,
                                      const SyntheticClickDestination& destination) const;
    DesktopActionOutcome performSyntheticClick(platform::Point at, ulmark::MouseButton button,
                                               std::int64_t count,
                                               const SyntheticClickDestination& destination) const;
    // The clicks of a foreground click through one gate proving `aim` (a bare point without one)
    // and filling `landedOn`: its outcome, the refusal of one whose first press was not let
    // through, or the failure that counts the clicks that went out before the proof failed or an
    // error stopped them.
    DesktopActionOutcome
    postForegroundClicks(platform::Point at, ulmark::MouseButton button, std::int64_t count,
                         const std::optional<GlobalPointerHitProof>& aim,
                         std::shared_ptr<std::optional<platform::ax::ElementRef>> landedOn) const;
    DesktopActionOutcome performLongPress(platform::Point at,
                                          const std::optional<GlobalPointerHitProof>& aim) const;
    // The foreground outcome of `post`, a run through `gate`: the refusal of one whose first
    // press was held back (by what `missed` says its proof found), `lostAfterPress` of one lost
    // once a press went out, and for an error after a press the indeterminate failure `stopped`
    // that counts the presses.
    DesktopActionOutcome
    foregroundPointerRun(platform::cg::InputGate& gate,
                         const std::function<platform::cg::InputGate::Run()>& post,
                         const std::string& stopped,
                         const std::function<DesktopActionFailure(const std::string& lost)>& lostAfterPress,
                         const std::optional<GlobalPointerHitProof::Miss>& missed) const;
    // What lies at `at` instead of `aim`, read on the lane of the aim's application.
    static std::optional<GlobalPointerHitProof::Miss>
    foregroundAimMissedAt(platform::Point at, const GlobalPointerHitProof& aim, const std::string& action);
    // Extra clicks beside a foreground single click of an element that is no control, each only
    // where the hit test answers a text input of the element's window (`focusAidProof`), until
    // one holds the focus.
    void nudgeTextInputFocusIfNeeded(platform::Point afterClickAt, ClickType clickType,
                                     const std::optional<std::string>& expectedIdentifier,
                                     std::optional<std::int32_t> targetProcessIdentifier,
                                     const std::optional<GlobalPointerHitProof>& aim, bool targetIsControl,
                                     const std::optional<platform::ax::ElementRef>& landedOn) const;
    // Whether the element a click landed on offers a press, asked on its application's lane.
    static bool clickLandedOnControl(const platform::ax::ElementRef& landedOn);
    // The proof of a focus aid's click: the hit test at its point answers a text input of the
    // aim's process and window that offers no press, with the expected identifier when one is
    // given (lower-cased).
    static platform::cg::InputGate::Proof focusAidProof(const GlobalPointerHitProof& aim,
                                                        const std::optional<std::string>& expectedIdentifier);
    // `read` on the lane of the aim's application (see InputTargetLane).
    static std::optional<std::string> onAimLane(const GlobalPointerHitProof& aim, const std::string& action,
                                                std::function<std::optional<std::string>()> read);

    static bool isFocusedTextInput(const std::optional<std::string>& expectedIdentifier);
    static bool focusedTextInputIn(const platform::workspace::RunningApplication& frontmost,
                                   const std::optional<std::string>& expectedIdentifier);

    ElementDetectionResult requiredDetectionResult(const std::string& snapshotId) const;
    static std::optional<ulmark::Element>
    findElementByQuery(const std::string& query, std::optional<std::int32_t> targetProcessIdentifier);
    std::optional<AutomationElement>
    resolveLiveQueryElement(const std::string& query, const std::optional<std::string>& snapshotId,
                            const std::optional<ElementDetectionResult>& detectionResult,
                            std::optional<std::int32_t> targetProcessIdentifier) const;
    DetectedElement adjustedDetectedElement(const DetectedElement& element,
                                            const std::string& snapshotId) const;
    // Nothing for a point, or an element id without a snapshot. Throws for a snapshot that
    // cannot be read, an element it does not hold, OCR text and the root policy.
    std::optional<ClickElementSearch> clickElementSearch(const ClickTarget& target,
                                                         const std::optional<std::string>& snapshotId,
                                                         std::optional<std::int32_t> targetProcessIdentifier) const;
    // The live element of a search: the application's own answers, for its lane. A snapshot's
    // element that is not found live throws.
    std::optional<AutomationElement> resolveClickElement(const ClickElementSearch& search,
                                                         std::optional<std::int32_t> targetProcessIdentifier) const;
    // The live element a pointer click of the snapshot's element `search` names aims at, found
    // on its application's lane: the element of `resolveClickElement`; none for a live query
    // that names nothing. Throws the refusal of a snapshot element no live element agrees with.
    std::optional<platform::ax::ElementRef>
    liveClickElement(const ClickTarget& target, const ClickElementSearch& search,
                     const UIAutomationTarget& automationTarget) const;
    std::optional<AutomationElement>
    resolveAdjustedLiveElement(const DetectedElement& adjusted, const ElementDetectionResult& detectionResult,
                               std::optional<std::int32_t> targetProcessIdentifier) const;
    DesktopActionOutcome clickElementById(const std::string& id, ClickType clickType,
                                          const std::optional<std::string>& snapshotId,
                                          const SyntheticClickDestination& destination) const;
    DesktopActionOutcome clickElementByQuery(const std::string& query, ClickType clickType,
                                             const std::optional<std::string>& snapshotId,
                                             const SyntheticClickDestination& destination) const;
    // Clicks `point` and nudges focus after it unless the target is a control. A point read from
    // the snapshot `recordedIn` is first moved with that snapshot's window; without one the point
    // is clicked as it is.
    DesktopActionOutcome clickResolvedPoint(platform::Point point, ClickType clickType,
                                            const std::optional<std::string>& recordedIn,
                                            const std::optional<std::string>& expectedIdentifier,
                                            bool targetIsControl,
                                            const SyntheticClickDestination& destination,
                                            platform::Point& clickedAt) const;
    std::optional<std::string> bundleIdentifier(const std::optional<std::string>& snapshotId,
                                                std::optional<std::int32_t> targetProcessIdentifier) const;
    std::optional<std::uint32_t>
    validateSnapshotTarget(const ClickTarget& target, const std::optional<std::string>& snapshotId,
                           std::optional<std::int32_t> targetProcessIdentifier,
                           std::optional<std::int64_t> requestedTargetWindowID,
                           const DesktopOperationPlan::CaptureReceipt& captureReceipt) const;
    std::optional<UIAutomationTarget::ExactWindow>
    resolvedExactWindowReceipt(const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
                               const std::optional<std::string>& snapshotId,
                               std::optional<std::int32_t> targetProcessIdentifier,
                               std::optional<std::uint32_t> targetWindowID) const;

    platform::log::Logger logger_;
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager_;
    UIInputPolicy inputPolicy_;
    std::shared_ptr<const ActionInputDriving> actionInputDriver_;
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver_;
    std::shared_ptr<const AutomationElementResolving> automationElementResolver_;
    ExactWindowIdentityValidator exactWindowIdentityValidator_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor_;
    OperationFinalizer operationFinalizer_;
    TabSelectionVerifier tabSelectionVerifier_;
    ExactWindowPixelFocusExecutor exactWindowPixelFocusExecutor_;
    RetrySleeper pause_;
};

} // namespace tovik::automation

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "TovikAutomationKit/AccessibilityReading/ActionInputDriving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElementResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScrollRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Scroll input for one application, planned as one desktop operation in its lanes. A foreground
// request posts wheel ticks at the pointer (moved onto the named element first); a background
// request must name an element or a point of a fresh exact-window snapshot and is delivered by
// accessibility scroll actions, or by wheel ticks routed to that one window where the content
// takes them, never touching the user's pointer. The mode alone picks the route: the input
// policy is held for the owner and never read. Main domain; keeps no state between requests.
class ScrollService {
public:
    using BackgroundWheelCapability = std::function<bool(std::int32_t)>;
    using ExactWindowIdentityValidator =
        std::function<bool(const WindowMutationIdentity&, const platform::Rect&)>;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using OperationFinalizer = std::function<void()>;
    using LanePreparation = std::function<void()>;
    using LaneCompletion = std::function<void(const UIInputExecutionResult&)>;

    // Ticks of the foreground wheel in delta units of the line wheel: ten units are one line.
    struct ScrollExecutionContext {
        platform::Point point;
        std::int64_t horizontalUnit = 0;
        std::int64_t verticalUnit = 0;
        std::int64_t amount = 0;
        bool smooth = false;
        // Milliseconds after each tick; 0 leaves the pause to the mode.
        std::int64_t delay = 0;
        // What the first tick must land on, for a point found from an element: the hit test at
        // the point answers it right before the tick. None for the pointer's own position.
        std::optional<GlobalPointerHitProof> aim = {};
        // What each later tick must land on (what the first scrolled); none: `aim`.
        std::optional<GlobalPointerHitProof> following = {};
    };
    // Where the foreground wheel goes and what it is aimed at there: the first tick, and the
    // ticks after it (`GlobalPointerHitProof::followingWheel`).
    struct ForegroundWheelTarget {
        platform::Point point;
        std::optional<GlobalPointerHitProof> aim;
        std::optional<GlobalPointerHitProof> following;
    };

    // Every dependency injectable. A null pointer or an empty function takes the default: a
    // click service of its own over the same store, policy, drivers, resolver and executor; the
    // accessibility action driver, the synthetic input driver and the element resolver with
    // their defaults; the identity resolver's window validation and start identity; a new
    // executor on the shared lane coordinator; a finalizer doing nothing; the window-routed
    // driver with its live operations and `standardBackgroundWheelCapability`. Without a
    // snapshot store the service makes its own on-disk `SnapshotManager`, which its own click
    // service shares.
    ScrollService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                  std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy,
                  std::shared_ptr<const ActionInputDriving> actionInputDriver,
                  std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                  std::shared_ptr<const AutomationElementResolving> automationElementResolver,
                  std::optional<WindowRoutedPointerDriver> windowRoutedPointerDriver,
                  BackgroundWheelCapability backgroundWheelCapability,
                  ExactWindowIdentityValidator exactWindowIdentityValidator,
                  ProcessStartIdentityProvider processStartIdentityProvider,
                  std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                  OperationFinalizer operationFinalizer);
    // The store, optionally a click service, and the policy; every other dependency defaults.
    ScrollService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                  std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy);

    // The execution result only; the target identity stays with `scrollWithLanePreparation`.
    UIInputExecutionResult scroll(const ScrollRequest& request) const;
    // The whole operation. `lanePreparation` runs inside the lane once the target is prepared,
    // before anything is dispatched; `laneCompletion` gets the result once the post-dispatch
    // validation held, before the lane is released.
    UIAutomationActionResult<UIInputExecutionResult>
    scrollWithLanePreparation(const ScrollRequest& request, const LanePreparation& lanePreparation,
                              const LaneCompletion& laneCompletion) const;

    // ---- Background targets.
    // The snapshot's detection, still matching the receipt it was planned against.
    ElementDetectionResult
    validatedDetectionResult(const std::string& snapshotID,
                             const DesktopOperationPlan::CaptureReceipt& receipt) const;
    // The window the caller pinned must be the snapshot's own (minimisation and focus ignored).
    static void validateExpectedWindow(const std::optional<UIAutomationTarget::ExactWindow>& expectedWindow,
                                       const DesktopOperationPlan::CaptureReceipt& captureReceipt);
    // A point needs a pixel-backed snapshot and must lie inside its window (half-open).
    static void validateCoordinateAuthority(platform::Point point, const std::string& snapshotID,
                                            const std::optional<ElementDetectionResult>& detectionResult);
    ScrollCoordinateTarget resolveCoordinateTarget(platform::Point at,
                                                   const UIAutomationTarget::ExactWindow& target) const;
    static void validateCoordinateTarget(const ScrollCoordinateTarget& current,
                                         const std::optional<ScrollCoordinateTarget>& prepared,
                                         const UIAutomationTarget::ExactWindow& target);
    struct ActionScrollTarget {
        DetectedElement detected;
        AutomationElement element;
    };
    ActionScrollTarget resolveActionScrollTarget(const ScrollRequest& request,
                                                 const ElementDetectionResult& in) const;
    // The element the text names (see `chooseDetectedElement`).
    static std::optional<DetectedElement> findDetectedElement(const std::string& matching,
                                                              const ElementDetectionResult& in);

    // ---- Background delivery.
    // Whether window-routed wheel events reach this detected element: pixels in the snapshot,
    // positive bounds, no recognised text, a group or a group, web-area or scroll-area role.
    static bool supportsWindowRoutedWheelTarget(const DetectedElement& element,
                                                const std::string& screenshotPath);
    // Whether the process is a visible standard application whose executable links WebKit (or is
    // Safari with its private framework).
    static bool standardBackgroundWheelCapability(std::int32_t pid);

    // ---- Foreground wheel.
    // The pointer's position, or the centre of the element named, the pointer moved there
    // first; neither the move nor a tick goes out where another window lies over the element or
    // the application drew another element in its place. What stops it before the move refuses
    // the scroll, nothing sent.
    ForegroundWheelTarget resolveScrollPoint(const ScrollRequest& request) const;
    // The snapshot's element of that id, found live by its identity as a click of it is
    // (`ClickService::snapshotElementPoint`): its recorded centre, moved with its window, aimed
    // at the live element. Nothing when the snapshot holds no such element; throws the refusal
    // of one no live element agrees with.
    std::optional<ForegroundWheelTarget>
    lookupElementCenter(const std::string& target, const std::optional<std::string>& snapshotId) const;
    // The element the query names: in the snapshot (by its label, value or identifier, then as
    // `lookupElementCenter`), else in the frontmost application's live tree
    // (`searchScrollableElement`), aimed at that element.
    std::optional<ForegroundWheelTarget>
    findElementFrame(const std::string& query, const std::optional<std::string>& snapshotId) const;
    // The element under `in` (itself included) whose role names a scrolling container or text
    // that `matching` names by its title, label or role description (`ClickService::chooseInTree`:
    // each element once, at most 4,000 examined; two that only begin with it are refused).
    static std::optional<ulmark::Element> searchScrollableElement(const ulmark::Element& in,
                                                                  const std::string& matching);
    // The ticks posted. Every tick after the first is preceded by a cancellation check and a
    // yield of the main domain, so no tick count holds the domain or the global lane. With an
    // aim, each tick waits for the hit test: refused before the first, partial after ticks.
    std::int64_t performScroll(const ScrollExecutionContext& context) const;

    // The pointer's settling pause and the pauses between foreground ticks (a cancellable sleep
    // on the continuous clock); tests replace it. The yield before each tick is not this pause.
    std::function<void(std::chrono::nanoseconds)> wheelPause = [](std::chrono::nanoseconds duration) {
        platform::taskSleep(duration);
    };

    const std::shared_ptr<SnapshotManagerProtocol>& snapshotManager() const { return snapshotManager_; }
    const std::shared_ptr<ClickService>& clickService() const { return clickService_; }
    const UIInputPolicy& inputPolicy() const { return inputPolicy_; }

private:
    // One request's working cells, filled by the plan's `prepare` step and read by its routes.
    struct ScrollPlanCells {
        std::optional<std::string> routedBundleIdentifier;
        std::optional<AutomationElement> scrollElement;
        std::optional<DetectedElement> detectedTargetElement;
        std::optional<ScrollCoordinateTarget> preparedCoordinateTarget;
    };

    // The exact window a refusal is attributed to.
    static DesktopActionTargetReceipt windowReceipt(const UIAutomationTarget::ExactWindow& window);

    UIInputExecutionResult::Action executeBackground(const ScrollRequest& request,
                                                     const DesktopOperationPlan::CaptureReceipt& receipt,
                                                     const ScrollPlanCells& cells) const;
    // Where it runs; `gate`, when given, is passed right before each input.
    UIInputExecutionResult::Action executeBackgroundOnLane(const ScrollRequest& request,
                                                           const DesktopOperationPlan::CaptureReceipt& receipt,
                                                           const ScrollPlanCells& cells,
                                                           const ElementDetectionResult& detection,
                                                           InputTargetLane::Gate* gate) const;
    // Routed ticks at `at`; with `aim` (a snapshot's element) each goes only where the window's
    // own hit test answers it (the first tick) or what the first scrolled (each later one).
    UIInputExecutionResult::Action
    windowRoutedWheel(platform::Point at, const ScrollRequest& request,
                      const UIAutomationTarget::ExactWindow& window, const ActionInputError& fallbackError,
                      const std::function<std::optional<std::string>()>& role, InputTargetLane::Gate* gate,
                      const std::optional<GlobalPointerHitProof>& aim = std::nullopt) const;
    // `work(service, gate)` on the read lane of the receipt's process, with a copy of this service,
    // since work left behind by the time-out may outlive the caller; where there is no process,
    // where the caller runs, without a gate.
    template <typename F>
    auto onScrollLane(const DesktopOperationPlan::CaptureReceipt& receipt, F work) const {
        const auto identity = receipt.target.processIdentity();
        const auto pid = receipt.target.processIdentifier();
        if (!pid)
            return work(*this, nullptr);
        return InputTargetLane::run(
            *pid, identity ? std::optional<std::uint64_t>(identity->processStartIdentity) : std::nullopt, "Scroll",
            [self = std::make_shared<const ScrollService>(*this), work = std::move(work)](
                InputTargetLane::Gate& gate) { return work(*self, &gate); });
    }
    void prepareBackground(const ScrollRequest& request, const DesktopOperationPlan::CaptureReceipt& receipt,
                           ScrollPlanCells& cells) const;
    DesktopActionOutcome executeForeground(const ScrollRequest& request) const;
    std::optional<std::string> bundleIdentifier(const std::optional<std::string>& snapshotId) const;

    platform::log::Logger logger_;
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager_;
    std::shared_ptr<ClickService> clickService_;
    UIInputPolicy inputPolicy_;
    std::shared_ptr<const ActionInputDriving> actionInputDriver_;
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver_;
    std::shared_ptr<const AutomationElementResolving> automationElementResolver_;
    WindowRoutedPointerDriver windowRoutedPointerDriver_;
    BackgroundWheelCapability backgroundWheelCapability_;
    ExactWindowIdentityValidator exactWindowIdentityValidator_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor_;
    OperationFinalizer operationFinalizer_;
};

} // namespace tovik::automation

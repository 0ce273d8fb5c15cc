// What proves that the scroll service's input lands where it is aimed. Every wheel tick goes
// through an input gate (platform::cg::InputGate), which runs its proof right before it.
//
// - The pointer move and each wheel tick of a foreground scroll of an element
//   (`resolveScrollPoint`, `performScroll`): a snapshot's element is found live by its identity
//   first, as a click of it is (none: refused, nothing sent); then at its centre the hit test
//   answers that live element or one inside it, of the snapshot's process and window, agreeing
//   with the snapshot's identity, before the move and the first tick, and what the first tick
//   scrolled (the scroll area around it) before each later one; an element a live search found
//   is answered itself. Before any tick the scroll is refused, after some it is partial.
// - The ticks of a foreground scroll without a target: at the pointer's position, the hit test
//   answers the application and window that lay there at the first tick.
// - The accessibility scroll actions of a background scroll (`executeBackground`): the element
//   resolved from the fresh exact-window snapshot by its identity, one of two the snapshot held
//   under one identifier by its place too (none: refused, naming what lies in its place), whose
//   receipt is checked before and after.
// - The routed ticks of a background scroll: posted to the window's process and routed into that
//   window at the point, hit inside it whatever covers it; the route is proven right before every
//   tick, and for a snapshot's element the window's own hit test answers that element before the
//   first tick and what it scrolled before each later one.
//
// What a scroll finds before anything of it is sent refuses it (`SentNothingRefusal`).

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"

#include <exception>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DesktopOperationSnapshotReceiptValidator.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr const char* kScrollBackgroundTargetRequired =
    "background scroll requires a target from a fresh exact-window snapshot";
constexpr const char* kScrollPostDispatchMessage =
    "Scroll was dispatched, but final target identity validation failed";
constexpr const char* kScrollIndeterminateMessage =
    "Scroll completion is indeterminate after target identity drift";
constexpr const char* kScrollObserveHint = "Observe the target before retrying this scroll.";
constexpr const char* kScrollUnsupportedMessage =
    "Background scroll has no supported route for the observed target.";
constexpr const char* kScrollUnsupportedHint =
    "Observe again and select a scrollable control or eligible WebKit content element.";

std::optional<std::string> scrollTrimmedText(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto trimmed = platform::text::trimmingWhitespacesAndNewlines(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// What a scroll that may have moved content reports when its target no longer proves itself.
DesktopActionFailure scrollPostDispatchFailure(const DesktopActionOutcome& outcome,
                                               const std::exception_ptr& cause) {
    const std::string causeDescription = platform::localizedDescriptionOf(cause);
    if (auto failure = DesktopActionFailure::make(outcome, kScrollPostDispatchMessage, kScrollObserveHint,
                                                  causeDescription))
        return *failure;
    const auto& dispatch = outcome.dispatchState();
    const bool dispatched = dispatch.is<DesktopActionOutcome::DispatchState::Dispatched>() ||
                            dispatch.is<DesktopActionOutcome::DispatchState::MayHaveDispatched>();
    return DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, outcome.delivery(),
                                               DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                               dispatched ? dispatch.unitCount() : std::nullopt,
                                               kScrollIndeterminateMessage, kScrollObserveHint,
                                               causeDescription);
}

} // namespace

DesktopActionTargetReceipt ScrollService::windowReceipt(const UIAutomationTarget::ExactWindow& window) {
    return DesktopActionTargetReceipt{window.identity().ownerProcessIdentifier,
                                      window.identity().ownerProcessStartIdentity,
                                      window.identity().windowID};
}

ScrollService::ScrollService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                             std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy,
                             std::shared_ptr<const ActionInputDriving> actionInputDriver,
                             std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                             std::shared_ptr<const AutomationElementResolving> automationElementResolver,
                             std::optional<WindowRoutedPointerDriver> windowRoutedPointerDriver,
                             BackgroundWheelCapability backgroundWheelCapability,
                             ExactWindowIdentityValidator exactWindowIdentityValidator,
                             ProcessStartIdentityProvider processStartIdentityProvider,
                             std::shared_ptr<const DesktopOperationExecutor> desktopOperationExecutor,
                             OperationFinalizer operationFinalizer)
    : logger_("app.tovik.core", "ScrollService"),
      snapshotManager_(snapshotManager ? std::move(snapshotManager) : std::make_shared<SnapshotManager>()),
      clickService_(std::move(clickService)), inputPolicy_(std::move(inputPolicy)),
      actionInputDriver_(std::move(actionInputDriver)),
      syntheticInputDriver_(std::move(syntheticInputDriver)),
      automationElementResolver_(std::move(automationElementResolver)),
      windowRoutedPointerDriver_(windowRoutedPointerDriver.value_or(WindowRoutedPointerDriver())),
      backgroundWheelCapability_(std::move(backgroundWheelCapability)),
      exactWindowIdentityValidator_(std::move(exactWindowIdentityValidator)),
      processStartIdentityProvider_(std::move(processStartIdentityProvider)),
      desktopOperationExecutor_(std::move(desktopOperationExecutor)),
      operationFinalizer_(std::move(operationFinalizer)) {
    if (!actionInputDriver_)
        actionInputDriver_ = std::make_shared<ActionInputDriver>();
    if (!syntheticInputDriver_)
        syntheticInputDriver_ = std::make_shared<SyntheticInputDriver>();
    if (!automationElementResolver_)
        automationElementResolver_ = std::make_shared<AutomationElementResolver>();
    if (!backgroundWheelCapability_)
        backgroundWheelCapability_ = &ScrollService::standardBackgroundWheelCapability;
    if (!exactWindowIdentityValidator_)
        exactWindowIdentityValidator_ =
            static_cast<bool (*)(const WindowMutationIdentity&, const platform::Rect&)>(
                &SystemIdentityResolver::validateWindowMutationIdentity);
    if (!processStartIdentityProvider_)
        processStartIdentityProvider_ = &SystemIdentityResolver::processStartIdentity;
    if (!desktopOperationExecutor_)
        desktopOperationExecutor_ = std::make_shared<DesktopOperationExecutor>();
    if (!operationFinalizer_)
        operationFinalizer_ = [] {};
    if (!clickService_)
        clickService_ =
            std::make_shared<ClickService>(snapshotManager_, inputPolicy_, actionInputDriver_,
                                           syntheticInputDriver_, automationElementResolver_, nullptr,
                                           nullptr, desktopOperationExecutor_, nullptr, nullptr, nullptr);
}

ScrollService::ScrollService(std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
                             std::shared_ptr<ClickService> clickService, UIInputPolicy inputPolicy)
    : ScrollService(std::move(snapshotManager), std::move(clickService), std::move(inputPolicy), nullptr,
                    nullptr, nullptr, std::nullopt, nullptr, nullptr, nullptr, nullptr, nullptr) {}

UIInputExecutionResult ScrollService::scroll(const ScrollRequest& request) const {
    return scrollWithLanePreparation(
               request, [] {}, [](const UIInputExecutionResult&) {})
        .payload;
}

UIAutomationActionResult<UIInputExecutionResult>
ScrollService::scrollWithLanePreparation(const ScrollRequest& request, const LanePreparation& lanePreparation,
                                         const LaneCompletion& laneCompletion) const {
    // What the request and its snapshot are found to be before anything of it is sent refuses it.
    SentNothingRefusal::refusing([&] {
        request.validatePointSelector();
        ScrollRequest::validateAmount(request.amount, request.smooth);
    });
    logger_.debug("Scroll requested - direction: {}, amount: {}, smooth: {}",
                  platform::log::Public{std::string(platform::rawValue(request.direction))},
                  platform::log::Public{request.amount},
                  platform::log::Public{std::string(request.smooth ? "true" : "false")});

    const auto target = scrollTrimmedText(request.target);
    const auto receipt = SentNothingRefusal::refusing([&] {
        if (request.foreground)
            return DesktopOperationPlan::CaptureReceipt(scrollTrimmedText(request.snapshotId), std::nullopt,
                                                        UIAutomationTarget::foreground(), std::nullopt);
        if (!request.snapshotId || (!request.point && !target))
            throw TovikError::snapshotStale(kScrollBackgroundTargetRequired);
        const auto detection = snapshotManager_->getDetectionResult(*request.snapshotId);
        auto captured = DesktopOperationSnapshotReceiptValidator::captureReceipt(
            *request.snapshotId, detection, true, processStartIdentityProvider_, exactWindowIdentityValidator_);
        validateExpectedWindow(request.expectedWindow, captured);
        if (request.point)
            validateCoordinateAuthority(*request.point, *request.snapshotId, detection);
        return captured;
    });

    auto selector = request.point ? DesktopOperationPlan::Selector::coordinates(*request.point)
                    : target      ? DesktopOperationPlan::Selector::elementReference(*target)
                                  : DesktopOperationPlan::Selector::focused();
    selector = DesktopOperationPlan::normalized(selector);

    const bool foreground = receipt.target.is<UIAutomationTarget::Foreground>();
    const auto strategy = foreground ? UIInputStrategy::synthOnly : UIInputStrategy::actionOnly;
    // The plan's steps share these for as long as the plan lives; the executor runs them one
    // after another in the main domain.
    auto cells = std::make_shared<ScrollPlanCells>();

    DesktopOperationPlan plan(
        UIInputVerb::scroll, selector, receipt, strategy,
        [this, &request, &lanePreparation, receipt, cells, foreground] {
            SentNothingRefusal::refusing([&] {
                if (foreground)
                    cells->routedBundleIdentifier = bundleIdentifier(request.snapshotId);
                else
                    prepareBackground(request, receipt, *cells);
                lanePreparation();
            });
        },
        std::function<DesktopOperationPlan::Routing()>([cells, strategy] {
            return DesktopOperationPlan::Routing{strategy, cells->routedBundleIdentifier};
        }),
        DesktopOperationPlan::ActionRoute(
            [this, &request, receipt, cells] { return executeBackground(request, receipt, *cells); }),
        DesktopOperationPlan::SynthesisRoute([this, &request] { return executeForeground(request); }),
        [this, receipt, foreground](const UIInputExecutionResult& result) {
            if (foreground)
                return;
            try {
                (void)validatedDetectionResult(receipt.snapshotID.value_or(""), receipt);
            } catch (...) {
                throw scrollPostDispatchFailure(result.outcome, std::current_exception());
            }
        },
        [&laneCompletion](const UIInputExecutionResult& result) { laneCompletion(result); },
        [this] { operationFinalizer_(); });

    try {
        auto result = desktopOperationExecutor_->executeWithTargetIdentity(plan);
        logger_.debug("Scroll completed via {}",
                      platform::log::Public{std::string(
                          result.payload.path == UIInputExecutionPath::action ? "action" : "synth")});
        return result;
    } catch (const ActionInputError& error) {
        const auto* window = receipt.target.as<UIAutomationTarget::ExactWindow>();
        if (foreground || !error.is<ActionInputError::Unsupported>())
            throw;
        auto refusal = DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
            kScrollUnsupportedMessage, kScrollUnsupportedHint, error.localizedDescription(), std::nullopt);
        throw window ? refusal.attributed(windowReceipt(*window)) : refusal;
    }
}

std::optional<std::string>
ScrollService::bundleIdentifier(const std::optional<std::string>& snapshotId) const {
    if (snapshotId) {
        try {
            const auto detection = snapshotManager_->getDetectionResult(*snapshotId);
            if (detection && detection->metadata.windowContext &&
                detection->metadata.windowContext->applicationBundleId)
                return detection->metadata.windowContext->applicationBundleId;
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            // A snapshot that cannot be read names no application; the frontmost one is asked.
        }
    }
    // The application says it itself: one bounded metadata read, off the calling thread.
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    const auto metadata =
        frontmost ? DetachedApplicationMetadataCoordinator::answered(frontmost->processIdentifier()) : std::nullopt;
    return metadata ? metadata->bundleIdentifier : std::nullopt;
}

} // namespace tovik::automation

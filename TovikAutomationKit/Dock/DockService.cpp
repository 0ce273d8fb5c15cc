// Where the Dock service sends input, and what proves, at the moment each goes out, that it lands
// where it is aimed.
//
// - The press that launches an item (`pressDockItem`): an accessibility press of the item
//   resolved again right before it, the same leaf at the same place of the same Dock generation.
// - The right-click that opens an item's menu (`rightClickDockItemImpl`): posted to the whole
//   system at the item's centre, it goes out only where the hit test there answers the item
//   itself, of the Dock's process; the item is resolved again first, the same leaf and geometry
//   of the same generation.
// - The press of a context-menu entry (`rightClickDockItemImpl`, `clickContextMenuItem`): an
//   accessibility press of the entry found twice in the Dock's own single open menu, the same
//   element and leaf both times, the Dock's generation unchanged.

#include "TovikAutomationKit/Dock/DockService.hpp"

#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using DockServiceOutcome = DesktopActionOutcome;

constexpr std::chrono::nanoseconds dockLaunchSettle{200'000'000};

DockServiceOutcome::Delivery dockForeground(DockServiceOutcome::Delivery::Mechanism mechanism) {
    return {mechanism, DockServiceOutcome::Delivery::Mode::foreground};
}

DockServiceOutcome dockDispatched(DockServiceOutcome::Delivery::Mechanism mechanism, std::int64_t units) {
    return DockServiceOutcome::dispatchedUnverified(
        DockServiceOutcome::Route::local, {mechanism, DockServiceOutcome::Delivery::Mode::foreground},
        DockServiceOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DockServiceOutcome::DispatchUnitCount::make(units));
}

} // namespace

DockService::DockService(std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                         DesktopOperationLaneCoordinator& operationLaneCoordinator,
                         DockVisibilityCommandRunner dockVisibilityCommandRunner,
                         std::vector<std::string> applicationFolders, double toolTimeoutSeconds)
    : feedbackClient_(std::move(feedbackClient)), logger_("app.tovik.core", "DockService"),
      operationLaneCoordinator_(&operationLaneCoordinator),
      applicationFolders_(std::move(applicationFolders)),
      dockVisibilityCommandRunner_(std::move(dockVisibilityCommandRunner)), toolTimeoutSeconds_(toolTimeoutSeconds) {}

std::shared_ptr<DockService> DockService::make(std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                                               DesktopOperationLaneCoordinator& operationLaneCoordinator,
                                               DockVisibilityCommandRunner dockVisibilityCommandRunner,
                                               std::vector<std::string> applicationFolders,
                                               double toolTimeoutSeconds) {
    auto service = std::make_shared<DockService>(std::move(feedbackClient), operationLaneCoordinator,
                                                 std::move(dockVisibilityCommandRunner),
                                                 std::move(applicationFolders), toolTimeoutSeconds);
    (void)platform::Task<void>::unstructured(
        [service] { platform::MainActor::run([&] { service->feedbackClient_->connect(); }); });
    return service;
}

std::shared_ptr<DockService> DockService::make(std::shared_ptr<AutomationFeedbackClient> feedbackClient) {
    return make(std::move(feedbackClient), DesktopOperationLaneCoordinator::shared());
}

DesktopActionFailure DockService::attributedDockFailure(
    const DesktopActionFailure& failure, const ApplicationProcessIdentity& processIdentity,
    const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence) {
    std::vector<DesktopSelectedLeafEvidence> leaves =
        selectedLeafEvidence.value_or(std::vector<DesktopSelectedLeafEvidence>{});
    if (const auto& own = failure.selectedLeafEvidence())
        leaves.insert(leaves.end(), own->begin(), own->end());
    const auto attributed = failure.attributed(DesktopActionTargetReceipt{
        processIdentity.processIdentifier, processIdentity.processStartIdentity, std::nullopt});
    return attributed.selectingLeaves(
        leaves.empty() ? std::nullopt : std::optional<std::vector<DesktopSelectedLeafEvidence>>(leaves));
}

template <typename F> auto DockService::inDockLane(F&& operation) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_->run(DesktopOperationScope::global(), DesktopOperationAccess::write,
                                              std::forward<F>(operation));
    });
}

template <typename F>
auto DockService::onDockLane(std::int32_t pid, std::optional<std::uint64_t> startIdentity, double seconds,
                             F body) const {
    return ElementDetectionTimeoutRunner::runDetached(
        pid, startIdentity, seconds, ApplicationReadLane::kPendingCalls,
        [self = std::make_shared<const DockService>(*this), body = std::move(body)] { return body(*self); });
}

template <typename NoDock, typename F> auto DockService::readOnDockLane(NoDock noDock, F body) const {
    const auto dock = findDockRunningApplication();
    if (!dock)
        noDock();
    const std::int32_t pid = dock->processIdentifier();
    try {
        return onDockLane(pid, SystemIdentityResolver::processStartIdentity(pid), kDockReadTimeoutSeconds,
                          std::move(body));
    } catch (const CaptureError& error) {
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        throw ApplicationReadLane::timedOut("The Dock", kDockReadTimeoutSeconds);
    }
}

void DockService::rethrowUnansweredDockAction(std::int64_t admitted, const std::string& appName,
                                              const std::optional<std::string>& menuItem, bool rightClick,
                                              std::exception_ptr cause) {
    using Mechanism = DockServiceOutcome::Delivery::Mechanism;
    const bool cancelled = platform::errorAs<platform::CancellationError>(cause) != nullptr;
    if (admitted < 1) {
        if (cancelled)
            throw DesktopActionFailure::preDispatchRefusal(
                DockServiceOutcome::Route::local, DockServiceOutcome::RefusalReason::requestCancelled,
                "Dock action was cancelled before event submission.",
                "Submit a new request only if the Dock action is still wanted.", std::nullopt, std::nullopt);
        throw DesktopActionFailure::preDispatchRefusal(
            DockServiceOutcome::Route::local, DockServiceOutcome::RefusalReason::targetUnavailable,
            "Dock action for '" + appName + "' timed out before event submission.",
            "Retry once the Dock answers again.", platform::localizedDescriptionOf(cause), std::nullopt);
    }
    if (!rightClick)
        throw DesktopActionFailure::indeterminate(
            DockServiceOutcome::Route::local, dockForeground(Mechanism::accessibilityAction),
            DockServiceOutcome::IndeterminateEvidence::completionUnknown,
            DockServiceOutcome::DispatchUnitCount::make(1),
            "Dock AXPress for '" + appName + "' returned without reliable dispatch evidence.",
            "Observe the Dock item and application before retrying.", platform::localizedDescriptionOf(cause));
    if (!menuItem)
        throw DesktopActionFailure::indeterminate(
            DockServiceOutcome::Route::local, dockForeground(Mechanism::globalEvents),
            DockServiceOutcome::IndeterminateEvidence::completionUnknown,
            DockServiceOutcome::DispatchUnitCount::make(1),
            "Dock right-click for '" + appName + "' returned without reliable dispatch evidence.",
            "Observe the Dock item and open menu before retrying.", platform::localizedDescriptionOf(cause));
    if (admitted < 2)
        throw DesktopActionFailure::dispatchedUnverified(
            DockServiceOutcome::Route::local, dockForeground(Mechanism::globalEvents),
            DockServiceOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DockServiceOutcome::DispatchUnitCount::make(1),
            "The Dock context-menu right-click was dispatched, but '" + *menuItem + "' selection " +
                "was not submitted.",
            "Inspect or dismiss the open Dock menu before retrying the compound action.",
            platform::descriptionOf(cause));
    throw DesktopActionFailure::indeterminate(
        DockServiceOutcome::Route::local, dockForeground(Mechanism::composite),
        DockServiceOutcome::IndeterminateEvidence::completionUnknown, DockServiceOutcome::DispatchUnitCount::make(2),
        "The Dock context-menu right-click was dispatched, and selecting '" + *menuItem + "' " +
            "may also have been dispatched.",
        "Observe the Dock and menu state before retrying; replaying may repeat either action.",
        platform::descriptionOf(cause));
}

std::vector<DockItem> DockService::listDockItems(bool includeAll) {
    return platform::MainActor::run([&] {
        return readOnDockLane(
            [] { throw TovikError::operationError("Dock application not found or not running."); },
            [includeAll](const DockService& dock) { return dock.listDockItemsImpl(includeAll); });
    });
}

DockItem DockService::findDockItem(const std::string& name) {
    return platform::MainActor::run([&] {
        return readOnDockLane(
            [] { throw TovikError::operationError("Dock application not found or not running."); },
            [name](const DockService& dock) { return dock.findDockItemImpl(name); });
    });
}

bool DockService::isDockAutoHidden() {
    return platform::MainActor::run([&] {
        try {
            return readDockAutoHidden();
        } catch (...) {
            return false;
        }
    });
}

void DockService::launchFromDock(const std::string& appName) {
    (void)launchFromDockActionResult(appName);
}

void DockService::rightClickDockItem(const std::string& appName, const std::optional<std::string>& menuItem) {
    (void)rightClickDockItemActionResult(appName, menuItem);
}

void DockService::hideDock() {
    (void)hideDockActionResult();
}

void DockService::showDock() {
    (void)showDockActionResult();
}

void DockService::addToDock(const std::string& path, bool) {
    inDockLane([&] {
        const std::string checked = validatedDockItemPath(path);
        runProcess(dockDefaultsWriteCommand(checked, "com.apple.dock"), toolTimeoutSeconds_);
        runProcess(dockRestartCommand(), toolTimeoutSeconds_);
    });
}

void DockService::removeFromDock(const std::string& appName) {
    inDockLane([&] {
        const auto dock = findDockRunningApplication();
        if (!dock)
            throw DockError::dockNotFound();
        const auto gate = std::make_shared<DispatchGate>();
        const std::int32_t pid = dock->processIdentifier();
        try {
            (void)onDockLane(pid, SystemIdentityResolver::processStartIdentity(pid), kDockActionTimeoutSeconds,
                             [appName, gate](const DockService& service) {
                                 service.removeFromDockImpl(appName, gate);
                                 return true;
                             });
        } catch (const CaptureError& error) {
            if (!error.is<CaptureError::DetectionTimedOut>())
                throw;
            const TovikError timedOut = ApplicationReadLane::timedOut("The Dock", kDockActionTimeoutSeconds);
            // Before the right-click nothing was sent and the removal may simply be asked again.
            if (gate->close() < 1)
                throw timedOut;
            throw TovikError::operationError("Failed to remove '" + appName +
                                             "' from Dock: " + timedOut.localizedDescription());
        } catch (const platform::CancellationError&) {
            (void)gate->close();
            throw;
        }
    });
}

DockGenerationBoundElement DockService::resolveOnDockLane(const std::string& appName) const {
    const auto dock = findDockRunningApplication();
    if (!dock)
        throw DockError::dockNotFound();
    const std::int32_t pid = dock->processIdentifier();
    try {
        return onDockLane(pid, SystemIdentityResolver::processStartIdentity(pid), kDockReadTimeoutSeconds,
                          [appName](const DockService& service) { return service.resolveDockElement(appName); });
    } catch (const CaptureError& error) {
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        rethrowUnansweredDockAction(
            0, appName, std::nullopt, false,
            std::make_exception_ptr(ApplicationReadLane::timedOut("The Dock", kDockReadTimeoutSeconds)));
    } catch (const platform::CancellationError&) {
        rethrowUnansweredDockAction(0, appName, std::nullopt, false, std::current_exception());
    }
}

template <typename F>
auto DockService::actOnDockLane(const DockGenerationBoundElement& target,
                                const std::shared_ptr<DispatchGate>& gate, const std::string& appName,
                                const std::optional<std::string>& menuItem, bool rightClick, F body) const {
    try {
        return onDockLane(target.identity.processIdentifier, target.identity.processStartIdentity,
                          kDockActionTimeoutSeconds, std::move(body));
    } catch (const CaptureError& error) {
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        rethrowUnansweredDockAction(
            gate->close(), appName, menuItem, rightClick,
            std::make_exception_ptr(ApplicationReadLane::timedOut("The Dock", kDockActionTimeoutSeconds)));
    } catch (const platform::CancellationError&) {
        rethrowUnansweredDockAction(gate->close(), appName, menuItem, rightClick, std::current_exception());
    }
}

UIAutomationActionResult<> DockService::launchFromDockActionResult(const std::string& appName) {
    return inDockLane([&] {
        const DockGenerationBoundElement target = resolveOnDockLane(appName);
        const auto gate = std::make_shared<DispatchGate>();
        const auto evidence = withDockFailureAttribution(target.identity, std::vector{target.evidence}, [&] {
            return actOnDockLane(target, gate, appName, std::nullopt, false,
                                 [target, appName, gate](const DockService& dock) {
                                     return dock.pressDockItem(target, appName, gate);
                                 });
        });
        // The press was made; a cancelled settle does not undo it.
        try {
            platform::taskSleep(dockLaunchSettle);
        } catch (const platform::CancellationError&) {
        }
        return UIAutomationActionResult<>(
            std::monostate{}, dockDispatched(DockServiceOutcome::Delivery::Mechanism::accessibilityAction, 1),
            DesktopTargetIdentity(target.identity), std::vector{evidence});
    });
}

UIAutomationActionResult<>
DockService::rightClickDockItemActionResult(const std::string& appName,
                                            const std::optional<std::string>& menuItem) {
    return inDockLane([&] {
        const DockGenerationBoundElement target = resolveOnDockLane(appName);
        const auto gate = std::make_shared<DispatchGate>();
        auto evidence = withDockFailureAttribution(target.identity, std::vector{target.evidence}, [&] {
            return actOnDockLane(target, gate, appName, menuItem, true,
                                 [target, appName, menuItem, gate](const DockService& dock) {
                                     return dock.rightClickDockItemImpl(target, appName, menuItem, gate);
                                 });
        });
        const auto outcome = menuItem
                                 ? dockDispatched(DockServiceOutcome::Delivery::Mechanism::composite, 2)
                                 : dockDispatched(DockServiceOutcome::Delivery::Mechanism::globalEvents, 1);
        return UIAutomationActionResult<>(std::monostate{}, outcome, DesktopTargetIdentity(target.identity),
                                          std::move(evidence));
    });
}

DesktopActionResult<> DockService::hideDockActionResult() {
    return inDockLane([&] { return setDockVisibilityActionResult(true); });
}

DesktopActionResult<> DockService::showDockActionResult() {
    return inDockLane([&] { return setDockVisibilityActionResult(false); });
}

} // namespace tovik::automation

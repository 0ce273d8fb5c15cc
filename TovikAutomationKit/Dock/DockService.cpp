#include "TovikAutomationKit/Dock/DockService.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"

namespace tovik::automation {
namespace {

using DockServiceOutcome = DesktopActionOutcome;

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

std::vector<DockItem> DockService::listDockItems(bool includeAll) {
    return platform::MainActor::run([&] { return listDockItemsImpl(includeAll); });
}

DockItem DockService::findDockItem(const std::string& name) {
    return platform::MainActor::run([&] { return findDockItemImpl(name); });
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
    inDockLane([&] { removeFromDockImpl(appName); });
}

UIAutomationActionResult<> DockService::launchFromDockActionResult(const std::string& appName) {
    return inDockLane([&] {
        const DockGenerationBoundElement target = resolveDockElement(appName);
        const auto evidence = withDockFailureAttribution(target.identity, std::vector{target.evidence},
                                                         [&] { return launchFromDockImpl(target, appName); });
        return UIAutomationActionResult<>(
            std::monostate{}, dockDispatched(DockServiceOutcome::Delivery::Mechanism::accessibilityAction, 1),
            DesktopTargetIdentity(target.identity), std::vector{evidence});
    });
}

UIAutomationActionResult<>
DockService::rightClickDockItemActionResult(const std::string& appName,
                                            const std::optional<std::string>& menuItem) {
    return inDockLane([&] {
        const DockGenerationBoundElement target = resolveDockElement(appName);
        auto evidence = withDockFailureAttribution(target.identity, std::vector{target.evidence}, [&] {
            return rightClickDockItemImpl(target, appName, menuItem);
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

#pragma once

#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProviding.hpp"

namespace tovik::automation {
class ExactWindowHeldPointerLifecycle;
} // namespace tovik::automation

namespace tovik::bridge {

// The whole graph of automation services the host library's process uses, built once and lent
// to every host the embedded runtime starts. The services share one snapshot store, one logging
// service and one application service, and take their desktop lanes through one coordinator.
// Built and used in the main domain.
class TovikEmbeddedBridgeServices final : public TovikBridgeServiceProviding {
public:
    // The process-wide lane coordinator, which is never destroyed, held by a pointer that owns
    // nothing.
    static std::shared_ptr<automation::DesktopOperationLaneCoordinator> sharedOperationLaneCoordinator();

    // Never fails. Every service that takes desktop lanes takes them through
    // `operationLaneCoordinator`, which the graph keeps alive.
    TovikEmbeddedBridgeServices(
        std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
        automation::InMemorySnapshotManager::Options snapshotOptions, automation::UIInputPolicy inputPolicy,
        std::shared_ptr<automation::AutomationFeedbackClient> feedbackClient,
        std::shared_ptr<automation::DesktopOperationLaneCoordinator> operationLaneCoordinator =
            sharedOperationLaneCoordinator());
    // Ends every pointer hold first and waits until each has released its button: a hold runs
    // in the graph's lanes, which go with the graph.
    ~TovikEmbeddedBridgeServices() override;
    TovikEmbeddedBridgeServices(const TovikEmbeddedBridgeServices&) = delete;
    TovikEmbeddedBridgeServices& operator=(const TovikEmbeddedBridgeServices&) = delete;

    // Asks every pointer hold of the automation service to end, as its owner's disconnect would,
    // before it returns; the task ends once each has released its button (or failed closed), and
    // none is returned when no hold was running. For the host's stop: a hold outlives the request
    // that began it, and its owners go with the host. Throws when nothing can wait for the holds,
    // which are asked all the same.
    std::optional<platform::Task<void>> askEveryHoldToEnd() const;

    // The input policy the host library passes for its embedded host: element actions first,
    // value changes and element actions through the element only.
    static const automation::UIInputPolicy& backgroundFirstInputPolicy();

    std::shared_ptr<automation::PermissionsService> permissions() const override { return permissions_; }
    std::shared_ptr<automation::ScreenCaptureServiceProtocol> screenCapture() const override {
        return screenCapture_;
    }
    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override {
        return automation_;
    }
    std::shared_ptr<automation::WindowManagementServiceProtocol> windows() const override { return windows_; }
    std::shared_ptr<automation::ApplicationServiceProtocol> applications() const override {
        return applications_;
    }
    std::shared_ptr<automation::MenuServiceProtocol> menu() const override { return menu_; }
    std::shared_ptr<automation::DockServiceProtocol> dock() const override { return dock_; }
    std::shared_ptr<automation::DialogServiceProtocol> dialogs() const override { return dialogs_; }
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const override { return snapshots_; }
    std::shared_ptr<automation::DesktopObservationServiceProtocol> desktopObservation() const override {
        return desktopObservation_;
    }
    // On the general pasteboard with a 10 MiB write limit; none when the process has no
    // pasteboard server.
    std::shared_ptr<automation::ClipboardService> clipboard() const override { return clipboard_; }
    const std::shared_ptr<automation::DesktopMutationWatermarkStore>& desktopMutationWatermarkStore() const {
        return desktopMutationWatermarkStore_;
    }
    const automation::UIInputPolicy& inputPolicy() const { return inputPolicy_; }
    const std::shared_ptr<automation::DesktopOperationLaneCoordinator>& operationLaneCoordinator() const {
        return operationLaneCoordinator_;
    }

    // This process coordinates its ScreenCaptureKit use through the owner lease, so the server
    // registers its capability marker and prepares ownership before it serves. Its capture
    // service captures through the window list alone when asked to.
    bool supportsScreenCaptureKitProcessOwnership() const override { return true; }
    bool supportsClassicCaptureWithoutScreenCaptureKit() const override { return true; }
    // True exactly when the operation's descriptor gives its lane to the service.
    bool ownsDesktopOperationLane(TovikBridgeOperation operation) const override;

private:
    // First, so that it outlives every service that lends it.
    std::shared_ptr<automation::DesktopOperationLaneCoordinator> operationLaneCoordinator_;
    std::shared_ptr<automation::PermissionsService> permissions_;
    std::shared_ptr<automation::ScreenCaptureServiceProtocol> screenCapture_;
    std::shared_ptr<automation::UIAutomationServiceProtocol> automation_;
    // The automation service's own.
    std::shared_ptr<automation::ExactWindowHeldPointerLifecycle> heldPointers_;
    std::shared_ptr<automation::WindowManagementServiceProtocol> windows_;
    std::shared_ptr<automation::ApplicationServiceProtocol> applications_;
    std::shared_ptr<automation::MenuServiceProtocol> menu_;
    std::shared_ptr<automation::DockServiceProtocol> dock_;
    std::shared_ptr<automation::DialogServiceProtocol> dialogs_;
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots_;
    std::shared_ptr<automation::DesktopObservationServiceProtocol> desktopObservation_;
    std::shared_ptr<automation::ClipboardService> clipboard_;
    std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore_;
    automation::UIInputPolicy inputPolicy_;
};

} // namespace tovik::bridge

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceProtocol.hpp"
#include "TovikAutomationKit/DialogLocation/DialogServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceProtocol.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecuteRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecutionResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionBootstrapProviding.hpp"

namespace tovik::bridge {

// Everything the bridge server reaches the desktop through. The server never builds services; a
// provider without browser support supplies only its services and still answers every browser
// operation with a precise refusal. Used in the main domain.
class TovikBridgeServiceProviding {
public:
    virtual ~TovikBridgeServiceProviding() = default;

    virtual std::shared_ptr<automation::PermissionsService> permissions() const = 0;
    virtual std::shared_ptr<automation::ScreenCaptureServiceProtocol> screenCapture() const = 0;
    virtual std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const = 0;
    virtual std::shared_ptr<automation::WindowManagementServiceProtocol> windows() const = 0;
    virtual std::shared_ptr<automation::ApplicationServiceProtocol> applications() const = 0;
    virtual std::shared_ptr<automation::MenuServiceProtocol> menu() const = 0;
    virtual std::shared_ptr<automation::DockServiceProtocol> dock() const = 0;
    virtual std::shared_ptr<automation::DialogServiceProtocol> dialogs() const = 0;
    virtual std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const = 0;
    virtual std::shared_ptr<automation::DesktopObservationServiceProtocol> desktopObservation() const = 0;
    // The service on the general pasteboard that the server's clipboard requests and literal
    // inserts go through; none where the host has no clipboard.
    virtual std::shared_ptr<automation::ClipboardService> clipboard() const { return nullptr; }
    // True exactly when the screen capture service can be told which capture engine to use.
    virtual bool supportsDesktopObservationCaptureEngine() const;
    virtual bool supportsScreenCaptureKitProcessOwnership() const { return false; }
    virtual bool supportsClassicCaptureWithoutScreenCaptureKit() const { return false; }
    virtual std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> browserSessionBootstrapProvider() const {
        return nullptr;
    }
    // Whether the service takes the operation's desktop lane itself.
    virtual bool ownsDesktopOperationLane(TovikBridgeOperation) const { return false; }

    virtual TovikBridgeBrowserStatus browserStatus(const std::optional<std::string>& channel);
    virtual TovikBridgeBrowserStatus browserConnect(const std::optional<std::string>& channel);
    // Without an endpoint, the plain connect; an exact endpoint is refused. The endpoint is the
    // text the request carried, unvalidated.
    virtual TovikBridgeBrowserStatus browserConnect(const std::optional<std::string>& channel,
                                                    const std::optional<std::string>& browserURL);
    virtual void browserDisconnect();
    virtual TovikBridgeBrowserToolResponse browserExecute(const TovikBridgeBrowserExecuteRequest& request);
    // Refused before dispatch: a provider that cannot bind execution to the receipt runs nothing.
    virtual TovikBridgeBrowserExecutionResult browserExecute(
        const TovikBridgeBrowserExecuteRequest& request,
        const TovikBridgeBrowserConnectionReceipt& expectedConnectionReceipt);
};

} // namespace tovik::bridge

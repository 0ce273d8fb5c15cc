#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Log/Logger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogServiceProtocol.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogFocusManaging.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

struct DialogDiscoveryReaders;

namespace testing {
struct DialogServiceInternals;
}

// The dialog service: finds the dialogs applications and system agents show, reads them and acts
// on them. It answers the dialog protocol through its collaborators: the locator
// (`DialogLocator`), which finds and reads dialogs, the file-dialog driver (`FileDialogDriver`),
// which drives open and save panels and has their saves proven, and the prepared actions
// (`PreparedDialogActions`), which make the exact dialog actions and input. Bound to the main
// domain; every field is fixed at construction.
class DialogService : public DialogServiceProtocol {
public:
    using DialogServiceProtocol::clickButton;
    using DialogServiceProtocol::dismissDialog;
    using DialogServiceProtocol::enterText;
    using DialogServiceProtocol::findActiveDialog;
    using DialogServiceProtocol::handleFileDialog;
    using DialogServiceProtocol::listDialogElements;

    // Without an application service, one of its own with fresh permissions and a feedback
    // client that does nothing (never `feedbackClient`). Connects the feedback client unless
    // this runs inside the host application.
    DialogService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                  std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                  std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                  DesktopOperationLaneCoordinator& operationLaneCoordinator,
                  std::shared_ptr<DialogPreparedActionStore> preparedActionStore,
                  DialogDiscoveryReaders discoveryReaders, std::shared_ptr<DialogFocusManaging> focusService);
    // The host's form: a live input driver, the shared lanes, a 64-entry store living 5 s, the
    // default readers and a focus service of its own.
    DialogService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                  std::shared_ptr<AutomationFeedbackClient> feedbackClient);
    ~DialogService() override;

    DialogService(const DialogService&) = delete;
    DialogService& operator=(const DialogService&) = delete;

    // Constants of the service: it also finds system alerts, takes an exact "PID:" hint, and
    // writes exact dialog input without activating the application.
    bool supportsSystemAlertDiscovery() const override {
        return true;
    }
    bool supportsExactProcessIdentifierAppHint() const override {
        return true;
    }
    bool supportsBackgroundExactDialogInput() const override {
        return true;
    }

    DialogInfo findActiveDialog(const OptionalText& windowTitle, const OptionalText& appName) override;
    DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                   const OptionalText& appName) override;
    DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                   const OptionalText& appName, bool allowGlobalFallback) override;
    DialogActionResult enterText(const std::string& text, const OptionalText& fieldIdentifier,
                                 bool clearExisting, const OptionalText& windowTitle,
                                 const OptionalText& appName) override;
    DialogActionResult handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                        const OptionalText& actionButton, bool ensureExpanded,
                                        const OptionalText& appName) override;
    DialogActionResult dismissDialog(bool force, const OptionalText& windowTitle,
                                     const OptionalText& appName) override;
    DialogElements listDialogElements(const OptionalText& windowTitle, const OptionalText& appName) override;

    const std::shared_ptr<ApplicationServiceProtocol>& applicationService() const {
        return applicationService_;
    }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const {
        return operationLaneCoordinator_;
    }

    // Exact dialog actions and input, each one dialog operation, made by its prepared actions.
    using DialogServiceProtocol::forceDismissDialog;

    PreparedDialogActionReceipt prepareDialogAction(const DialogActionPreparationRequest& request) override;
    DialogActionResult performPreparedDialogAction(const PreparedDialogActionReceipt& receipt) override;
    DialogElements listDialogElements(const DialogTargetSelector& target) override;
    DialogActionResult forceDismissDialog(const DialogForcedDismissExecutionRequest& request) override;
    DialogActionResult enterText(const DialogLegacyInputExecutionRequest& request) override;
    DialogActionResult enterTextForegroundCompatible(const DialogInputExecutionRequest& request) override;
    DialogActionResult enterText(const DialogInputExecutionRequest& request) override;

private:
    friend struct testing::DialogServiceInternals;

    // The find body for a caller that already holds the lane.
    DialogInfo findActiveDialogWithOwnedLane(const OptionalText& windowTitle, const OptionalText& appName);
    DialogActionResult clickButton(const ulmark::Element& in, const std::string& buttonText,
                                   bool allowFallbackToDefaultAction, bool allowGlobalFallback);

    platform::log::Logger logger_;
    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver_;
    std::shared_ptr<DialogFocusManaging> focusService_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    DesktopOperationLaneCoordinator& operationLaneCoordinator_;
    std::shared_ptr<DialogPreparedActionStore> preparedActionStore_;
    std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders_;
    std::shared_ptr<DialogLocator> locator_;
    std::shared_ptr<FileDialogDriver> fileDialogs_;
    std::shared_ptr<PreparedDialogActions> preparedActions_;
};

} // namespace tovik::automation

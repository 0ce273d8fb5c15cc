#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogTargetSelector.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/PreparedDialogActions.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogAXReadRunner.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoveryInventory.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogLocator.hpp"
#include "TovikAutomationKit/DialogDiscovery/FileDialogDriver.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogServiceProtocol.hpp"
#include "TovikAutomationKit/DialogDiscovery/FileDialogDestination.hpp"
#include "TovikAutomationKit/DialogDiscovery/SavedFileVerificationRequest.hpp"
#include "TovikAutomationKit/SharedVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/UIAutomationContract/UIAutomationTarget.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogFocusManaging.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

struct DialogDiscoveryReaders;
class ClipboardPasteInput;
class DialogError;

// The dialog service: finds the dialogs applications and system agents show, reads them and acts
// on them, through the dialog locator (`DialogLocator`), which finds them and reads them. Bound
// to the main domain; every field is fixed at construction. Held by a shared pointer, which a
// read left behind on its lane keeps.
class DialogService : public DialogServiceProtocol, public std::enable_shared_from_this<DialogService> {
    using DialogPresence = DialogLocator::DialogPresence;
    using DialogElementResolution = DialogLocator::DialogElementResolution;
    using TargetedDialogCandidate = DialogLocator::TargetedDialogCandidate;
    using PreparedActionCandidate = DialogLocator::PreparedActionCandidate;
    using DialogCandidateMembership = DialogLocator::DialogCandidateMembership;
    using ChildReading = DialogLocator::ChildReading;
    using DismissalReading = DialogLocator::DismissalReading;
    using FreshDialogElements = DialogLocator::FreshDialogElements;
    using DiscoveryScan = DialogLocator::DiscoveryScan;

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


    // Runs `reads` with this service: on the read lane of process `pid` when called on the main
    // actor (`DialogAXReadRunner::offMainActor`), else right here. A body holds only values; the
    // service reaches it as its argument and stays alive while a body left behind still runs.
    template <typename F>
    std::invoke_result_t<F&, const DialogService&> onReadLane(std::int32_t pid, F reads) const {
        return DialogAXReadRunner::offMainActorKeeping(pid, *this, std::move(reads));
    }
    // The same on the lane of the process `of` belongs to.
    template <typename F>
    std::invoke_result_t<F&, const DialogService&> onReadLane(const ulmark::Element& of, F reads) const {
        return onReadLane(of.underlyingElement.pid(), std::move(reads));
    }

    // The find body for a caller that already holds the lane.
    DialogInfo findActiveDialogWithOwnedLane(const OptionalText& windowTitle, const OptionalText& appName);





    DialogActionResult clickButton(const ulmark::Element& in, const std::string& buttonText,
                                   bool allowFallbackToDefaultAction, bool allowGlobalFallback);

    const platform::log::Logger& logger() const {
        return logger_;
    }
    // The locator it finds and reads dialogs through.
    DialogLocator& locator() const {
        return *locator_;
    }
    // The driver of its open and save panels.
    FileDialogDriver& fileDialogs() const {
        return *fileDialogs_;
    }
    // Its exact dialog actions and input.
    PreparedDialogActions& preparedActions() const {
        return *preparedActions_;
    }
    const std::shared_ptr<ApplicationServiceProtocol>& applicationService() const {
        return applicationService_;
    }
    const std::shared_ptr<SyntheticInputDriving>& syntheticInputDriver() const {
        return syntheticInputDriver_;
    }
    const std::shared_ptr<DialogFocusManaging>& focusService() const {
        return focusService_;
    }
    WindowIdentityService& windowIdentityService() const {
        return *windowIdentityService_;
    }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const {
        return feedbackClient_;
    }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const {
        return operationLaneCoordinator_;
    }
    DialogPreparedActionStore& preparedActionStore() const {
        return *preparedActionStore_;
    }
    const DialogDiscoveryReaders& discoveryReaders() const {
        return *discoveryReaders_;
    }


    // Exact dialog actions and input, each one dialog operation, made by its prepared actions
    // (`PreparedDialogActions`).
    using DialogServiceProtocol::forceDismissDialog;

    PreparedDialogActionReceipt prepareDialogAction(const DialogActionPreparationRequest& request) override;
    DialogActionResult performPreparedDialogAction(const PreparedDialogActionReceipt& receipt) override;
    DialogElements listDialogElements(const DialogTargetSelector& target) override;
    DialogActionResult forceDismissDialog(const DialogForcedDismissExecutionRequest& request) override;
    DialogActionResult enterText(const DialogLegacyInputExecutionRequest& request) override;
    DialogActionResult enterTextForegroundCompatible(const DialogInputExecutionRequest& request) override;
    DialogActionResult enterText(const DialogInputExecutionRequest& request) override;


private:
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

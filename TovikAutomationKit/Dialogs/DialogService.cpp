/*
 * Assembles the dialog service from its parts and passes prepared actions, targeted listing,
 * forced dismissal and text entry to the object that performs them. One locator is built first and
 * shared by the file dialog driver, its save verifier and the prepared actions, so all of them
 * find dialogs through the same application service and discovery readers. The forwarding methods
 * add no checks, lanes or logging of their own, so results and exceptions reach the caller as they
 * come.
 */
#include "TovikAutomationKit/Dialogs/DialogService.hpp"

#include <limits>
#include <unordered_set>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"

namespace tovik::automation {

// Every part can be supplied from outside. The application service may be null, but the feedback
// client must not be, because the body dereferences it. The coordinator is taken by reference and
// stays the caller's.
DialogService::DialogService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                             std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                             std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                             DesktopOperationLaneCoordinator& operationLaneCoordinator,
                             std::shared_ptr<DialogPreparedActionStore> preparedActionStore,
                             DialogDiscoveryReaders discoveryReaders,
                             std::shared_ptr<DialogFocusManaging> focusService)
    : logger_("app.tovik.core", "DialogService"), syntheticInputDriver_(std::move(syntheticInputDriver)),
      focusService_(std::move(focusService)),
      windowIdentityService_(std::make_shared<WindowIdentityService>()),
      feedbackClient_(std::move(feedbackClient)), operationLaneCoordinator_(operationLaneCoordinator),
      preparedActionStore_(std::move(preparedActionStore)),
      discoveryReaders_(std::make_shared<const DialogDiscoveryReaders>(std::move(discoveryReaders))) {
    // Must be settled before the locator and the other parts are built, as they receive this
    // member. The service made for a null argument has a feedback client that does nothing, not
    // the one passed to this constructor.
    applicationService_ =
        applicationService
            ? std::move(applicationService)
            : std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                   std::make_shared<NoopAutomationFeedbackClient>());
    // Has to exist before the next two objects, which both keep it.
    locator_ = std::make_shared<DialogLocator>(applicationService_, focusService_, windowIdentityService_,
                                               operationLaneCoordinator_, discoveryReaders_);
    // The verifier gets the same locator and readers as the driver, so a save is checked through
    // the same view of the desktop that carried it out.
    fileDialogs_ = std::make_shared<FileDialogDriver>(
        locator_,
        std::make_shared<SaveVerifier>(locator_, applicationService_, windowIdentityService_,
                                       discoveryReaders_),
        applicationService_, windowIdentityService_, discoveryReaders_);
    preparedActions_ = std::make_shared<PreparedDialogActions>(locator_, focusService_, preparedActionStore_,
                                                               discoveryReaders_);
    logger_.debug("DialogService initialized");
    // Comes last, when all parts are in place. It uses the member because the parameter of nearly
    // the same name was moved from in the initializer list and is now null.
    connectFeedbackUnlessInsideHostApplication(*feedbackClient_, logger_);
}

// Supplies the usual parts and delegates. The service and its focus manager are both given the
// shared coordinator, so focus changes and dialog operations queue on the same lanes; giving one
// of them another coordinator would let them overlap.
DialogService::DialogService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                             std::shared_ptr<AutomationFeedbackClient> feedbackClient)
    : DialogService(
          std::move(applicationService), std::move(feedbackClient), std::make_shared<SyntheticInputDriver>(),
          DesktopOperationLaneCoordinator::shared(), std::make_shared<DialogPreparedActionStore>(64, 5.0),
          DialogDiscoveryReaders(),
          std::make_shared<FocusManagementService>(nullptr, DesktopOperationLaneCoordinator::shared())) {}

DialogService::~DialogService() = default;

// First half of a pair: the receipt returned here is what performPreparedDialogAction takes. Both
// go to the same object, which was given the action store, so a receipt belongs with the service
// that issued it.
PreparedDialogActionReceipt
DialogService::prepareDialogAction(const DialogActionPreparationRequest& request) {
    return preparedActions_->prepareDialogAction(request);
}

DialogActionResult DialogService::performPreparedDialogAction(const PreparedDialogActionReceipt& receipt) {
    return preparedActions_->performPreparedDialogAction(receipt);
}

// Takes an explicit target and goes straight to the prepared actions. The overload with title and
// application names resolves the dialog itself and may answer with a scan.
DialogElements DialogService::listDialogElements(const DialogTargetSelector& target) {
    return preparedActions_->listDialogElements(target);
}

// Reaches the same object as dismissDialog with force set, but with a full request in place of a
// title and an application name.
DialogActionResult DialogService::forceDismissDialog(const DialogForcedDismissExecutionRequest& request) {
    return preparedActions_->forceDismissDialog(request);
}

DialogActionResult DialogService::enterText(const std::string& text, const OptionalText& fieldIdentifier,
                                            bool clearExisting, const OptionalText& windowTitle,
                                            const OptionalText& appName) {
    return preparedActions_->enterText(text, fieldIdentifier, clearExisting, windowTitle, appName);
}

DialogActionResult DialogService::enterText(const DialogLegacyInputExecutionRequest& request) {
    return preparedActions_->enterText(request);
}

// Takes the same request type as one enterText overload, so only the method name separates the
// two; calling the wrong one still compiles.
DialogActionResult DialogService::enterTextForegroundCompatible(const DialogInputExecutionRequest& request) {
    return preparedActions_->enterTextForegroundCompatible(request);
}

DialogActionResult DialogService::enterText(const DialogInputExecutionRequest& request) {
    return preparedActions_->enterText(request);
}

} // namespace tovik::automation

/*
 * Builds one set of automation services that share a snapshot store, an application service and a
 * lane coordinator, and ends their pointer holds before any of them is destroyed. The constructor
 * does nearly all the work, and its statement order is the dependency order: permissions and
 * applications come first, then snapshots, capture and automation, and the observation pipeline
 * once everything it combines exists. The held-pointer lifecycle is taken from the automation
 * service and kept beside it, so that both a host's stop and the destructor can reach running
 * holds. The platform backends have to be installed before a graph is built, because the
 * constructor reads them.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"

#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycle.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRService.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SystemExactWindowMetadataProvider.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/LoggingService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SearchPolicy.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {

using namespace automation;

namespace {

constexpr double menuCacheTTL = 2.0;

} // namespace

std::shared_ptr<DesktopOperationLaneCoordinator>
TovikEmbeddedBridgeServices::sharedOperationLaneCoordinator() {
    // Aliasing constructor with an empty owner: `get()` returns the coordinator's address, but
    // there is no control block, so `use_count()` is 0 and dropping the last copy deletes nothing.
    // An ordinary `shared_ptr` made from that address would delete the process-wide object.
    return std::shared_ptr<DesktopOperationLaneCoordinator>(std::shared_ptr<void>(),
                                                            &DesktopOperationLaneCoordinator::shared());
}

// Each service is made once and handed to the ones made after it. The observation pipeline is
// the one holder of a screen service, a text recogniser and the exact-window metadata reader, so
// it gets its own. Each service is given the graph's coordinator in the form it would otherwise
// fill with the process-wide one.
TovikEmbeddedBridgeServices::TovikEmbeddedBridgeServices(
    std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
    InMemorySnapshotManager::Options snapshotOptions, UIInputPolicy inputPolicy,
    std::shared_ptr<AutomationFeedbackClient> feedbackClient,
    std::shared_ptr<DesktopOperationLaneCoordinator> operationLaneCoordinator)
    : operationLaneCoordinator_(std::move(operationLaneCoordinator)),
      desktopMutationWatermarkStore_(std::move(desktopMutationWatermarkStore)),
      inputPolicy_(std::move(inputPolicy)) {
    // Tests the member, because the parameter was emptied by the move in the initializer list. The
    // shared coordinator passes although its pointer owns nothing, since the comparison looks at
    // the stored address and not at the use count.
    PLATFORM_PRECONDITION(operationLaneCoordinator_ != nullptr, "the service graph needs a lane coordinator");
    // The services below receive a plain reference or address, which keeps nothing alive. The
    // graph's own member does that, so a service must not be used after the graph has gone.
    DesktopOperationLaneCoordinator& lanes = *operationLaneCoordinator_;
    const auto logging = std::make_shared<LoggingService>("app.tovik.core");
    permissions_ = std::make_shared<PermissionsService>();
    ApplicationService::Configuration applicationConfiguration;
    applicationConfiguration.operationLaneCoordinator = &lanes;
    auto applications =
        std::make_shared<ApplicationService>(permissions_, feedbackClient, applicationConfiguration);
    // Uses the member with the trailing underscore: the parameter of nearly the same name has
    // already been moved from and would pass a null store.
    snapshots_ =
        std::make_shared<InMemorySnapshotManager>(std::move(snapshotOptions), desktopMutationWatermarkStore_);
    screenCapture_ = std::make_shared<ScreenCaptureService>(logging, feedbackClient);
    // Held by its concrete type at first, because the held-pointer lifecycle and the pasted-field
    // check are fetched from it before it is stored behind the protocol pointer. The null
    // arguments are positional, so a parameter added to or removed from that constructor shifts
    // what follows, with the lanes last.
    auto automation = std::make_shared<UIAutomationService>(
        snapshots_, logging, SearchPolicy::balanced, inputPolicy_, nullptr, nullptr, nullptr, nullptr,
        nullptr, feedbackClient, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lanes);
    heldPointers_ = automation->heldPointerLifecycle();
    // A paste an earlier host left standing is judged by this host's reading of its field.
    ClipboardPasteTransactionGate::setPastedFieldCheck(automation->pastedFieldCheck());
    // The local is null after this move; anything that still needs the concrete type has to come
    // before it.
    automation_ = std::move(automation);
    windows_ = std::make_shared<WindowManagementService>(applications, feedbackClient, lanes);
    menu_ = std::make_shared<MenuService>(applications, SearchPolicy::balanced,
                                          platform::log::Logger("app.tovik.core", "MenuService"),
                                          feedbackClient, true, menuCacheTTL, lanes);
    dock_ = DockService::make(feedbackClient, lanes);
    dialogs_ = std::make_shared<DialogService>(
        applications, feedbackClient, std::make_shared<SyntheticInputDriver>(), lanes,
        std::make_shared<DialogPreparedActionStore>(64, 5.0), DialogDiscoveryReaders(),
        std::make_shared<FocusManagementService>(nullptr, lanes));
    // Copies members that earlier statements filled. Moved further up, it would still compile but
    // receive null pointers for whichever of capture, automation, menu or snapshots had not been
    // made yet.
    desktopObservation_ = std::make_shared<DesktopObservationService>(
        screenCapture_, automation_, applications, menu_, std::make_shared<ScreenService>(), snapshots_,
        std::make_shared<OCRService>(), std::make_shared<SystemExactWindowMetadataProvider>(), lanes);
    // Moved only now, because the window, menu, dialog and observation services above each copy
    // this pointer from the local.
    applications_ = std::move(applications);
    // Decided once, at construction: without a pasteboard backend `clipboard_` stays null for the
    // life of the graph, so callers of `clipboard()` must test it. The limit is 10 × 1024 × 1024 =
    // 10485760 bytes.
    if (platform::installedBackends()->pasteboards != nullptr)
        clipboard_ = std::make_shared<ClipboardService>(platform::pasteboard::server()->general(), 10485760);
}

TovikEmbeddedBridgeServices::~TovikEmbeddedBridgeServices() {
    try {
        // Runs in the destructor's body, before any member is destroyed, so the lanes and the
        // automation service still exist while the holds release their buttons. An exception
        // leaving a destructor would terminate the process, hence the catch-all.
        heldPointers_->endEveryHold();
    } catch (...) {
        // No memory to wait with: every hold was asked to end all the same.
        try {
            // Formatting or logging can throw as well, so it has its own catch-all; a failure here
            // costs only the message.
            platform::log::Logger("app.tovik.bridge", "services")
                .error("Held pointers of a service graph being destroyed could not be waited for: {}",
                       platform::localizedDescriptionOf(std::current_exception()));
        } catch (...) {
        }
    }
}

// Returns without waiting, unlike the destructor; the caller has to await the task to know that
// the buttons are up.
std::optional<platform::Task<void>> TovikEmbeddedBridgeServices::askEveryHoldToEnd() const {
    return heldPointers_->askEveryHoldToEnd();
}

// The first argument is the general strategy, the three empty optionals set none of their own, and
// the two `actionOnly` slots are the value changes and element actions. The graph's constructor
// takes its policy by value, so passing this reference copies it.
const UIInputPolicy& TovikEmbeddedBridgeServices::backgroundFirstInputPolicy() {
    // Never destroyed: hosts may read it from any thread until the process ends.
    static const auto* policy =
        new UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, UIInputStrategy::actionOnly, UIInputStrategy::actionOnly, {});
    return *policy;
}

// Answered from the operation's descriptor and not from the graph's state, so every instance gives
// the same answer; any ownership other than `service` yields false.
bool TovikEmbeddedBridgeServices::ownsDesktopOperationLane(TovikBridgeOperation operation) const {
    return TovikBridgeOperationResultSemantics::operationDescriptor(operation).lane.nativeOwnership ==
           TovikBridgeOperationResultSemantics::NativeLaneOwnership::service;
}

} // namespace tovik::bridge

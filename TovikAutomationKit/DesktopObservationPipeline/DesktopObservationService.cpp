#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"

#include <utility>

#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopStateSnapshotProvider.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionRunner.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationAnnotationRenderer.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

DesktopObservationService::ProcessStartIdentityProvider
DesktopObservationService::systemProcessStartIdentityProvider() {
    return [](std::int32_t processIdentifier) {
        return SystemIdentityResolver::processStartIdentity(processIdentifier);
    };
}

DesktopObservationService::WindowMutationIdentityProvider
DesktopObservationService::systemWindowMutationIdentityProvider() {
    return [](std::uint32_t windowID) { return SystemIdentityResolver::windowMutationIdentity(windowID); };
}

DesktopObservationService::DesktopObservationService(
    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture,
    std::shared_ptr<UIAutomationServiceProtocol> automation,
    std::shared_ptr<ObservationTargetResolving> targetResolver,
    std::shared_ptr<ObservationOutputWriter> outputWriter,
    std::shared_ptr<DesktopStateSnapshotProviding> stateSnapshotProvider,
    std::shared_ptr<OCRRecognizing> ocrRecognizer, DesktopOperationLaneCoordinator& operationLaneCoordinator,
    ProcessStartIdentityProvider processStartIdentityProvider,
    WindowMutationIdentityProvider windowMutationIdentityProvider, Clock clock,
    std::shared_ptr<OCRExecutionCoordinator> ocrCoordinator)
    : screenCapture_(std::move(screenCapture)), automation_(std::move(automation)),
      targetResolver_(std::move(targetResolver)), outputWriter_(std::move(outputWriter)),
      stateSnapshotProvider_(std::move(stateSnapshotProvider)), ocrRecognizer_(std::move(ocrRecognizer)),
      operationLaneCoordinator_(&operationLaneCoordinator),
      processStartIdentityProvider_(std::move(processStartIdentityProvider)),
      windowMutationIdentityProvider_(std::move(windowMutationIdentityProvider)), clock_(std::move(clock)),
      ocrCoordinator_(ocrCoordinator ? std::move(ocrCoordinator) : OCRExecutionRunner::coordinator()) {
    PLATFORM_PRECONDITION(screenCapture_ && automation_ && targetResolver_ && outputWriter_ &&
                              stateSnapshotProvider_ && ocrRecognizer_ && processStartIdentityProvider_ &&
                              windowMutationIdentityProvider_ && clock_,
                          "an observation service needs every collaborator");
}

DesktopObservationService::DesktopObservationService(
    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture,
    std::shared_ptr<UIAutomationServiceProtocol> automation,
    std::shared_ptr<ApplicationServiceProtocol> applications, std::shared_ptr<MenuServiceProtocol> menu,
    std::shared_ptr<const ScreenServiceProtocol> screens,
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager, std::shared_ptr<OCRRecognizing> ocrRecognizer,
    std::shared_ptr<const ExactWindowMetadataProviding> exactWindowMetadataProvider,
    DesktopOperationLaneCoordinator& operationLaneCoordinator,
    ProcessStartIdentityProvider processStartIdentityProvider,
    WindowMutationIdentityProvider windowMutationIdentityProvider, Clock clock,
    std::shared_ptr<OCRExecutionCoordinator> ocrCoordinator)
    : DesktopObservationService(
          std::move(screenCapture), std::move(automation),
          std::make_shared<ObservationTargetResolver>(applications, std::move(menu), std::move(screens),
                                                      std::move(exactWindowMetadataProvider)),
          std::make_shared<ObservationOutputWriter>(std::move(snapshotManager),
                                                    std::make_shared<ObservationAnnotationRenderer>(false)),
          std::make_shared<DesktopStateSnapshotProvider>(applications), std::move(ocrRecognizer),
          operationLaneCoordinator, std::move(processStartIdentityProvider),
          std::move(windowMutationIdentityProvider), std::move(clock), std::move(ocrCoordinator)) {}

} // namespace tovik::automation

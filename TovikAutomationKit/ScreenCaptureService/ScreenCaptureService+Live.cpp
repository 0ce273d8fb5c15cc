/*
 * Assembles the production collaborators of the capture service and offers a constructor that uses
 * them. Engines and frame sources are handed over as factories that take a logger, so they are
 * created when the service calls them, not here.
 */
#include <utility>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopSessionLockState.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureAPIResolver.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SingleShotFrameSource.hpp"
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"

namespace tovik::automation {

// A null resolver or feedback client selects the default implementation. The environment serves
// only to choose the engine order, which is resolved once here, so later changes to it do not
// reach this runner.
ScreenCaptureService::Dependencies
ScreenCaptureService::Dependencies::live(const std::map<std::string, std::string>& environment,
                                         std::shared_ptr<ApplicationResolving> applicationResolver,
                                         std::shared_ptr<AutomationFeedbackClient> feedbackClient) {
    // The initialisers are positional and must follow the order in which the struct declares its
    // members.
    return Dependencies{
        feedbackClient ? std::move(feedbackClient) : std::make_shared<NoopAutomationFeedbackClient>(),
        std::make_shared<ScreenRecordingPermissionChecker>(),
        ScreenCaptureFallbackRunner(ScreenCaptureAPIResolver::resolve(environment)),
        applicationResolver ? std::move(applicationResolver) : std::make_shared<TovikApplicationResolver>(),
        [](const CategoryLogger& logger) -> std::shared_ptr<CaptureFrameSource> {
            return std::make_shared<SingleShotFrameSource>(logger);
        },
        // Each ScreenCaptureKit engine takes its display and area frames from a source of its own.
        [](const CategoryLogger& logger, const std::shared_ptr<AutomationFeedbackClient>& feedback)
            -> std::shared_ptr<ModernScreenCaptureOperating> {
            return std::make_shared<ScreenCaptureKitOperator>(
                logger, feedback, std::make_shared<SingleShotFrameSource>(logger));
        },
        [](const CategoryLogger& logger) -> std::shared_ptr<LegacyScreenCaptureOperating> {
            return std::make_shared<LegacyScreenCaptureOperator>(logger);
        },
        [] {
            // The session dictionary is read on each call, so a screen locked after construction
            // is noticed.
            return DesktopSessionLockState::screenIsLocked(
                platform::system::backend()->copySessionDictionary());
        }};
}

// Takes the environment snapshot at construction and passes a null resolver to get the default
// one.
ScreenCaptureService::ScreenCaptureService(std::shared_ptr<LoggingServiceProtocol> loggingService,
                                           std::shared_ptr<AutomationFeedbackClient> feedbackClient)
    : ScreenCaptureService(std::move(loggingService),
                           Dependencies::live(platform::env::snapshot(), nullptr, std::move(feedbackClient))) {}

} // namespace tovik::automation

#include <utility>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopSessionLockState.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureAPIResolver.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenRecordingPermissionChecker.hpp"
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"
#include "TovikAutomationKit/ScreenCaptureService/UnavailableCaptureFrameSource.hpp"
#include "TovikAutomationKit/ScreenCaptureService/UnavailableScreenCaptureKitOperator.hpp"

namespace tovik::automation {

ScreenCaptureService::Dependencies
ScreenCaptureService::Dependencies::live(const std::map<std::string, std::string>& environment,
                                         std::shared_ptr<ApplicationResolving> applicationResolver,
                                         std::shared_ptr<AutomationFeedbackClient> feedbackClient) {
    return Dependencies{
        feedbackClient ? std::move(feedbackClient) : std::make_shared<NoopAutomationFeedbackClient>(),
        std::make_shared<ScreenRecordingPermissionChecker>(),
        ScreenCaptureFallbackRunner(ScreenCaptureAPIResolver::resolve(environment)),
        applicationResolver ? std::move(applicationResolver) : std::make_shared<TovikApplicationResolver>(),
        // This host has no ScreenCaptureKit engine yet: its frame source and operator refuse
        // every capture, so automatic captures stay with the window list.
        [](const CategoryLogger&) -> std::shared_ptr<CaptureFrameSource> {
            return std::make_shared<UnavailableCaptureFrameSource>();
        },
        [](const CategoryLogger&, const std::shared_ptr<AutomationFeedbackClient>&)
            -> std::shared_ptr<ModernScreenCaptureOperating> {
            return std::make_shared<UnavailableScreenCaptureKitOperator>();
        },
        [](const CategoryLogger& logger) -> std::shared_ptr<LegacyScreenCaptureOperating> {
            return std::make_shared<LegacyScreenCaptureOperator>(logger);
        },
        [] { return DesktopSessionLockState::screenIsLocked(platform::system::backend()->copySessionDictionary()); }};
}

ScreenCaptureService::ScreenCaptureService(std::shared_ptr<LoggingServiceProtocol> loggingService,
                                           std::shared_ptr<AutomationFeedbackClient> feedbackClient)
    : ScreenCaptureService(std::move(loggingService),
                           Dependencies::live(platform::env::snapshot(), nullptr, std::move(feedbackClient))) {}

} // namespace tovik::automation

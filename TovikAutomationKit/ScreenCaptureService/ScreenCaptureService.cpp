/*
 * Wires the service from its injected collaborators and runs a capture body inside one measured,
 * guarded pipeline. The engine preference ties the methods together: runWithCaptureEngine binds it
 * around an operation, performOperation reads it to choose the permission policy, and captureAPIs
 * reads it to choose the engines. A preference therefore counts only for captures made inside the
 * bound operation.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"

#include <exception>
#include <utility>

#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// 8,000,000,000 ns is 8 seconds, the wait handed to the capture gate.
constexpr std::uint64_t kCaptureGateWaitNanoseconds = 8'000'000'000;

} // namespace

// Members initialize in declaration order, so logger_ and feedbackClient_ are ready when the two
// maker functions receive them; declaring either one below the operators would break that.
ScreenCaptureService::ScreenCaptureService(std::shared_ptr<LoggingServiceProtocol> loggingService, Dependencies dependencies)
    : logger_(loggingService->logger("ScreenCapture")), feedbackClient_(std::move(dependencies.feedbackClient)),
      permissionGate_{std::move(dependencies.permissionEvaluator)}, fallbackRunner_(std::move(dependencies.fallbackRunner)),
      applicationResolver_(std::move(dependencies.applicationResolver)),
      modernOperator_(dependencies.makeModernOperator(logger_, feedbackClient_)),
      legacyOperator_(dependencies.makeLegacyOperator(logger_)), screenLockProbe_(std::move(dependencies.screenLockProbe)) {
    connectFeedbackUnlessInsideHostApplication(*feedbackClient_, [this](const char* message) { logger_.debug(message); });
}

void ScreenCaptureService::runWithCaptureEngine(CaptureEnginePreference preference,
                                                const std::function<void()>& operation) {
    platform::MainActor::run([&] { captureEnginePreference().withValue(preference, operation); });
}

bool ScreenCaptureService::hasScreenRecordingPermission() {
    return platform::MainActor::run([this] {
        return permissionGate_.evaluator->hasPermission(logger_, ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit);
    });
}

std::vector<ScreenCaptureAPI> ScreenCaptureService::captureAPIs() const {
    return fallbackRunner_.apis(captureEnginePreference().get());
}

CaptureResult ScreenCaptureService::performOperation(const std::string& operationName, const std::string& startMessage,
                                                     const LogEntry::Metadata& metadata, const Body& body) {
    return platform::MainActor::run([&] {
        const std::string correlationId = platform::UUID::random().uuidString();
        // The start message and the measurement precede the gate, so a capture still waiting its
        // turn has already announced itself and its measured time includes the wait.
        logger_.info(startMessage, metadata, correlationId);
        const std::string measurementId = logger_.service->startPerformanceMeasurement(operationName, correlationId);
        try {
            CaptureResult result = ScreenCaptureKitCaptureGate::withExclusiveCaptureOperation(
                operationName, kCaptureGateWaitNanoseconds, [&] {
                    // An empty optional does not equal true, so an unknown lock state lets the
                    // capture go on.
                    if (screenLockProbe_() == true)
                        throw TovikError::captureFailed(
                            "Screen capture is unavailable while the macOS GUI session is locked; unlock the active "
                            "user session and retry.");
                    // Only an explicit legacy choice keeps the permission check to CoreGraphics;
                    // the automatic and modern choices both allow ScreenCaptureKit.
                    const ScreenRecordingPermissionProbePolicy policy =
                        captureEnginePreference().get() == CaptureEnginePreference::legacy
                            ? ScreenRecordingPermissionProbePolicy::coreGraphicsOnly
                            : ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit;
                    permissionGate_.requirePermission(logger_, correlationId, policy);
                    return body(correlationId);
                });
            logger_.service->endPerformanceMeasurement(measurementId, metadata);
            return result;
        } catch (...) {
            // A refusal or a failing body still ends its measurement before the same exception
            // goes on to the caller.
            logger_.service->endPerformanceMeasurement(measurementId, metadata);
            throw;
        }
    });
}

} // namespace tovik::automation

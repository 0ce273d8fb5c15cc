#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/LoggingServiceProtocol.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ApplicationResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperating.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ModernScreenCaptureOperating.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureExecutionContext.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureFallbackRunner.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCapturePermissionGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"

namespace tovik::automation {

// The capture facade: the one object through which the system takes a screenshot of a display,
// an application's window, a window by id, the frontmost window or an area. It does no pixel
// work itself: it holds the two engines and lets the fallback runner try them in the order
// chosen for the capture, inside one pipeline: a correlation id, a start message and a
// performance measurement, the cross-process capture gate, a refusal while the session is
// locked, and the screen-recording permission gate. Everything runs in the main domain; two
// captures share nothing but the fields fixed at construction.
class ScreenCaptureService final : public EngineAwareScreenCaptureServiceProtocol, public ScreenCaptureEngineContext {
public:
    using FrameSourceMaker = std::function<std::shared_ptr<CaptureFrameSource>(const CategoryLogger&)>;
    using ModernOperatorMaker = std::function<std::shared_ptr<ModernScreenCaptureOperating>(
        const CategoryLogger&, const std::shared_ptr<AutomationFeedbackClient>&)>;
    using LegacyOperatorMaker = std::function<std::shared_ptr<LegacyScreenCaptureOperating>(const CategoryLogger&)>;
    // True while the session is locked, false when it is not, nothing when that cannot be told.
    using ScreenLockProbe = std::function<std::optional<bool>()>;

    // The replaceable collaborators.
    struct Dependencies {
        std::shared_ptr<AutomationFeedbackClient> feedbackClient;
        std::shared_ptr<ScreenRecordingPermissionEvaluating> permissionEvaluator;
        ScreenCaptureFallbackRunner fallbackRunner;
        std::shared_ptr<ApplicationResolving> applicationResolver;
        // Never called by the service, which keeps no frame source of its own.
        FrameSourceMaker makeFrameSource;
        ModernOperatorMaker makeModernOperator;
        LegacyOperatorMaker makeLegacyOperator;
        ScreenLockProbe screenLockProbe;

        // The live collaborators. The base engine order is read from `environment` here, once.
        static Dependencies live(const std::map<std::string, std::string>& environment,
                                 std::shared_ptr<ApplicationResolving> applicationResolver = nullptr,
                                 std::shared_ptr<AutomationFeedbackClient> feedbackClient = nullptr);
    };

    // The live service over the environment of the running process.
    explicit ScreenCaptureService(std::shared_ptr<LoggingServiceProtocol> loggingService,
                                  std::shared_ptr<AutomationFeedbackClient> feedbackClient = nullptr);
    ScreenCaptureService(std::shared_ptr<LoggingServiceProtocol> loggingService, Dependencies dependencies);

    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;

    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override;
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override;
    // The window of the frontmost application, accepted only while that application (the same
    // process generation) stays frontmost and the engine's picture names it.
    CaptureResult captureFrontmost(CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    // `visualizerMode` is not used.
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                              CaptureScalePreference scale) override;
    // The evaluator's answer (ScreenCaptureKit allowed), without the capture gate or the lock
    // probe; never fails.
    bool hasScreenRecordingPermission() override;

    // Runs `operation` in the main domain with automatic captures trying ScreenCaptureKit first
    // when `enabled`; false leaves the flag as the caller has it.
    template <typename Operation>
    static std::invoke_result_t<Operation&> withModernFirstAutomaticCapture(bool enabled, Operation operation) {
        return platform::MainActor::run([&]() -> std::invoke_result_t<Operation&> {
            if (!enabled) return operation();
            return ScreenCaptureExecutionContext::prefersModernFirstAutomaticCapture().withValue(
                true, [&]() -> std::invoke_result_t<Operation&> { return operation(); });
        });
    }
    static bool currentPrefersModernFirstAutomaticCapture() {
        return ScreenCaptureExecutionContext::prefersModernFirstAutomaticCapture().get();
    }

    // An in-memory desktop for `makeTestService` (ScreenCaptureService+TestFixtures.hpp).
    struct TestFixtures;
    // A service whose engines (each of `apis`, in order; not empty), permission evaluator and
    // application resolver answer from `fixtures`; the session is never locked.
    static std::shared_ptr<ScreenCaptureService>
    makeTestService(const TestFixtures& fixtures, bool permissionGranted, std::vector<ScreenCaptureAPI> apis,
                    std::shared_ptr<LoggingServiceProtocol> loggingService);
    // Runs `operation` in the main domain with ScreenCaptureKit's operation lock and coordinator
    // moved into `directory` and the process's owner claim refused, for the operation and the
    // tasks it starts only (ScreenCaptureService+TestFixtures.hpp).
    template <typename Operation>
    static std::invoke_result_t<Operation&> withIsolatedCaptureCoordination(const std::string& directory,
                                                                            Operation operation);

    const CategoryLogger& logger() const { return logger_; }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    const ScreenCapturePermissionGate& permissionGate() const { return permissionGate_; }
    const ScreenCaptureFallbackRunner& fallbackRunner() const { return fallbackRunner_; }
    const std::shared_ptr<ApplicationResolving>& applicationResolver() const { return applicationResolver_; }
    const std::shared_ptr<ModernScreenCaptureOperating>& modernOperator() const { return modernOperator_; }
    const std::shared_ptr<LegacyScreenCaptureOperating>& legacyOperator() const { return legacyOperator_; }

protected:
    void runWithCaptureEngine(CaptureEnginePreference preference, const std::function<void()>& operation) override;

private:
    static void runWithIsolatedCaptureCoordination(const std::string& directory,
                                                   const std::function<void()>& body);

    using Body = std::function<CaptureResult(const std::string& correlationId)>;

    // The pipeline every capture runs its body in.
    CaptureResult performOperation(const std::string& operationName, const std::string& startMessage,
                                   const LogEntry::Metadata& metadata, const Body& body);
    // The engines this capture tries.
    std::vector<ScreenCaptureAPI> captureAPIs() const;
    // The window of `app` through the engine's window capture.
    CaptureResult captureApplicationWindow(const std::string& operationName, const std::string& correlationId,
                                           const ServiceApplicationInfo& app, std::optional<std::int64_t> windowIndex,
                                           CaptureVisualizerMode visualizerMode, CaptureScalePreference scale);
    ServiceApplicationInfo frontmostApplication();

    CategoryLogger logger_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    ScreenCapturePermissionGate permissionGate_;
    ScreenCaptureFallbackRunner fallbackRunner_;
    std::shared_ptr<ApplicationResolving> applicationResolver_;
    std::shared_ptr<ModernScreenCaptureOperating> modernOperator_;
    std::shared_ptr<LegacyScreenCaptureOperating> legacyOperator_;
    ScreenLockProbe screenLockProbe_;
};

} // namespace tovik::automation

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeLiveAgentExecutionRunner.hpp"

namespace tovik::bridge {

namespace {

constexpr std::int64_t kBrowserHandoffCleanupAttemptTimeoutMilliseconds = 5000;

TovikBridgeServer::ProcessPresenceProvider presenceProvider(TovikBridgeServer::ProcessPresenceProvider given) {
    return given ? std::move(given) : TovikBridgeServer::ProcessPresenceProvider(TovikBridgeServer::defaultProcessPresence);
}

// The permission snapshot admission reads: the given evaluator, else the services' own check in
// the main domain, with event posting answered by the given access evaluator when there is one.
TovikBridgeServer::PermissionStatusEvaluator
permissionSnapshotEvaluator(const std::shared_ptr<TovikBridgeServiceProviding>& services,
                            TovikBridgeServer::PermissionStatusEvaluator given, std::function<bool()> postEventAccess) {
    TovikBridgeServer::PermissionStatusEvaluator base = std::move(given);
    if (!base) {
        base = [services](bool) {
            return platform::MainActor::run([&] { return services->permissions()->checkAllPermissions(false); });
        };
    }
    if (!postEventAccess) return base;
    return [base = std::move(base), postEventAccess = std::move(postEventAccess)](bool allowAppleScriptLaunch) {
        return base(allowAppleScriptLaunch).withPostEvent(platform::MainActor::run(postEventAccess));
    };
}

} // namespace

TovikBridgeServer::TovikBridgeServer(Parameters parameters)
    : services_(std::move(parameters.services)), hostKind_(parameters.hostKind),
      allowlistedTeams_(std::move(parameters.allowlistedTeams)),
      allowlistedBundles_(std::move(parameters.allowlistedBundles)),
      supportedVersions_(parameters.supportedVersions),
      operationReceiptSessionCapacity_(parameters.operationReceiptSessionCapacity),
      browserHandoffGrantRegistry_(std::make_shared<TovikBridgeBrowserHandoffGrantRegistry>(
          parameters.browserHandoffGrantCapacity, parameters.browserHandoffGrantLifetimeMilliseconds,
          kBrowserHandoffCleanupAttemptTimeoutMilliseconds, parameters.browserHandoffClock,
          parameters.browserSessionBootstrapProvider, parameters.processStartIdentityProvider,
          presenceProvider(parameters.processPresenceProvider), parameters.browserHandoffSleeper,
          parameters.browserHandoffCallerTrust.value_or(TovikBridgeBrowserHandoffCallerTrust::current()))),
      screenCaptureKitOwnershipPreparationTimeoutSeconds_(
          parameters.screenCaptureKitOwnershipPreparationTimeoutSeconds) {
    PLATFORM_PRECONDITION(services_ != nullptr, "a bridge server needs its services");
    platform::MainActor::run([&] {
        allowedOperations_ = std::move(parameters.allowedOperations);
        allowedOperations_.erase(TovikBridgeOperation::_appleScriptProbe);

        servingSocketPath_ = std::move(parameters.servingSocketPath);
        if (servingSocketPath_) agentExecutionRunner_ = std::make_shared<TovikBridgeLiveAgentExecutionRunner>();
        hostIdentity_ = std::move(parameters.hostIdentity);

        const TovikBridgeProtocolVersion upper = supportedVersions_.upperBound;
        HostCapabilities capabilities = protocolHostCapabilities(
            std::move(parameters.hostCapabilities), upper,
            services_->snapshots() != nullptr && services_->snapshots()->supportsExplicitSnapshotPublication());
        browserSessionBootstrapProvider_ = std::move(parameters.browserSessionBootstrapProvider);
        updateBrowserCapabilities(capabilities, *services_, upper, allowedOperations_,
                                  browserSessionBootstrapProvider_);
        updateSnapshotAndElementCapabilities(capabilities, *services_, upper, allowedOperations_);

        const bool supportsOwnership = services_->supportsScreenCaptureKitProcessOwnership();
        screenCaptureKitReadiness_ =
            registerScreenCaptureKitCapability(supportsOwnership, parameters.screenCaptureKitProcessCapabilityRegistrar);
        const bool registeredOwnership =
            supportsOwnership && (!screenCaptureKitReadiness_ || !screenCaptureKitReadiness_->failure);

        updateIdentityAndDialogCapabilities(capabilities, *services_, hostIdentity_, allowedOperations_);
        updateCaptureCapabilities(capabilities, *services_, allowedOperations_, registeredOwnership);
        updatePolicyCapabilities(capabilities, *services_, upper, allowedOperations_, servingSocketPath_.has_value(),
                                 agentExecutionRunner_ != nullptr);
        updateInputAndLifecycleCapabilities(capabilities, *services_, upper, allowedOperations_);
        hostCapabilities_ = std::move(capabilities);
        supportsBrowserHandoffMaintenance_ = hostCapabilities_.contains("browserConnectionHandoff");

        daemonControl_ = std::move(parameters.daemonControl);
        desktopMutationWatermarkStore_ = std::move(parameters.desktopMutationWatermarkStore);
        desktopOperationLaneCoordinator_ = std::move(parameters.desktopOperationLaneCoordinator);
        screenCaptureKitOwnershipPreparer_ = std::move(parameters.screenCaptureKitOwnershipPreparer);
        screenCaptureKitOwnerClaimProvider_ = std::move(parameters.screenCaptureKitOwnerClaimProvider);
        screenCaptureKitOwnershipPreparationTimer_ = std::move(parameters.screenCaptureKitOwnershipPreparationTimer);
        automationActivityObserver_ = std::move(parameters.automationActivityObserver);
        literalInsertClipboard_ = services_->clipboard();
        clipboardPasteTransactionGate_ = parameters.clipboardPasteTransactionGate
                                             ? std::move(parameters.clipboardPasteTransactionGate)
                                             : std::make_shared<automation::NativeClipboardPasteTransactionGate>();
        windowOwnerProcessIdentifierProvider_ = std::move(parameters.windowOwnerProcessIdentifierProvider);
        windowBoundsProvider_ = std::move(parameters.windowBoundsProvider);
        processStartIdentityProvider_ = std::move(parameters.processStartIdentityProvider);
        processPresenceProvider_ = presenceProvider(std::move(parameters.processPresenceProvider));
        maximizedVisibleWorkAreaProvider_ = std::move(parameters.maximizedVisibleWorkAreaProvider);
        if (!maximizedVisibleWorkAreaProvider_) {
            maximizedVisibleWorkAreaProvider_ = [](platform::Rect bounds) {
                return platform::MainActor::run(
                    [&] { return automation::WindowMutationGeometryPostcondition::currentMaximizedVisibleWorkArea(bounds); });
            };
        }
        postEventAccessRequester_ = std::move(parameters.postEventAccessRequester);
        if (!postEventAccessRequester_) {
            postEventAccessRequester_ = [services = services_] {
                return platform::MainActor::run([&] { return services->permissions()->requestPostEventPermission(true); });
            };
        }
        permissionStatusEvaluator_ = permissionSnapshotEvaluator(services_, std::move(parameters.permissionStatusEvaluator),
                                                                 std::move(parameters.postEventAccessEvaluator));

        encoder_ = parameters.encoder;
        decoder_ = parameters.decoder;
    });
}

TovikBridgeServer::OwnerReceipt TovikBridgeServer::defaultScreenCaptureKitOwnerClaim() {
    automation::ScreenCaptureKitOwnerLease lease(automation::ScreenCaptureKitOwnerLease::defaultLockURL());
    return lease.claim().receipt();
}

std::optional<std::int32_t> TovikBridgeServer::defaultWindowOwnerProcessIdentifier(std::uint32_t windowID) {
    return automation::SystemIdentityResolver::windowOwnerProcessIdentifier(windowID);
}

std::optional<platform::Rect> TovikBridgeServer::defaultWindowBounds(std::uint32_t windowID) {
    const auto identity = automation::SystemIdentityResolver::windowIdentity(windowID);
    if (!identity) return std::nullopt;
    return identity->bounds;
}

std::optional<std::uint64_t> TovikBridgeServer::defaultProcessStartIdentity(std::int32_t processIdentifier) {
    return automation::SystemIdentityResolver::processStartIdentity(processIdentifier);
}

std::optional<bool> TovikBridgeServer::defaultProcessPresence(std::int32_t processIdentifier) {
    if (processIdentifier < 1) return std::nullopt;
    return platform::process::backend()->presence(processIdentifier);
}

std::int64_t TovikBridgeServer::defaultBrowserHandoffClock() {
    const double milliseconds = std::floor(platform::WallClock::system()->now().timeIntervalSince1970() * 1000.0);
    return platform::truncatingInteger<std::int64_t>(milliseconds).value_or(0);
}

void TovikBridgeServer::defaultPreparationTimer(double seconds) {
    // Saturates for a time-out too long for the clock.
    platform::taskSleep(platform::Deadline::afterSeconds(seconds).remaining());
}

} // namespace tovik::bridge

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <cmath>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnershipConversion.hpp"

namespace tovik::bridge {

namespace {

using OwnershipStage = ScreenCaptureKitOwnershipDiagnostic::Stage;
using automation::ScreenCaptureKitOwnershipConversion;

constexpr std::string_view kOwnershipTag = "screenCaptureKitProcessOwnership";

ScreenCaptureKitReadiness readinessNow(ScreenCaptureKitReadiness::State state) {
    return ScreenCaptureKitReadiness{state, platform::WallClock::system()->now(), std::nullopt};
}

// The capture family, and observations that may capture through ScreenCaptureKit. A wrapper is
// judged by the request it carries.
bool needsScreenCaptureKitReadiness(const TovikBridgeRequest& wrapped) {
    using Keys = TovikBridgeRequest::CodingKeys;
    const TovikBridgeRequest& request = wrapped.unwrappedOperationRequest();
    const Keys key = request.caseKey();
    if (key == Keys::captureScreen || key == Keys::captureWindow || key == Keys::captureFrontmost ||
        key == Keys::captureArea)
        return true;
    const auto* observation = request.payload<TovikBridgeRequest::DesktopObservation>();
    return observation != nullptr && observation->capture.engine != automation::CaptureEnginePreference::legacy;
}

} // namespace

std::optional<ScreenCaptureKitReadiness>
TovikBridgeServer::registerScreenCaptureKitCapability(bool supported, const std::function<void()>& register_) {
    if (!supported) return std::nullopt;
    try {
        register_();
        // Registered, not yet prepared: no capture may be attempted yet.
        return readinessNow(ScreenCaptureKitReadiness::State::unavailable);
    } catch (...) {
        return ScreenCaptureKitOwnershipConversion::failed(std::current_exception(), OwnershipStage::registration);
    }
}

void TovikBridgeServer::prepareScreenCaptureKitOwnershipForServing() {
    platform::MainActor::run([&] {
        platform::checkCancellation();
        if (!hostCapabilities_.contains(std::string(kOwnershipTag))) return;
        if (!screenCaptureKitOwnershipPreparationTask_) {
            // Runs to its end whatever the waits do, and publishes its own result then.
            std::weak_ptr<TovikBridgeServer> weakServer = weak_from_this();
            auto preparer = screenCaptureKitOwnershipPreparer_;
            screenCaptureKitOwnershipPreparationTask_ =
                platform::Task<ScreenCaptureKitReadiness>::detached([weakServer, preparer] {
                    const ScreenCaptureKitReadiness readiness = platform::MainActor::run([&] {
                        try {
                            preparer();
                            return readinessNow(ScreenCaptureKitReadiness::State::ready);
                        } catch (...) {
                            return ScreenCaptureKitOwnershipConversion::failed(std::current_exception(),
                                                                               OwnershipStage::preparation);
                        }
                    });
                    platform::MainActor::run([&] {
                        if (const auto server = weakServer.lock())
                            server->completedScreenCaptureKitOwnershipPreparation_ = readiness;
                        if (const auto server = weakServer.lock())
                            server->publishScreenCaptureKitOwnershipPreparation(readiness);
                    });
                    return readiness;
                });
        }
        const auto task = *screenCaptureKitOwnershipPreparationTask_;
        ScreenCaptureKitReadiness published;
        try {
            published = awaitScreenCaptureKitOwnershipPreparation(task, screenCaptureKitOwnershipPreparationTimeoutSeconds_,
                                                                  screenCaptureKitOwnershipPreparationTimer_);
        } catch (const platform::CancellationError&) {
            throw platform::CancellationError();
        } catch (...) {
            published = ScreenCaptureKitOwnershipConversion::failed(std::current_exception(), OwnershipStage::preparation);
        }
        platform::checkCancellation();
        publishScreenCaptureKitOwnershipPreparation(completedScreenCaptureKitOwnershipPreparation_.value_or(published));
    });
}

ScreenCaptureKitReadiness TovikBridgeServer::awaitScreenCaptureKitOwnershipPreparation(
    const platform::Task<ScreenCaptureKitReadiness>& task, double timeoutSeconds,
    const std::function<void(double)>& timer) {
    if (!std::isfinite(timeoutSeconds) || timeoutSeconds <= 0)
        throw automation::LeaseError::preparationTimedOut(timeoutSeconds <= 0 ? 0 : timeoutSeconds);

    // The first of the preparation, the time-out and the caller's cancellation wins; the others
    // find the result taken and change nothing. Neither racer is stopped by the other's win.
    const auto waiter = platform::OneShot<ScreenCaptureKitReadiness>::make();
    platform::Task<void>::detached([waiter, task] {
        try {
            waiter->deliverIfFirst(task.value());
        } catch (...) {
            waiter->fail(std::current_exception());
        }
    });
    platform::Task<void>::detached([waiter, timer, timeoutSeconds] {
        try {
            timer(timeoutSeconds);
        } catch (...) {
            return;
        }
        waiter->fail(std::make_exception_ptr(automation::LeaseError::preparationTimedOut(timeoutSeconds)));
    });
    try {
        waiter->waitForDelivery(platform::Deadline::never());
    } catch (const platform::CancellationError&) {
        waiter->fail(std::make_exception_ptr(platform::CancellationError()));
    }
    return waiter->wait();
}

void TovikBridgeServer::publishScreenCaptureKitOwnershipPreparation(const ScreenCaptureKitReadiness& readiness) {
    platform::MainActor::run([&] {
        if (screenCaptureKitReadiness_ && *screenCaptureKitReadiness_ == readiness) return;
        screenCaptureKitReadiness_ = readiness;
        if (readiness.permitsAttempt()) {
            hostCapabilities_.emplace(kOwnershipTag);
            return;
        }
        hostCapabilities_.erase(std::string(kOwnershipTag));
        logger_.error("ScreenCaptureKit ownership preparation failed; preserving implementation support: {}",
                      platform::log::Public(readiness.refusal().userMessage()));
    });
}

void TovikBridgeServer::validateScreenCaptureKitReadiness(const TovikBridgeRequest& request) const {
    if (!needsScreenCaptureKitReadiness(request)) return;
    if (!services_->supportsScreenCaptureKitProcessOwnership()) return;
    if (!screenCaptureKitReadiness_) throw readinessNow(ScreenCaptureKitReadiness::State::unknown).refusal();
    if (!screenCaptureKitReadiness_->permitsAttempt()) throw screenCaptureKitReadiness_->refusal();
}

} // namespace tovik::bridge

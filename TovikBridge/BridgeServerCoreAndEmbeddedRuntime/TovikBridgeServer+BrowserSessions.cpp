#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

TovikBridgeErrorEnvelope noScopedBrowserSessionProvider() {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                    "This Bridge host has no scoped browser session provider");
}

} // namespace

TovikBridgeBrowserSessionCaller TovikBridgeServer::authenticatedBrowserSessionCaller() const {
    const auto handoff = TovikBridgeRequestContext::browserHandoffOperation().get();
    if (!handoff)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient,
                                       "Scoped browser operations require an attested operation caller");
    return handoff->peer.browserSessionCaller(handoff->clientInstanceID);
}

TovikBridgeResponse TovikBridgeServer::handleBrowserRequest(const TovikBridgeRequest& request) {
    return platform::MainActor::run([&] {
        if (const auto* status = request.as<TovikBridgeRequest::BrowserStatus>())
            return TovikBridgeResponse::browserStatus(services_->browserStatus(status->value.channel));
        if (const auto* connect = request.as<TovikBridgeRequest::BrowserConnect>())
            return TovikBridgeResponse::browserStatus(legacyBrowserConnectionStatus(connect->value));
        if (const auto* execute = request.as<TovikBridgeRequest::BrowserExecute>())
            return TovikBridgeResponse::browserToolResponse(services_->browserExecute(execute->value));
        if (request.is<TovikBridgeRequest::BrowserDisconnect>()) {
            services_->browserDisconnect();
            return TovikBridgeResponse::ok();
        }
        throw invalidRequest(request);
    });
}

TovikBridgeBrowserStatus
TovikBridgeServer::handleScopedBrowserStatus(const platform::UUID& sessionID,
                                             const std::optional<std::string>& channel) {
    return platform::MainActor::run([&] {
        const TovikBridgeBrowserSessionCaller caller = authenticatedBrowserSessionCaller();
        auto& registry = browserHandoffGrantRegistry();
        const TovikBridgeBrowserStatus status = [&] {
            const auto lease = registry.authorizeSession(sessionID, caller);
            const platform::ScopeExit completeLease(
                [&]() noexcept { registry.completeSessionOperation(lease); });
            if (!browserSessionBootstrapProvider_)
                throw noScopedBrowserSessionProvider();
            return browserSessionBootstrapProvider_->browserSessionStatus(sessionID, channel);
        }();
        if (!status.isCanonicalScopedSessionStatus())
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                           "Scoped browser provider returned contradictory status evidence");
        return status;
    });
}

TovikBridgeResponse
TovikBridgeServer::handleBrowserSessionControl(const TovikBridgeBrowserSessionControlRequest& request) {
    return platform::MainActor::run([&] {
        const TovikBridgeBrowserSessionCaller caller = authenticatedBrowserSessionCaller();
        if (!browserSessionBootstrapProvider_)
            throw noScopedBrowserSessionProvider();
        auto& registry = browserHandoffGrantRegistry();
        switch (request.action) {
        case TovikBridgeBrowserSessionControlAction::end:
            // The registry drains the session's leases itself; an end holds none.
            registry.endSession(request.sessionID, caller);
            break;
        case TovikBridgeBrowserSessionControlAction::disconnect: {
            const auto lease = registry.authorizeSession(request.sessionID, caller);
            const platform::ScopeExit completeLease(
                [&]() noexcept { registry.completeSessionOperation(lease); });
            browserSessionBootstrapProvider_->disconnectBrowserSession(request.sessionID);
            break;
        }
        }
        return TovikBridgeResponse::ok();
    });
}

} // namespace tovik::bridge

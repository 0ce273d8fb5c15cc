/*
 * Runs a desktop read inside an operation lane and discards its result when the exact window or
 * process it was aimed at has changed. A request's target is first resolved to a scope holding
 * identity facts: the process and its start identity, plus owner and bounds for a window. Those
 * facts are compared with fresh provider reads before the lane is requested, again inside it, and
 * once more after the handler returns. A mismatch at any of these points throws the same notFound
 * envelope, while a plan without an exact target runs in its proposed lane with none of these
 * checks.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <limits>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::bridge {

namespace {

using Scope = automation::DesktopOperationScope;
using Target = TovikBridgeOperationResultSemantics::ExactReadTarget;

// Checks the range before narrowing, because a plain cast would wrap 4294967296 to 0 and
// 4294967303 to window 7. Zero passes here and is turned away by currentExactWindowReadScope.
std::optional<std::uint32_t> windowNumber(std::int64_t windowID) {
    if (windowID < 0 || windowID > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(windowID);
}

} // namespace

// A target that changed is no mistake of the request: the listing gives the current one.
TovikBridgeErrorEnvelope TovikBridgeServer::exactDesktopReadTargetChangedError() {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound,
                                    "The window or application to read moved, closed or was restarted before its "
                                    "read ended; the read was discarded and nothing was changed. " +
                                        FreshObservationHint::windowsChanged());
}

TovikBridgeHandledResponse TovikBridgeServer::withValidatedDesktopReadOperationLane(
    const TovikBridgeRequestPlan& plan, const TovikBridgeOperationResultSemantics::DesktopReadOperationLane& proposed,
    const std::function<TovikBridgeHandledResponse()>& operation) {
    return platform::MainActor::run([&] {
        // Without an exact target these proposed values reach the coordinator unchanged; with one,
        // both are replaced below.
        Scope scope = proposed.scope;
        automation::DesktopOperationAccess access = proposed.access;
        const bool validated = plan.target().exactReadTarget.has_value();
        if (validated) {
            const auto exact = exactDesktopReadScope(*plan.target().exactReadTarget);
            if (!exact) throw exactDesktopReadTargetChangedError();
            scope = *exact;
            access = automation::DesktopOperationAccess::read;
            // A target named by the request alone is checked before its lane file is made.
            if (!desktopReadScopeIsCurrent(scope)) throw exactDesktopReadTargetChangedError();
        }
        return desktopOperationLaneCoordinator_->run(scope, access, [&] {
            return platform::MainActor::run([&] {
                TovikBridgeRequestContext::checkRequestIsActive();
                // The earlier check was made before the lane was held, so the target may have
                // changed since; the handler must not start on a stale one.
                if (validated && !desktopReadScopeIsCurrent(scope)) throw exactDesktopReadTargetChangedError();
                auto result = operation();
                TovikBridgeRequestContext::checkRequestIsActive();
                // The handler may have read while the window moved or the process restarted, so
                // its finished result is dropped by throwing instead of returning it.
                if (validated && !desktopReadScopeIsCurrent(scope)) throw exactDesktopReadTargetChangedError();
                return result;
            });
        });
    });
}

// Turns a request's target into a scope, or nullopt when it can't be pinned down. A
// ValidatedWindow already carries its identity and is wrapped without a provider read, so its
// first comparison with the desktop is the caller's desktopReadScopeIsCurrent.
std::optional<Scope> TovikBridgeServer::exactDesktopReadScope(const Target& target) const {
    return target.visit(platform::Overloaded{
        [&](const Target::Process& process) -> std::optional<Scope> {
            if (process.processIdentifier < 1) return std::nullopt;
            const auto first = processStartIdentityProvider_(process.processIdentifier);
            // Two reads must agree: 99 then 100 means the process identifier changed hands between
            // them, and neither value can be relied on.
            const auto second = processStartIdentityProvider_(process.processIdentifier);
            if (!first || first != second) return std::nullopt;
            return Scope::process(automation::ApplicationProcessIdentity{process.processIdentifier, *first});
        },
        [&](const Target::Window& window) -> std::optional<Scope> {
            const auto number = windowNumber(window.windowID);
            if (!number) return std::nullopt;
            auto scope = currentExactWindowReadScope(*number);
            if (!scope) return std::nullopt;
            const auto* exact = scope->as<Scope::Window>();
            if (exact == nullptr) return std::nullopt;
            if (window.expectedOwner && *window.expectedOwner != exact->identity.ownerProcessIdentifier)
                return std::nullopt;
            return scope;
        },
        [](const Target::ValidatedWindow& window) -> std::optional<Scope> { return Scope::window(window.identity); },
    });
}

// Owner, bounds and start identity come from separate calls, so they could describe different
// moments. Each is read a second time, and any difference gives nullopt, so that the identity
// isn't pieced together from before and after a change.
std::optional<Scope> TovikBridgeServer::currentExactWindowReadScope(std::uint32_t windowID) const {
    if (windowID == 0) return std::nullopt;
    const auto owner = windowOwnerProcessIdentifierProvider_(windowID);
    if (!owner || *owner <= 0) return std::nullopt;
    const auto bounds = windowBoundsProvider_(windowID);
    if (!bounds) return std::nullopt;
    const auto start = processStartIdentityProvider_(*owner);
    if (!start) return std::nullopt;
    if (windowOwnerProcessIdentifierProvider_(windowID) != owner) return std::nullopt;
    if (windowBoundsProvider_(windowID) != bounds) return std::nullopt;
    if (processStartIdentityProvider_(*owner) != start) return std::nullopt;
    automation::WindowMutationIdentity identity;
    identity.windowID = windowID;
    identity.ownerProcessIdentifier = *owner;
    identity.ownerProcessStartIdentity = *start;
    // desktopReadScopeIsCurrent treats a window identity without captured bounds as not current,
    // so this must be filled in.
    identity.capturedBounds = bounds;
    return Scope::window(identity);
}

// Compares a scope's recorded facts with one fresh read of each. Bounds must match exactly: an
// origin moved from x 0 to x 1 already makes the window stale. The start identity catches a
// restarted process that has the same identifier.
bool TovikBridgeServer::desktopReadScopeIsCurrent(const Scope& scope) const {
    return scope.visit(platform::Overloaded{
        [](const Scope::Global&) { return true; },
        [&](const Scope::Process& process) {
            const auto start = processStartIdentityProvider_(process.identity.processIdentifier);
            return start && *start == process.identity.processStartIdentity;
        },
        [&](const Scope::Window& window) {
            const auto& identity = window.identity;
            const auto number = windowNumber(identity.windowID);
            if (!number || !identity.capturedBounds) return false;
            const auto owner = windowOwnerProcessIdentifierProvider_(*number);
            const auto bounds = windowBoundsProvider_(*number);
            if (!owner || *owner != identity.ownerProcessIdentifier || !bounds || *bounds != *identity.capturedBounds)
                return false;
            const auto start = processStartIdentityProvider_(*owner);
            return start && *start == identity.ownerProcessStartIdentity;
        },
    });
}

} // namespace tovik::bridge

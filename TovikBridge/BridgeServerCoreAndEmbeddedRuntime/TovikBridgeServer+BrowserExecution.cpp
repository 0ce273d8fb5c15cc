#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

namespace tovik::bridge {

namespace {

using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using RefusalReason = DesktopActionOutcome::RefusalReason;
using IndeterminateEvidence = DesktopActionOutcome::IndeterminateEvidence;
using Mutation = TovikBridgeHandledResponse::Mutation;

const Delivery& browserExecutionDelivery() {
    static const Delivery delivery{Delivery::Mechanism::browserProtocol, Delivery::Mode::background};
    return delivery;
}

TovikBridgeJSONValue browserExecutionTextContent(const std::string& text) {
    return TovikBridgeJSONValue::object(
        {{"type", TovikBridgeJSONValue::string("text")}, {"text", TovikBridgeJSONValue::string(text)}});
}

// The answer of a provider that reported something, bound to the exact target the request ran on.
TovikBridgeBrowserToolResponse
browserExecutionToolResponse(const TovikBridgeBrowserExecutionResult& result,
                             const TovikBridgeBrowserConnectionReceipt& receipt, bool isError,
                             const std::optional<DesktopActionFailure>& failure) {
    const auto& provided = result.response();
    return TovikBridgeBrowserToolResponse{provided.content,
                                          isError,
                                          provided.meta,
                                          provided.structuredContent,
                                          receipt,
                                          result.completedCallCount(),
                                          result.dispatchedCallCount(),
                                          failure,
                                          result.providerSessionEpoch()};
}

TovikBridgeHandledResponse browserExecutionHandled(TovikBridgeBrowserToolResponse response,
                                                   std::optional<Mutation> mutation) {
    return TovikBridgeHandledResponse{TovikBridgeResponse::browserToolResponse(std::move(response)),
                                      std::move(mutation), std::nullopt, std::nullopt};
}

// Once the provider may have acted, a reply that names another connection can no longer be
// trusted to say what it did.
DesktopActionFailure browserExecutionReboundFailure(std::optional<Delivery> delivery) {
    return DesktopActionFailure::indeterminate(
        Route::local, std::move(delivery), IndeterminateEvidence::completionUnknown, std::nullopt,
        "Browser execution returned a different connection receipt.",
        "Observe the intended browser before retrying and update the runtime host.", std::nullopt);
}

bool isCanonicalScopedBrowserExecution(const TovikBridgeBrowserExecuteRequest& request) {
    const auto& receipt = request.expectedConnectionReceipt();
    return receipt && receipt->isCanonicalExecutionTarget() && request.expectedProviderSessionEpoch() &&
           request.connectionPolicy() &&
           (!request.elementPreflight() || request.elementPreflight()->isCanonical());
}

} // namespace

TovikBridgeHandledResponse
TovikBridgeServer::handleBrowserExecute(const TovikBridgeBrowserExecuteRequest& request) {
    return platform::MainActor::run([&] {
        if (request.calls() && request.calls()->empty())
            throw DesktopActionFailure::preDispatchRefusal(
                Route::local, RefusalReason::invalidRequest,
                "Browser execution requires at least one tool call.",
                "Provide one browser tool call before retrying.", std::nullopt, std::nullopt);

        auto& registry = browserHandoffGrantRegistry();
        // Declared before everything that may throw or build the answer, so the lease is given
        // back once, after the answer exists, on every way out.
        std::optional<TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease> lease;
        const platform::ScopeExit completeLease([&]() noexcept {
            if (lease)
                registry.completeSessionOperation(*lease);
        });

        const bool scoped = request.sessionID().has_value();
        const BrowserExecutionTarget target = [&] {
            if (!scoped)
                return browserExecutionTarget(request);
            const TovikBridgeBrowserSessionCaller caller = authenticatedBrowserSessionCaller();
            lease = registry.authorizeSession(*request.sessionID(), caller);
            if (!isCanonicalScopedBrowserExecution(request))
                throw DesktopActionFailure::preDispatchRefusal(
                    Route::local, RefusalReason::invalidRequest,
                    "Scoped browser execution requires an exact receipt, epoch, and canonical preflight.",
                    "Refresh scoped browser status before retrying.", std::nullopt, std::nullopt);
            const TovikBridgeBrowserConnectionReceipt& receipt = *request.expectedConnectionReceipt();
            return BrowserExecutionTarget{receipt, browserTargetDisposition(receipt)};
        }();

        std::optional<TovikBridgeBrowserExecutionResult> dispatched;
        try {
            if (!scoped) {
                dispatched.emplace(services_->browserExecute(request, target.receipt));
            } else {
                if (!browserSessionBootstrapProvider_)
                    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                                   "This Bridge host has no scoped browser session provider");
                dispatched.emplace(browserSessionBootstrapProvider_->browserSessionExecute(
                    *request.sessionID(), request, target.receipt));
            }
        } catch (const platform::CancellationError&) {
            // The provider had the request, so only a read can say for sure that nothing changed.
            const std::optional<platform::UUID> epoch =
                scoped ? request.expectedProviderSessionEpoch() : std::optional<platform::UUID>();
            if (request.isReadOnly())
                return browserExecutionHandled(
                    TovikBridgeBrowserToolResponse{
                        {browserExecutionTextContent("Browser read was cancelled after provider entry.")},
                        true,
                        std::nullopt,
                        std::nullopt,
                        target.receipt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        epoch},
                    std::nullopt);
            const auto failure = DesktopActionFailure::indeterminate(
                Route::bridge, browserExecutionDelivery(), IndeterminateEvidence::completionUnknown,
                std::nullopt, "Browser execution completion is indeterminate; exact progress is unavailable.",
                "Observe the exact browser before deciding which work remains unfinished.",
                "The browser provider was cancelled after accepting the execution request.");
            return browserExecutionHandled(
                TovikBridgeBrowserToolResponse{{browserExecutionTextContent(failure.message())},
                                               true,
                                               std::nullopt,
                                               std::nullopt,
                                               target.receipt,
                                               std::nullopt,
                                               std::nullopt,
                                               failure,
                                               epoch},
                Mutation{failure.outcome(), target.disposition});
        }
        const TovikBridgeBrowserExecutionResult& result = *dispatched;

        const bool readOnly = request.isReadOnly();
        const bool bound =
            result.connectionReceipt() == target.receipt &&
            (!scoped || result.providerSessionEpoch() == request.expectedProviderSessionEpoch());
        if (!bound) {
            if (readOnly)
                throw DesktopActionFailure::preDispatchRefusal(
                    Route::local, RefusalReason::targetUnavailable,
                    "Browser read returned a different connection receipt.",
                    "Refresh browser status and retry against its exact connection receipt.", std::nullopt,
                    std::nullopt);
            throw browserExecutionReboundFailure(std::nullopt);
        }

        const std::int64_t completed = result.completedCallCount();
        const std::int64_t dispatchedCount = result.dispatchedCallCount();
        if (readOnly) {
            const auto callCount = static_cast<std::int64_t>(request.resolvedCalls().size());
            const bool inRange = 0 <= completed && completed <= dispatchedCount && completed <= callCount &&
                                 dispatchedCount <= callCount;
            const bool complete =
                result.response().isError || (completed == callCount && !result.actionFailure());
            if (!inRange || !complete)
                throw DesktopActionFailure::preDispatchRefusal(
                    Route::local, RefusalReason::targetUnavailable,
                    "Receipt-bound browser read did not complete canonically.",
                    "Refresh browser status and retry against its exact connection receipt.", std::nullopt,
                    std::nullopt);
            // A read reports no action, so a failure it names has nothing to attribute.
            return browserExecutionHandled(
                browserExecutionToolResponse(result, target.receipt, result.response().isError, std::nullopt),
                std::nullopt);
        }

        const std::int64_t mutations = request.mutationCallCount();
        if (!(0 <= completed && completed <= dispatchedCount && dispatchedCount <= mutations))
            throw browserExecutionReboundFailure(browserExecutionDelivery());
        const auto units = DesktopActionOutcome::DispatchUnitCount::make(dispatchedCount);
        if (!units)
            return browserNoDispatchHandledResponse(result, target);

        std::optional<DesktopActionFailure> failure;
        if (const auto& reported = result.actionFailure()) {
            const auto& state = reported->outcome().dispatchState();
            const bool counted =
                !state.is<DesktopActionOutcome::DispatchState::None>() && state.unitCount() == units;
            failure =
                counted ? reported->routed(Route::bridge)
                        : browserProviderIndeterminateFailure(
                              completed, *units,
                              "The browser provider returned incomplete or contradictory result semantics.");
        } else if (result.response().isError || completed != mutations) {
            failure = browserProviderIndeterminateFailure(
                completed, *units,
                "The browser provider returned incomplete or contradictory result semantics.");
        }
        const DesktopActionOutcome outcome =
            failure ? failure->outcome()
                    : DesktopActionOutcome::dispatchedUnverified(
                          Route::local, browserExecutionDelivery(),
                          DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, units);
        return browserExecutionHandled(
            browserExecutionToolResponse(result, target.receipt, failure.has_value(), failure),
            Mutation{outcome, target.disposition});
    });
}

TovikBridgeHandledResponse
TovikBridgeServer::browserNoDispatchHandledResponse(const TovikBridgeBrowserExecutionResult& result,
                                                    const BrowserExecutionTarget& target) {
    const auto& failure = result.actionFailure();
    const bool accepted = [&] {
        if (result.completedCallCount() != 0 || !failure)
            return false;
        const DesktopActionOutcome& outcome = failure->outcome();
        return outcome.state() == DesktopActionOutcome::State::refused &&
               outcome.dispatchState().is<DesktopActionOutcome::DispatchState::None>() &&
               outcome.retrySafety() == DesktopActionOutcome::RetrySafety::safe &&
               outcome.refusalReason().has_value();
    }();
    if (!accepted)
        throw DesktopActionFailure::indeterminate(
            Route::bridge, browserExecutionDelivery(), IndeterminateEvidence::completionUnknown, std::nullopt,
            "Browser provider returned contradictory zero-progress semantics.",
            "Observe the exact browser before retrying and update the runtime host.", std::nullopt);
    const DesktopActionFailure routed = failure->routed(Route::bridge);
    TovikBridgeBrowserToolResponse response =
        browserExecutionToolResponse(result, target.receipt, true, routed);
    response.completedCallCount = 0;
    response.dispatchedCallCount = 0;
    return browserExecutionHandled(std::move(response), Mutation{routed.outcome(), target.disposition});
}

DesktopActionFailure TovikBridgeServer::browserProviderIndeterminateFailure(
    std::int64_t completedCallCount, DesktopActionOutcome::DispatchUnitCount dispatchedCallCount,
    const std::string& causeDescription) {
    return DesktopActionFailure::indeterminate(
        Route::bridge, browserExecutionDelivery(), IndeterminateEvidence::completionUnknown,
        dispatchedCallCount,
        "Browser execution completion is indeterminate (" + std::to_string(completedCallCount) +
            " completed, " + std::to_string(dispatchedCallCount.rawValue()) + " dispatched or accepted).",
        "Observe the exact browser before resuming unfinished work.", causeDescription);
}

} // namespace tovik::bridge

#include "Platform/Core/LoggedError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <limits>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/PinnedWindowLiveState.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PinnedWindowStaleness.hpp"

namespace tovik::bridge {

namespace {

using Op = TovikBridgeOperation;
using Code = TovikBridgeErrorCode;
using Stage = TovikBridgeOperationResultSemantics::FailureStage;
using Completion = automation::DesktopMutationWatermarkStore::MutationCompletion;

constexpr std::uint64_t kBarrierWaitNanoseconds = 15'000'000'000;

TovikBridgeErrorEnvelope internalError(std::string message, std::optional<std::string> details,
                                       bool operationMayHaveCompleted = false) {
    return TovikBridgeErrorEnvelope(Code::internalError, std::move(message), std::move(details), std::nullopt,
                                    std::nullopt, std::nullopt, operationMayHaveCompleted);
}

std::string describe(const std::exception_ptr& error) { return platform::localizedDescriptionOf(error); }

bool bypassesOuterDesktopMutationLane(const TovikBridgeRequest& request) {
    const Op op = request.unwrappedOperationRequest().operation();
    return op == Op::agentExecutionTrace || op == Op::literalInsert || op == Op::clipboardTextWrite ||
           op == Op::clipboardImageWrite;
}

// Nothing was dispatched: the failure's outcome says so.
bool dispatchedNothing(const std::exception_ptr& error) {
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    return failure != nullptr && failure->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>();
}

// The time an observation is stamped with as its mutation's completion. A completion left to the
// store's resolver has none yet: the observation then says only that it may not be preserved.
std::optional<platform::Date> recordedCompletionTime(const Completion& completion) {
    if (!completion.recorded) return std::nullopt;
    return completion.cutoff;
}

// Cancels the begun mutation and rethrows `refusal`: nothing was dispatched, whether or not the
// cancellation could be written. One that cannot (no memory even to keep it for later) leaves the
// record pending, which keeps observations stale and changes nothing else; it is logged as
// `failedCancel`.
[[noreturn]] void cancelAndRethrow(automation::DesktopMutationWatermarkStore& store,
                                   const automation::DesktopMutationWatermarkStore::PendingMutation& pending,
                                   const std::exception_ptr& refusal, std::string_view failedCancel,
                                   const platform::log::Logger& logger) {
    try {
        store.cancelMutation(pending);
    } catch (...) {
        logger.error([&] {
            return platform::log::format("{}: {}", platform::log::Public{std::string(failedCancel)},
                                         platform::log::Public{platform::loggedDescriptionOf(std::current_exception())});
        });
    }
    std::rethrow_exception(refusal);
}

// The refusal of a mutation whose barrier could not be begun: nothing was dispatched, and the
// cause (a full disk, no descriptor, an unsafe coordination folder) is said. No refusal reason
// names a host that cannot write its own records, so the one peers know it by stays; the words
// say what failed and what the user can do, which is not to update anything.
TovikBridgeErrorEnvelope barrierRefusal(const TovikBridgeRequestPlan& plan, const std::exception_ptr& cause) {
    const std::string description = describe(cause);
    const auto failure = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
        "The host could not record this change before making it, so nothing was sent: " + description,
        "Nothing was sent. Free room on the host's disk, or let the host write its coordination folder again "
        "(the cause names what failed), then send the request again.",
        description, std::nullopt);
    return TovikBridgeOperationResultSemantics::canonicalFailure(
        TovikBridgeErrorEnvelope(Code::internalError, failure, description), plan, Stage::runtimeIncompatible);
}

// The refusal of a request given up before anything was dispatched for it.
TovikBridgeErrorEnvelope cancelledBeforeDispatch(const TovikBridgeRequestPlan& plan) {
    return TovikBridgeOperationResultSemantics::canonicalFailure(
        TovikBridgeErrorEnvelope(Code::timeout, "Bridge request was cancelled before dispatch"), plan,
        Stage::requestCancelled);
}

bool aimsAtTheShownWindow(TovikBridgeOperation operation) {
    return operation == TovikBridgeOperation::focusWindow || operation == TovikBridgeOperation::closeWindow ||
           operation == TovikBridgeOperation::backgroundCloseWindow ||
           operation == TovikBridgeOperation::maximizeWindow;
}

// Runs one pre-dispatch check of `plan`; what it refuses is thrown as the plan's canonical
// refusal, a cancellation as "cancelled before dispatch", anything else unchanged.
template <typename Check>
void checkedBeforeDispatch(const TovikBridgeRequestPlan& plan, const Check& check) {
    try {
        check();
    } catch (const platform::CancellationError&) {
        throw cancelledBeforeDispatch(plan);
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        throw TovikBridgeOperationResultSemantics::canonicalFailure(
            envelope, plan, TovikBridgeOperationResultSemantics::preDispatchStage(envelope.errorCode()));
    }
}

// The lanes a mutation of `scope` takes: its own while the process generation (and, for a window,
// the window of that owner) it names exists, else the nearest enclosing lane that does, so that
// numbers in a request open no lane file for a target that is not there.
template <typename OwnerOf, typename StartOf>
automation::DesktopOperationScope liveMutationLaneScope(const automation::DesktopOperationScope& scope,
                                                        const OwnerOf& windowOwner, const StartOf& processStart) {
    using Scope = automation::DesktopOperationScope;
    const auto liveProcess = [&](std::int32_t processIdentifier, std::uint64_t startIdentity) {
        if (processIdentifier < 1) return false;
        const auto start = processStart(processIdentifier);
        return start && *start == startIdentity;
    };
    return scope.visit(platform::Overloaded{
        [&](const Scope::Global&) { return scope; },
        [&](const Scope::Process& process) {
            return liveProcess(process.identity.processIdentifier, process.identity.processStartIdentity)
                       ? scope
                       : Scope::global();
        },
        [&](const Scope::Window& window) {
            const auto& identity = window.identity;
            if (!liveProcess(identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity))
                return Scope::global();
            // A window that has left the window list (a minimized one may) shares its owner's lane.
            const bool listed = identity.windowID > 0 && identity.windowID <= std::numeric_limits<std::uint32_t>::max() &&
                                windowOwner(static_cast<std::uint32_t>(identity.windowID)) ==
                                    identity.ownerProcessIdentifier;
            if (listed) return scope;
            return Scope::process(
                automation::ApplicationProcessIdentity{identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity});
        },
    });
}

} // namespace

TovikBridgeHandledResponse TovikBridgeServer::handleAuthorizedWithDesktopMutationBarrier(
    const TovikBridgeRequestPlan& plan, const std::optional<TovikBridgePeer>& peer,
    const automation::PermissionsStatus& permissions) {
    return platform::MainActor::run([&] {
        const TovikBridgeRequest& request = plan.request();
        if (bypassesOuterDesktopMutationLane(request)) return handleAuthorized(request, peer, permissions);
        const bool serviceLane =
            plan.descriptor().lane.nativeOwnership == TovikBridgeOperationResultSemantics::NativeLaneOwnership::service &&
            services_->ownsDesktopOperationLane(request.operation());
        const auto owned = [&] { return handleAuthorizedWithOwnedDesktopOperationLane(plan, peer, permissions); };
        if (plan.target().desktopReadOperationLane && !serviceLane)
            return withValidatedDesktopReadOperationLane(plan, *plan.target().desktopReadOperationLane, owned);
        if (serviceLane || !plan.isMutating()) return owned();
        // The target is checked before any lane is taken: lane files are named by numbers from the
        // request, and one made for a target that is refused would stay in the coordination root for
        // good. The request's liveness is checked where the barrier is begun, as for every mutation.
        checkedBeforeDispatch(plan, [&] { validatePinnedWindowMutation(plan); });
        bool laneTaken = false;
        try {
            return desktopOperationLaneCoordinator_->run(
                liveMutationLaneScope(plan.target().desktopOperationScope, windowOwnerProcessIdentifierProvider_,
                                      processStartIdentityProvider_),
                automation::DesktopOperationAccess::write, [&] {
                    laneTaken = true;
                    return platform::MainActor::run(owned);
                });
        } catch (const platform::CancellationError&) {
            // Given up while it waited for its lane, the request has run nothing.
            if (laneTaken) throw;
            throw cancelledBeforeDispatch(plan);
        }
    });
}

TovikBridgeHandledResponse TovikBridgeServer::handleAuthorizedWithOwnedDesktopOperationLane(
    const TovikBridgeRequestPlan& plan, const std::optional<TovikBridgePeer>& peer,
    const automation::PermissionsStatus& permissions) {
    const TovikBridgeRequest& request = plan.request();
    if (!plan.isMutating()) return handleAuthorized(request, peer, permissions);
    const auto store = desktopMutationWatermarkStore_;
    if (!store) {
        validatePreDispatchState(plan);
        return handleAuthorized(request, peer, permissions);
    }
    validatePreDispatchState(plan);

    std::optional<automation::DesktopMutationWatermarkStore::PendingMutation> begun;
    try {
        begun = store->beginMutationCancellable(platform::WallClock::system()->now(),
                                                plan.target().desktopOperationScope, kBarrierWaitNanoseconds);
    } catch (const platform::CancellationError&) {
        // A stopping host, or a peer gone, ended the wait for the lock.
        throw cancelledBeforeDispatch(plan);
    } catch (const TovikError& error) {
        // Another process of the user held the lock past the barrier's own wait or the request's
        // deadline, whichever came first: the peer hears the time-out, and that nothing was run.
        if (error.is<TovikError::Timeout>())
            throw TovikBridgeOperationResultSemantics::canonicalFailure(
                TovikBridgeErrorEnvelope(Code::timeout, error.localizedDescription()), plan,
                Stage::requestCancelled);
        throw barrierRefusal(plan, std::current_exception());
    } catch (...) {
        throw barrierRefusal(plan, std::current_exception());
    }
    const auto pending = *begun;

    try {
        validatePreDispatchState(plan);
    } catch (...) {
        cancelAndRethrow(*store, pending, std::current_exception(),
                         "Could not cancel the desktop mutation barrier; operation was not executed", logger_);
    }

    // From here on the barrier is resolved whatever happens, the peer's departure included.
    std::optional<TovikBridgeHandledResponse> handled;
    std::exception_ptr handlerError;
    try {
        handled = handleAuthorized(request, peer, permissions);
    } catch (...) {
        handlerError = std::current_exception();
    }
    if (handlerError && dispatchedNothing(handlerError))
        cancelAndRethrow(*store, pending, handlerError,
                         "Could not cancel the desktop mutation barrier after pre-dispatch refusal", logger_);
    const auto annotated = completeDesktopMutation(
        pending, request, handled ? std::optional(handled->response) : std::nullopt, *store);
    if (handlerError) std::rethrow_exception(handlerError);
    if (!handled || !annotated) throw internalError("Desktop operation returned neither a response nor an error", std::nullopt);
    handled->response = *annotated;
    return *handled;
}

void TovikBridgeServer::validatePreDispatchState(const TovikBridgeRequestPlan& plan) const {
    checkedBeforeDispatch(plan, [&] {
        TovikBridgeRequestContext::checkRequestIsActive();
        validatePinnedWindowMutation(plan);
    });
}

void TovikBridgeServer::validatePinnedWindowMutation(const TovikBridgeRequestPlan& plan) const {
    const auto& pinned = plan.target().pinnedWindowMutation;
    if (!pinned) return;
    const auto& identity = pinned->identity;
    if (!identity.capturedBounds)
        throw TovikBridgeErrorEnvelope(Code::invalidRequest, "Pinned window mutation receipt requires capture-time bounds");
    // A window that is not the one its listing gave is no mistake of the request: the listing
    // gives the current target, and nothing was sent. A number no window can carry names none.
    automation::PinnedWindowStaleness::LiveWindow live;
    if (identity.windowID >= 0 && identity.windowID <= std::numeric_limits<std::uint32_t>::max()) {
        const auto* target = pinned->target.as<automation::WindowTarget::WindowId>();
        if (target == nullptr || target->windowId != identity.windowID)
            throw TovikBridgeErrorEnvelope(Code::invalidRequest,
                                           "Pinned window mutation target does not name the window of its receipt");
        const auto windowID = static_cast<std::uint32_t>(identity.windowID);
        live = {windowOwnerProcessIdentifierProvider_(windowID), windowBoundsProvider_(windowID),
                processStartIdentityProvider_(identity.ownerProcessIdentifier)};
    }
    if (auto refused = automation::PinnedWindowStaleness::refusal(identity, live, DesktopActionOutcome::Route::bridge))
        throw TovikBridgeErrorEnvelope(Code::notFound, std::move(*refused));
    // A focus, a close or a maximize aims at the window as it was listed, shown; one minimized since is
    // another target (a move or a resize of it still applies, and restoring it is the point).
    if (identity.isMinimized == false && aimsAtTheShownWindow(plan.request().unwrappedOperationRequest().operation()) &&
        automation::PinnedWindowLiveState::minimizedNow(identity) == true)
        throw TovikBridgeErrorEnvelope(
            Code::notFound, automation::PinnedWindowStaleness::minimized(identity, DesktopActionOutcome::Route::bridge));
}

std::optional<TovikBridgeResponse> TovikBridgeServer::completeDesktopMutation(
    const automation::DesktopMutationWatermarkStore::PendingMutation& pending, const TovikBridgeRequest& request,
    const std::optional<TovikBridgeResponse>& response, automation::DesktopMutationWatermarkStore& store) {
    std::optional<Completion> completed;
    try {
        completed = store.completeMutation(pending, platform::WallClock::system()->now());
    } catch (...) {
        const std::string description = describe(std::current_exception());
        logger_.error("Desktop mutation barrier finalization failed: {}", platform::log::Private(description));
        throw internalError("The desktop operation completed, but its snapshot safety barrier could not be finalized",
                            description, true);
    }
    const Completion& completion = *completed;
    std::optional<TovikBridgeResponse> annotated;
    if (response) annotated = annotatingDesktopMutationCompletion(*response, completion);
    if (completion.allowsObservationPreservation) {
        if (const auto snapshotID = preservedSnapshotID(request, annotated)) {
            try {
                if (const auto snapshots = services_->snapshots())
                    static_cast<void>(snapshots->invalidateImplicitLatestSnapshot(completion.cutoff, snapshotID,
                                                                                  completion.cutoff));
            } catch (...) {
                logger_.error("Failed to preserve bridge observation after desktop mutation: {}",
                              platform::log::Private(describe(std::current_exception())));
            }
        }
    }
    return annotated;
}

TovikBridgeResponse TovikBridgeServer::annotatingDesktopMutationCompletion(const TovikBridgeResponse& response,
                                                                          const Completion& completion) {
    if (const auto* observation = response.as<TovikBridgeResponse::DesktopObservation>()) {
        auto result = observation->value;
        if (result.elements) result.elements = annotatingDetectionResult(*result.elements, completion);
        result.diagnostics.desktopMutationCompletedAt = recordedCompletionTime(completion);
        result.diagnostics.desktopMutationPreservationAllowed = completion.allowsObservationPreservation;
        return TovikBridgeResponse::desktopObservation(std::move(result));
    }
    if (const auto* detection = response.as<TovikBridgeResponse::ElementDetection>())
        return TovikBridgeResponse::elementDetection(annotatingDetectionResult(detection->value, completion));
    return response;
}

automation::ElementDetectionResult TovikBridgeServer::annotatingDetectionResult(const automation::ElementDetectionResult& result,
                                                                                const Completion& completion) {
    const auto& metadata = result.metadata;
    return automation::ElementDetectionResult{
        result.snapshotId, result.screenshotPath, result.elements,
        automation::DetectionMetadata(metadata.detectionTime, metadata.elementCount, metadata.method, metadata.warnings,
                                      metadata.windowContext, metadata.isDialog, metadata.truncationInfo, std::nullopt,
                                      recordedCompletionTime(completion), completion.allowsObservationPreservation,
                                      std::nullopt)};
}

} // namespace tovik::bridge

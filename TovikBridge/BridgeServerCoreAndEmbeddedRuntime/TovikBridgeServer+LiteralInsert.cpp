#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardMutationResultSemantics.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

constexpr std::int64_t kLiteralInsertSnapshotMaximumLength = 256;
constexpr std::int64_t kLiteralInsertTextMaximumLength = 8192;

DesktopActionFailure literalInsertRequestRefusal() {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "Inspect an exact window with a readable focused text control before inserting text.", std::nullopt,
        std::nullopt, std::nullopt);
}

bool literalInsertLengthFits(const std::string& value, std::int64_t maximum) {
    const std::int64_t units = platform::text::utf16Length(value);
    return units >= 1 && units <= maximum;
}

// Finishes the lease after an insertion that did not complete normally; that finish's own error
// would only hide the one that matters.
void finishLiteralInsertLeaseRequiringObservation(automation::SnapshotManagerProtocol& store,
                                                  const automation::SnapshotMutationLease& lease) {
    try {
        store.finishSnapshotMutation(lease, true);
    } catch (...) {
        // The insertion's error is passed on instead.
    }
}

// The snapshot's lease, taken before anything is pasted: a snapshot that already drove a
// mutation, or one the store cannot lease, is refused with nothing sent, as every other input's is.
automation::SnapshotMutationLease beginLiteralInsertLease(automation::SnapshotManagerProtocol& store,
                                                          const std::string& snapshot) {
    try {
        return store.beginSnapshotMutation(snapshot);
    } catch (const TovikError& error) {
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
            error.userMessage(), "Inspect the window again before inserting text.", std::nullopt,
            error.standardCode());
    }
}

} // namespace

TovikBridgeHandledResponse TovikBridgeServer::handleLiteralInsert(const TovikBridgeRequest& request) {
    return platform::MainActor::run([&]() -> TovikBridgeHandledResponse {
        TovikBridgeRequestContext::checkRequestIsActive();
        const auto* insert = request.payload<TovikBridgeRequest::LiteralInsert>();
        if (insert == nullptr ||
            !literalInsertLengthFits(insert->snapshot, kLiteralInsertSnapshotMaximumLength) ||
            !literalInsertLengthFits(insert->text, kLiteralInsertTextMaximumLength))
            throw literalInsertRequestRefusal();
        const std::shared_ptr<automation::SnapshotManagerProtocol> store = services_->snapshots();
        if (!store->ownsSnapshot(insert->snapshot))
            throw literalInsertRequestRefusal();
        const std::optional<automation::ElementDetectionResult> detection =
            store->getDetectionResult(insert->snapshot);
        if (!detection)
            throw literalInsertRequestRefusal();
        const std::optional<automation::WindowContext>& context = detection->metadata.windowContext;
        if (!context || !context->windowMutationIdentity || !context->windowBounds ||
            !context->windowID || *context->windowID != context->windowMutationIdentity->windowID ||
            !context->applicationProcessId ||
            *context->applicationProcessId != context->windowMutationIdentity->ownerProcessIdentifier ||
            !context->focusedElement)
            throw literalInsertRequestRefusal();
        const auto service =
            std::dynamic_pointer_cast<automation::LiteralInsertServiceProtocol>(services_->automation());
        if (!service)
            throw literalInsertRequestRefusal();

        const automation::SnapshotMutationLease lease = beginLiteralInsertLease(*store, insert->snapshot);
        std::optional<automation::LiteralInsertResult> result;
        try {
            const automation::UIAutomationTarget::ExactWindow target(
                *context->windowMutationIdentity, *context->windowBounds, context->focusedElement);
            // The insertion takes the receiver's lane, then the user's paste transaction inside
            // it, so that no paste of any process of the user interleaves with this one nor
            // waits for a busy receiver.
            result = service->literalInsert(insert->text, target, insert->snapshot, literalInsertClipboard(),
                                            *clipboardPasteTransactionGate_,
                                            [] { TovikBridgeRequestContext::checkRequestIsActive(); });
        } catch (...) {
            finishLiteralInsertLeaseRequiringObservation(*store, lease);
            throw;
        }
        try {
            store->finishSnapshotMutation(lease, result->requires_fresh_observation);
        } catch (...) {
            // The insertion stands; only the agent's next step changes.
            result->requires_fresh_observation = true;
            if (!result->error)
                result->error = automation::LiteralInsertError(
                    "SNAPSHOT_FINISH_FAILED",
                    "The insertion result is retained; inspect again before another input.");
        }
        // The receipt records what was dispatched, whatever the service's own verdict; that
        // travels in the result.
        return TovikBridgeHandledResponse{
            TovikBridgeResponse::literalInsert(std::move(*result)),
            TovikBridgeHandledResponse::Mutation{
                DesktopActionOutcome::dispatchedUnverified(
                    DesktopActionOutcome::Route::local,
                    automation::ClipboardMutationResultSemantics::delivery(),
                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    DesktopActionOutcome::DispatchUnitCount::one()),
                TovikBridgeHandledResponse::Mutation::TargetDisposition::global()},
            std::nullopt, std::nullopt};
    });
}

} // namespace tovik::bridge

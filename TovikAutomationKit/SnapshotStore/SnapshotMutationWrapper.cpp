/*
 * Brackets a mutation with a lease from the snapshot store and turns lease trouble into
 * DesktopActionFailure. withSnapshotMutation calls beginLease first, then settleAfterSuccess if
 * the operation returned or settleAfterFailure if it threw; without a lease neither is called. The
 * boolean given to finishSnapshotMutation decides whether the snapshot can drive another mutation.
 * Refusals made before the operation ran and doubts that arise after it are kept apart, because
 * only the former prove that nothing was dispatched.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationWrapper.hpp"

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::detail {

namespace {

// An absent identity leaves the failure as it is, so callers can pass their optional straight
// through.
DesktopActionFailure attributedToTarget(const DesktopActionFailure& failure,
                                        const std::optional<DesktopTargetIdentity>& targetIdentity) {
    if (!targetIdentity)
        return failure;
    return failure.attributed(actionTargetReceipt(*targetIdentity));
}

// A settlement after a failed mutation is best effort: the mutation's own failure wins.
void settleIgnoringFailure(SnapshotManagerProtocol& store, const SnapshotMutationLease& lease,
                           bool requiresFreshObservation) {
    try {
        store.finishSnapshotMutation(lease, requiresFreshObservation);
    } catch (...) {
        // Ignored on purpose.
    }
}

} // namespace

std::optional<SnapshotMutationLease> beginLease(SnapshotManagerProtocol& store,
                                                const std::optional<std::string>& snapshotId,
                                                const std::optional<DesktopTargetIdentity>& targetIdentity) {
    if (!snapshotId)
        return std::nullopt;
    // The store gets the trimmed text: "  \nabc\t" asks for the lease of "abc", while " \n\t"
    // becomes empty and yields no lease.
    const auto trimmed = platform::text::trimmingWhitespacesAndNewlines(*snapshotId);
    if (trimmed.empty())
        return std::nullopt;
    try {
        return store.beginSnapshotMutation(trimmed);
    } catch (const TovikError& error) {
        if (!error.is<TovikError::SnapshotStale>())
            throw;
        // The operation has not started at this point, which is what makes a pre-dispatch refusal
        // true here.
        throw attributedToTarget(DesktopActionFailure::preDispatchRefusal(
                                     DesktopActionOutcome::Route::local,
                                     DesktopActionOutcome::RefusalReason::targetUnavailable,
                                     error.localizedDescription(), std::string(FreshObservationHint::retry),
                                     std::nullopt, StandardErrorCode::snapshotStale),
                                 targetIdentity);
    }
}

void settleAfterSuccess(SnapshotManagerProtocol& store, const SnapshotMutationLease& lease,
                        const std::optional<DesktopActionOutcome>& outcome, bool requiresFreshObservation,
                        const std::optional<DesktopTargetIdentity>& targetIdentity) {
    try {
        store.finishSnapshotMutation(lease, requiresFreshObservation);
    } catch (...) {
        // The text has to be taken inside the handler, while std::current_exception still refers
        // to the settlement error.
        const auto cause = platform::localizedDescriptionOf(std::current_exception());
        // The mutation has already run, so this must not read as a refusal. A reported outcome
        // lends its route, delivery and unit count; without one the route is local and the other
        // two stay empty.
        throw attributedToTarget(
            DesktopActionFailure::indeterminate(
                outcome ? outcome->route() : DesktopActionOutcome::Route::local,
                outcome ? outcome->delivery() : std::nullopt,
                DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                outcome ? outcome->projection().dispatchedUnitCount() : std::nullopt,
                "Action completed, but Tovik could not finalize its snapshot mutation lease.",
                "Observe the target before any retry and do not reuse this snapshot.", cause),
            targetIdentity);
    }
}

void settleAfterFailure(SnapshotManagerProtocol& store, const SnapshotMutationLease& lease,
                        const std::exception_ptr& failure) {
    // Any failure not caught below leaves the lease begun: nobody knows what the mutation did.
    try {
        // Rethrowing lets the handlers below choose by exception type. The pointer must not be
        // null, and each path out of here throws, as [[noreturn]] demands.
        std::rethrow_exception(failure);
    } catch (const SnapshotTargetReceiptPreDispatchError& error) {
        // The receipt was unusable, so nothing was dispatched: the snapshot stays usable.
        settleIgnoringFailure(store, lease, false);
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            error.localizedDescription(), std::string(FreshObservationHint::retry),
            error.receiptError().localizedDescription(), StandardErrorCode::snapshotStale);
    } catch (const DesktopActionFailure& error) {
        // The failure's own projection picks the flag: a refusal before dispatch releases the
        // snapshot, a lost response uses it up.
        settleIgnoringFailure(store, lease, error.outcome().projection().requiresFreshObservation());
        // The handler inside settleIgnoringFailure has ended by now, so this rethrows the
        // mutation's failure and not a store error.
        throw;
    }
}

} // namespace tovik::automation::detail

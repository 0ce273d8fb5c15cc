/*
 * Builds, checks and converts the payload of an operation receipt. There are two ways in: make
 * refuses inconsistent fields by returning nothing, while decode fills the fields as they arrive
 * and leaves judgement to validateSessionState and validateTargetState, which throw a mismatch
 * naming the broken rule. Both ways share the deterministic request ID and the test for a
 * canonical targetless failure. Target validation ends in resolvedTargetIdentity, so identity
 * errors raised there reach the caller too.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptPayload.hpp"

#include <limits>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

using Error = TovikBridgeOperationReceiptError;
using Target = TovikBridgeOperationTargetReceipt;

} // namespace

std::optional<TovikBridgeOperationReceiptPayload> TovikBridgeOperationReceiptPayload::make(
    platform::UUID requestID, platform::UUID sessionID, TovikBridgeOperationSessionSequence sessionSequence,
    std::string sessionAttestationSHA256, platform::UUID listenerInstanceID, std::string listenerPublicKeySHA256,
    platform::UUID clientInstanceID, TovikBridgeOperationProcessIdentity host, TovikBridgeOperationProcessIdentity client,
    TovikBridgeOperation operation, std::string requestSHA256, std::string responseSHA256,
    std::optional<TovikBridgeOperationTargetReceipt> target,
    std::optional<automation::FocusedElementIdentity> focusedElement,
    std::optional<TovikBridgeTargetAttributionFailure> targetAttributionFailure,
    std::optional<std::vector<TovikBridgeOperationTargetEvidence>> targetAttributionEvidence,
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence,
    std::optional<DesktopActionOutcome::Projection> outcome, std::int64_t remainingClaimCount,
    std::int64_t startedAtUnixMilliseconds, std::int64_t completedAtUnixMilliseconds) {
    // With a target, a failure must be absent; without one, a failure or a canonical refusal must
    // explain the gap. A process target plus a failure gives false, and so does no target with a
    // refusal on the local route.
    const bool targetOrFailure =
        target.has_value() ? !targetAttributionFailure.has_value()
                           : (targetAttributionFailure.has_value() || isCanonicalTargetlessFailureOutcome(outcome));
    if (!targetOrFailure) return std::nullopt;
    // Compares presence, not content: an empty evidence vector still counts as given and needs a
    // failure beside it.
    if (targetAttributionEvidence.has_value() != targetAttributionFailure.has_value()) return std::nullopt;
    // The ID is recomputed from session and sequence, so one made for sequence 4 is refused with
    // sequence 5.
    if (requestID != TovikBridgeOperationReceiptCoding::deterministicRequestID(sessionID, sessionSequence)) {
        return std::nullopt;
    }
    if (sessionAttestationSHA256.empty() || remainingClaimCount < 0) return std::nullopt;
    // The target is tested before its kind is asked, so a focused element without a target is
    // refused instead of reading an empty optional.
    if (focusedElement && !(target && target->is<Target::Window>())) return std::nullopt;

    // schemaVersion_ is not assigned below and keeps its default of 1. The moves start only here
    // because the checks above still read the parameters.
    TovikBridgeOperationReceiptPayload payload;
    payload.requestID_ = requestID;
    payload.sessionID_ = sessionID;
    payload.sessionSequence_ = sessionSequence;
    payload.sessionAttestationSHA256_ = std::move(sessionAttestationSHA256);
    payload.listenerInstanceID_ = listenerInstanceID;
    payload.listenerPublicKeySHA256_ = std::move(listenerPublicKeySHA256);
    payload.clientInstanceID_ = clientInstanceID;
    payload.host_ = std::move(host);
    payload.client_ = std::move(client);
    payload.operation_ = operation;
    payload.requestSHA256_ = std::move(requestSHA256);
    payload.responseSHA256_ = std::move(responseSHA256);
    payload.target_ = std::move(target);
    payload.focusedElement_ = std::move(focusedElement);
    payload.targetAttributionFailure_ = std::move(targetAttributionFailure);
    payload.targetAttributionEvidence_ = std::move(targetAttributionEvidence);
    payload.selectedLeafEvidence_ = std::move(selectedLeafEvidence);
    payload.outcome_ = std::move(outcome);
    payload.remainingClaimCount_ = remainingClaimCount;
    payload.startedAtUnixMilliseconds_ = startedAtUnixMilliseconds;
    payload.completedAtUnixMilliseconds_ = completedAtUnixMilliseconds;
    return payload;
}

// Repeats the session rules of make for payloads that came through decode, and reports one shared
// mismatch for the three conditions, so the caller cannot tell which failed.
void TovikBridgeOperationReceiptPayload::validateSessionState() const {
    if (requestID_ != TovikBridgeOperationReceiptCoding::deterministicRequestID(sessionID_, sessionSequence_) ||
        sessionAttestationSHA256_.empty() || remainingClaimCount_ < 0) {
        throw Error::receiptMismatch("operation session state");
    }
}

// Works from the absent target to the present one, and the order decides which mismatch is
// reported when several rules are broken. After the first two checks exactly one of target and
// failure is set, which is what makes the later dereference of target_ valid.
void TovikBridgeOperationReceiptPayload::validateTargetState() const {
    // Only a canonical refusal may stand alone: a focused element, attribution evidence or leaf
    // evidence would describe a target that was not named. Even an empty leaf evidence vector
    // counts as present.
    if (!target_ && !targetAttributionFailure_) {
        if (focusedElement_ || targetAttributionEvidence_ || selectedLeafEvidence_ ||
            !isCanonicalTargetlessFailureOutcome(outcome_)) {
            throw Error::receiptMismatch("targetless failure state");
        }
        return;
    }
    if (target_ && targetAttributionFailure_) throw Error::receiptMismatch("target attribution state");
    if (targetAttributionEvidence_.has_value() != targetAttributionFailure_.has_value()) {
        throw Error::receiptMismatch("target attribution evidence state");
    }
    if (targetAttributionFailure_) {
        if (focusedElement_ || selectedLeafEvidence_) throw Error::receiptMismatch("failed target state");
        return;
    }
    // Browsers are settled here because they resolve to no desktop identity; falling through to
    // the last check would report them as lacking one.
    if (const Target::Browser* browser = target_->as<Target::Browser>()) {
        // No local process or bundle, a known channel and a canonical DevTools identity.
        if (focusedElement_ || !browser->receipt.isCanonicalExternalTarget()) {
            throw Error::receiptMismatch("browser target identity");
        }
        return;
    }
    // Resolving does the remaining focus checks for process and global targets and may throw by
    // itself. At this point a missing identity is accepted only for the global desktop.
    const std::optional<automation::DesktopTargetIdentity> identity = resolvedTargetIdentity();
    if (!identity && !target_->is<Target::Global>()) throw Error::receiptMismatch("stable target identity");
}

// Picks by target kind. Focus belongs to windows alone, so the other three kinds throw a mismatch
// when one is set; a decoded payload can reach that state because decode applies no rules.
std::optional<automation::DesktopTargetIdentity> TovikBridgeOperationReceiptPayload::resolvedTargetIdentity() const {
    if (!target_) return std::nullopt;
    return target_->visit(platform::Overloaded{
        [&](const Target::Browser&) -> std::optional<automation::DesktopTargetIdentity> {
            if (focusedElement_) throw Error::receiptMismatch("browser target focus");
            return std::nullopt;
        },
        [&](const Target::Global&) -> std::optional<automation::DesktopTargetIdentity> {
            if (focusedElement_) throw Error::receiptMismatch("global target focus");
            return std::nullopt;
        },
        [&](const Target::Process& process) -> std::optional<automation::DesktopTargetIdentity> {
            if (focusedElement_) throw Error::receiptMismatch("process target focus");
            return automation::DesktopTargetIdentity(process.identity);
        },
        [&](const Target::Window& window) -> std::optional<automation::DesktopTargetIdentity> {
            const automation::WindowMutationIdentity& identity = window.identity;
            // The optional focus travels with the window's own evidence so the coalescer can
            // compare them; a focus naming another window makes it throw, and that error is not
            // translated here. Missing bounds become the null rectangle.
            const automation::DesktopTargetIdentity::Evidence evidence(
                identity.ownerProcessIdentifier, identity.processIdentity(), identity.windowID, identity,
                identity.capturedBounds.value_or(platform::Rect::null()), focusedElement_);
            return automation::DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve({evidence});
        },
    });
}

bool TovikBridgeOperationReceiptPayload::isCanonicalTargetlessFailureOutcome(
    const std::optional<DesktopActionOutcome::Projection>& outcome) {
    using Outcome = DesktopActionOutcome;
    // The presence test comes first and guards the dereferences after it. A bridge refusal with
    // targetUnavailable passes; the same refusal on the local route does not.
    return outcome && outcome->state() == Outcome::State::refused && outcome->route() == Outcome::Route::bridge &&
           !outcome->outcome().delivery() && outcome->evidence() == Outcome::Evidence::requestRefused &&
           outcome->dispatchState().is<Outcome::DispatchState::None>() &&
           outcome->retrySafety() == Outcome::RetrySafety::safe && outcome->refusalReason().has_value();
}

// The signature tests edit members of this output and expect verification to fail, so a new field
// needs an entry here to be covered, and a matching one in decode to survive a trip.
void TovikBridgeOperationReceiptPayload::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion_);
    object.encode("requestID", requestID_);
    object.encode("sessionID", sessionID_);
    object.encode("sessionSequence", sessionSequence_);
    object.encode("sessionAttestationSHA256", sessionAttestationSHA256_);
    object.encode("listenerInstanceID", listenerInstanceID_);
    object.encode("listenerPublicKeySHA256", listenerPublicKeySHA256_);
    object.encode("clientInstanceID", clientInstanceID_);
    object.encode("host", host_);
    object.encode("client", client_);
    object.encode("operation", operation_);
    object.encode("requestSHA256", requestSHA256_);
    object.encode("responseSHA256", responseSHA256_);
    // An absent optional and a present but empty vector are different states, and the validators
    // treat the empty vector as given.
    object.encodeIfPresent("target", target_);
    object.encodeIfPresent("focusedElement", focusedElement_);
    object.encodeIfPresent("targetAttributionFailure", targetAttributionFailure_);
    object.encodeIfPresent("targetAttributionEvidence", targetAttributionEvidence_);
    object.encodeIfPresent("selectedLeafEvidence", selectedLeafEvidence_);
    object.encodeIfPresent("outcome", outcome_);
    object.encode("remainingClaimCount", remainingClaimCount_);
    object.encode("startedAtUnixMilliseconds", startedAtUnixMilliseconds_);
    object.encode("completedAtUnixMilliseconds", completedAtUnixMilliseconds_);
}

// Starts from the private default constructor, so no rule of make runs; even a negative remaining
// count is taken in, for validateSessionState to refuse. Required members are read with decode,
// optional ones with decodeIfPresent.
TovikBridgeOperationReceiptPayload TovikBridgeOperationReceiptPayload::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeOperationReceiptPayload payload;
    payload.schemaVersion_ = object.decode<std::int64_t>("schemaVersion");
    payload.requestID_ = object.decode<platform::UUID>("requestID");
    payload.sessionID_ = object.decode<platform::UUID>("sessionID");
    payload.sessionSequence_ = object.decode<TovikBridgeOperationSessionSequence>("sessionSequence");
    payload.sessionAttestationSHA256_ = object.decode<std::string>("sessionAttestationSHA256");
    payload.listenerInstanceID_ = object.decode<platform::UUID>("listenerInstanceID");
    payload.listenerPublicKeySHA256_ = object.decode<std::string>("listenerPublicKeySHA256");
    payload.clientInstanceID_ = object.decode<platform::UUID>("clientInstanceID");
    payload.host_ = object.decode<TovikBridgeOperationProcessIdentity>("host");
    payload.client_ = object.decode<TovikBridgeOperationProcessIdentity>("client");
    payload.operation_ = object.decode<TovikBridgeOperation>("operation");
    payload.requestSHA256_ = object.decode<std::string>("requestSHA256");
    payload.responseSHA256_ = object.decode<std::string>("responseSHA256");
    payload.target_ = object.decodeIfPresent<TovikBridgeOperationTargetReceipt>("target");
    payload.focusedElement_ = object.decodeIfPresent<automation::FocusedElementIdentity>("focusedElement");
    payload.targetAttributionFailure_ =
        object.decodeIfPresent<TovikBridgeTargetAttributionFailure>("targetAttributionFailure");
    payload.targetAttributionEvidence_ =
        object.decodeIfPresent<std::vector<TovikBridgeOperationTargetEvidence>>("targetAttributionEvidence");
    payload.selectedLeafEvidence_ =
        object.decodeIfPresent<std::vector<DesktopSelectedLeafEvidence>>("selectedLeafEvidence");
    payload.outcome_ = object.decodeIfPresent<DesktopActionOutcome::Projection>("outcome");
    payload.remainingClaimCount_ = object.decode<std::int64_t>("remainingClaimCount");
    payload.startedAtUnixMilliseconds_ = object.decode<std::int64_t>("startedAtUnixMilliseconds");
    payload.completedAtUnixMilliseconds_ = object.decode<std::int64_t>("completedAtUnixMilliseconds");
    return payload;
}

} // namespace tovik::bridge

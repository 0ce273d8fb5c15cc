// An observer semantic payload is taken only as far as the host's own signed receipts bear it
// out: three reads of one element by the producer, in one session and in order, showing the
// first value, the run's marker and the first value again.
#include <cmath>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashReports.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationObserverSemanticPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptTrustAnchor.hpp"

namespace tovik::bridge {

using ObserverSemantic = TovikBridgeCertificationObserverSemanticPayload;

namespace {

namespace observerValidation = TovikBridgeCertificationValidation;

// Checks the payload in stages, each throwing a receipt mismatch that names the stage, so a normal
// return is the only sign of success. First come the payload's own fields, then the producer's
// identity and the listener's signature. Only then is each bundle opened by readback, which uses
// that listener attestation as its trust anchor and boils the bundle down to a sequence number,
// times, focus and value. The last stages compare the three results with one another and with the
// values the payload claims. The order matters, since later stages index and dereference what
// earlier ones have established.
constexpr std::int64_t observerLargestSafeInteger = TovikBridgeCertificationCrashReports::largestSafeInteger;
// Counted in bytes and not in characters; a value of exactly this size still passes.
constexpr std::size_t observerValueMaximumBytes = 262'144;

// Being noreturn matters to the callers: the code after a failed check dereferences pointers and
// optionals that the check has just tested.
[[noreturn]] void refuseObserverSemantic(const std::string& subject) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(subject);
}

// The index counts from 0 and the suffix brings its own leading space, so index 1 with " authority
// or target" ends in "readback bundle 1 authority or target".
[[noreturn]] void refuseObserverReadback(std::size_t index, std::string_view suffix) {
    refuseObserverSemantic("certification observer semantic readback bundle " + std::to_string(index) +
                           std::string(suffix));
}

// An absent text passes. Whoever needs at least one of several texts has to check that separately,
// as validFocusedElement does for identifier and title.
bool isObserverSafeOptional(const std::optional<std::string>& text, std::int64_t maximumBytes) {
    return !text || observerValidation::isSafeIdentifier(*text, maximumBytes);
}

} // namespace

// Stops at the first stage that fails. An absent makerTeamID does not skip the team check; it
// makes the producer stage fail.
void ObserverSemantic::validate(const TovikBridgeCertificationPayloadValidationContext& context,
                                const std::optional<std::string>& makerTeamID) const {
    using platform::text::canonicallyEquals;

    // The window id must be above 0 and fit in 32 unsigned bits. The bounds are tested for
    // presence before they are dereferenced, so a target without captured bounds is refused here.
    const bool targetValid = target_.windowID >= 1 && target_.windowID <= 4'294'967'295 &&
                             target_.ownerProcessIdentifier >= 1 && target_.ownerProcessStartIdentity != 0 &&
                             target_.isMinimized == false && target_.capturedBounds &&
                             validRectangle(*target_.capturedBounds);
    // The count of exactly three is what keeps the fixed indexes 0, 1 and 2 further down in range.
    // The values are checked here for form only; how they relate to each other is decided at the
    // end.
    const bool witnessClosed =
        context.request.kind == TovikBridgeCertificationProducerAttestationKind::observerSemantic &&
        schemaVersion_ == 1 && readbackBundles_.size() == 3 && targetValid &&
        validFocusedElement(focusedElement_, target_) &&
        observerValidation::isSafeIdentifier(requestMarker_, 4096) && validValue(beforeValue_) &&
        validValue(expectedValue_) && validValue(observedValue_) && validValue(restoredValue_);
    if (!witnessClosed)
        refuseObserverSemantic("certification observer semantic closed witness fields");

    const auto& producer = context.producer;
    const auto& expected = context.request.expectedProducer;
    // The process id alone would not do, since the system can reuse it; the start identity and the
    // code signature hash tie the producer to one run of one program. The team id is compared only
    // after makerTeamID is known to be present.
    const bool producerAuthenticated =
        producer.processIdentifier == expected.processIdentifier &&
        producer.processStartIdentity == expected.processStartIdentity &&
        producer.codeSignatureHash == expected.codeSignatureHash &&
        producer.signingIdentifier == TovikBridgeConstants::certificationControllerBundleIdentifier &&
        makerTeamID && producer.teamIdentifier == *makerTeamID;
    if (!producerAuthenticated)
        refuseObserverSemantic("certification observer semantic authenticated producer");

    // Has to come before readback, which takes this attestation as the anchor for every bundle.
    // Whatever exception the check raises is replaced by a refusal that names the stage.
    try {
        context.listenerAttestation.validateSignature();
    } catch (...) {
        refuseObserverSemantic("certification observer semantic listener attestation");
    }

    const TovikBridgeOperationProcessIdentity producerIdentity{
        producer.processIdentifier, producer.processStartIdentity, producer.codeSignatureHash};
    // The position in the payload gives each bundle its role: first value, marker, restored value.
    // Each call throws if its bundle does not hold up alone, so the comparisons below work on
    // three accepted reads.
    const Readback before = readback(readbackBundles_[0], 0, producerIdentity, context.listenerAttestation);
    const Readback observed = readback(readbackBundles_[1], 1, producerIdentity, context.listenerAttestation);
    const Readback after = readback(readbackBundles_[2], 2, producerIdentity, context.listenerAttestation);

    const auto& session = readbackBundles_[0].operationSessionAttestation;
    // The numbers must follow without a gap: 7, 8, 9 passes and 7, 9, 10 does not, so no other
    // operation of the session can sit between the reads. The upper limit is two below the largest
    // unsigned 64-bit value and is tested before the additions; from a higher start, adding 2
    // would wrap round to a small number.
    const bool oneSession =
        readbackBundles_[1].operationSessionAttestation == session &&
        readbackBundles_[2].operationSessionAttestation == session && session.client == producerIdentity &&
        before.sequence <= 18'446'744'073'709'551'613u && observed.sequence == before.sequence + 1 &&
        after.sequence == observed.sequence + 1;
    if (!oneSession)
        refuseObserverSemantic("certification observer semantic single consecutive producer session");

    // Built from this request's own nonce, so a marker made for a request with another nonce does
    // not match.
    const std::string marker =
        std::string(TovikBridgeCertificationConstants::foregroundPostconditionMarkerPrefix) +
        context.request.executionNonce;
    const auto beforeIdentity = automation::FocusedElementIdentity::make(before.focus);
    // Reads may touch but not overlap: if the first completes at 1000, the second may start at
    // 1000 but not at 999. The stated interval must be exactly that of the middle read. The marker
    // must differ from the first value, or the middle read would show no change. Digests are
    // computed again from the values, and the payload's own passed and restored flags are needed
    // as well but are not enough alone.
    const bool semantics =
        observed.startedAtUnixMilliseconds >= before.completedAtUnixMilliseconds &&
        after.startedAtUnixMilliseconds >= observed.completedAtUnixMilliseconds &&
        observationInterval_.startedAtUnixMilliseconds == observed.startedAtUnixMilliseconds &&
        observationInterval_.completedAtUnixMilliseconds == observed.completedAtUnixMilliseconds &&
        sameElement(before.focus, observed.focus) && sameElement(observed.focus, after.focus) &&
        beforeIdentity && *beforeIdentity == focusedElement_ &&
        canonicallyEquals(before.value, beforeValue_) && canonicallyEquals(observed.value, observedValue_) &&
        canonicallyEquals(after.value, restoredValue_) && canonicallyEquals(requestMarker_, marker) &&
        canonicallyEquals(expectedValue_, marker) && canonicallyEquals(observedValue_, expectedValue_) &&
        canonicallyEquals(restoredValue_, beforeValue_) && !canonicallyEquals(expectedValue_, beforeValue_) &&
        beforeValueSHA256_ == valueDigest(beforeValue_) &&
        expectedValueSHA256_ == valueDigest(expectedValue_) &&
        observedValueSHA256_ == valueDigest(observedValue_) &&
        restoredValueSHA256_ == valueDigest(restoredValue_) && expectedValueSHA256_ == observedValueSHA256_ &&
        restoredValueSHA256_ == beforeValueSHA256_ && passed_ && restored_;
    if (!semantics)
        refuseObserverSemantic(
            "certification observer semantic value, digest, timing, or restoration semantics");
}

// Judges one bundle by itself; its order and its relation to the other two are left to validate.
// The index is used only in the refusal texts.
ObserverSemantic::Readback
ObserverSemantic::readback(const TovikBridgeOperationReceiptBundle& bundle, std::size_t index,
                           const TovikBridgeOperationProcessIdentity& producer,
                           const TovikBridgeListenerAttestation& listenerAttestation) const {
    // The bundle is validated against the listener before anything is read from it, so the fields
    // and the encoded request and response below come from a bundle that has passed.
    try {
        bundle.validate(TovikBridgeOperationReceiptTrustAnchor::listenerAttestation(listenerAttestation));
    } catch (...) {
        refuseObserverReadback(index, " listener or signature");
    }

    const TovikBridgeOperationReceiptPayload& receipt = bundle.receipt.payload;
    // Stays null both when the receipt has no target and when the target is not a process; the
    // check below refuses either case.
    const auto* processTarget =
        receipt.target() ? receipt.target()->as<TovikBridgeOperationTargetReceipt::Process>() : nullptr;
    // The receipt must describe a plain read of the focused element by this producer through this
    // listener. An outcome, a focused element of its own, or any attribution or leaf evidence
    // makes it something else and is refused. Start and completion may be equal, but both must lie
    // between 1 and the largest integer allowed. The process target is tested for null before its
    // identity is read.
    const bool authorized =
        bundle.operationAttestation == listenerAttestation &&
        bundle.operationSessionAttestation.client == producer && receipt.client() == producer &&
        receipt.clientInstanceID() == bundle.operationSessionAttestation.clientInstanceID &&
        receipt.listenerInstanceID() == listenerAttestation.listenerInstanceID &&
        receipt.operation() == TovikBridgeOperation::getFocusedElement && !receipt.outcome() &&
        !receipt.focusedElement() && !receipt.targetAttributionFailure() &&
        !receipt.targetAttributionEvidence() && !receipt.selectedLeafEvidence() &&
        receipt.startedAtUnixMilliseconds() >= 1 &&
        receipt.startedAtUnixMilliseconds() <= observerLargestSafeInteger &&
        receipt.completedAtUnixMilliseconds() >= receipt.startedAtUnixMilliseconds() &&
        receipt.completedAtUnixMilliseconds() <= observerLargestSafeInteger && processTarget &&
        processTarget->identity.processIdentifier == target_.ownerProcessIdentifier &&
        processTarget->identity.processStartIdentity == target_.ownerProcessStartIdentity;
    if (!authorized)
        refuseObserverReadback(index, " authority or target");

    // Declared outside the try block because they are used after it. The catch block can't fall
    // through, so both are filled from there on.
    std::optional<TovikBridgeRequest> request;
    std::optional<TovikBridgeResponse> response;
    try {
        request.emplace(platform::json::decode<TovikBridgeRequest>(bundle.canonicalRequest,
                                                                   platform::json::CoderOptions::bridge()));
        response.emplace(platform::json::decode<TovikBridgeResponse>(bundle.canonicalResponse,
                                                                     platform::json::CoderOptions::bridge()));
    } catch (...) {
        refuseObserverReadback(index, " canonical request or response");
    }

    const auto* asked = request->payload<TovikBridgeRequest::GetFocusedElement>();
    const auto* answered = response->as<TovikBridgeResponse::FocusedElement>();
    // The request must have named the exact process generation and not just its id, or a restarted
    // owner that got the same id could have answered.
    const bool askedExactly = asked && asked->targetProcessIdentifier == target_.ownerProcessIdentifier &&
                              asked->expectedProcessIdentity &&
                              *asked->expectedProcessIdentity == target_.processIdentity();
    // Null covers two cases: a response of another kind, and a focused element response that found
    // no element.
    const automation::UIFocusInfo* focus = answered && answered->value ? &*answered->value : nullptr;
    const auto identity = focus ? automation::FocusedElementIdentity::make(*focus) : std::nullopt;
    // A wrong question is refused together with a wrong answer, under the same text. The answer
    // must name the payload's element, process and window, and must carry a value, which the
    // return below dereferences.
    const bool answeredExactly = askedExactly && focus && identity && *identity == focusedElement_ &&
                                 focus->processId == target_.ownerProcessIdentifier && focus->windowID &&
                                 *focus->windowID == target_.windowID && focus->value &&
                                 validValue(*focus->value);
    if (!answeredExactly)
        refuseObserverReadback(index, " exact focused element");

    return Readback{receipt.sessionSequence().value(), receipt.startedAtUnixMilliseconds(),
                    receipt.completedAtUnixMilliseconds(), *focus, *focus->value};
}

// Sizes are taken as absolute values, so a width of -300 counts as 300 and passes, while 0,
// infinity and NaN are refused.
bool ObserverSemantic::validRectangle(const platform::Rect& rectangle) {
    const double width = std::fabs(rectangle.size.width);
    const double height = std::fabs(rectangle.size.height);
    return std::isfinite(rectangle.origin.x) && std::isfinite(rectangle.origin.y) && std::isfinite(width) &&
           std::isfinite(height) && width > 0 && height > 0;
}

// An identifier or a title is required because the role alone would not tell two fields of the
// same kind apart. Both rectangles are standardized before the containment test since negative
// sizes are allowed. In a window at (100, 200) of 800 by 600, a frame at x 120 and 300 wide can
// fit, while one at x 850 and 100 wide ends at 950, past the edge at 900.
bool ObserverSemantic::validFocusedElement(const automation::FocusedElementIdentity& element,
                                           const automation::WindowMutationIdentity& target) {
    return element.processIdentifier == target.ownerProcessIdentifier &&
           element.windowID == target.windowID && observerValidation::isSafeIdentifier(element.role, 256) &&
           isObserverSafeOptional(element.identifier, 1024) && isObserverSafeOptional(element.title, 1024) &&
           (element.identifier || element.title) && validRectangle(element.frame) && target.capturedBounds &&
           target.capturedBounds->standardized().contains(element.frame.standardized());
}

// An empty value passes, so a field that was blank before the marker can be witnessed. A NUL byte
// anywhere is refused.
bool ObserverSemantic::validValue(std::string_view value) {
    return value.size() <= observerValueMaximumBytes && value.find('\0') == std::string_view::npos;
}

// The value is left out on purpose of the comparison, as it has to change between reads. Two
// focuses that yield no identity would compare equal here, so this relies on readback having
// refused those already. Testing only the first names for emptiness is enough because the second
// ones must match them.
bool ObserverSemantic::sameElement(const automation::UIFocusInfo& first,
                                   const automation::UIFocusInfo& second) {
    using platform::text::canonicallyEquals;
    return automation::FocusedElementIdentity::make(first) ==
               automation::FocusedElementIdentity::make(second) &&
           canonicallyEquals(first.applicationName, second.applicationName) &&
           canonicallyEquals(first.bundleIdentifier, second.bundleIdentifier) &&
           !first.applicationName.empty() && !first.bundleIdentifier.empty();
}

} // namespace tovik::bridge

#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionResultSemantics.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

using automation::DesktopObservationResult;
using automation::UIAutomationActionResult;
using ContentRequirement = automation::DesktopObservationContentVerificationRequirement;

namespace {

// Proves that the pixels and files the caller will read are the ones the host observed. A
// signed reply must carry the digest; an unsigned one is checked as far as its digest goes.
// The bytes read serve only the check.
void verifyObservationContent(const DesktopObservationResult& result, bool includeImageData, bool signedReply) {
    if (includeImageData && result.capture.imageData.empty())
        throw TovikBridgeOperationReceiptError::receiptMismatch("requested inline capture pixels");
    // A signed reply's pixels are covered by the receipt's response digest.
    if (includeImageData && !signedReply)
        result.verifiedCaptureImageData(ContentRequirement::requireDigest);
    if (signedReply && !result.captureContentDigest)
        throw TovikBridgeOperationReceiptError::receiptMismatch("the signed desktop observation capture-content digest");
    const ContentRequirement files = signedReply ? ContentRequirement::requireDigest : ContentRequirement::allowUnsignedLegacy;
    if (result.files.rawScreenshotPath)
        result.verifiedRawScreenshotData(files);
    if (result.files.annotatedScreenshotPath)
        result.verifiedAnnotatedScreenshotData(files);
}

} // namespace

UIAutomationActionResult<DesktopObservationResult>
TovikBridgeClient::desktopObservationWithOutcome(const automation::DesktopObservationRequest& request) {
    TovikBridgeTypedOperation operation{"Unexpected desktop observation response"};
    // The host may spend the whole overall time-out observing; its reply still needs to come.
    if (request.timeout.overall)
        operation.timeoutSec = TovikBridgeTypedOperation::atLeast(*request.timeout.overall + 5, requestTimeoutSec());
    const auto reply = operation.send(*this, TovikBridgeRequest::desktopObservation(request));
    const auto* observed = reply.response.as<TovikBridgeResponse::DesktopObservation>();
    if (observed == nullptr)
        operation.throwFailedReply(reply.response, true);
    UIAutomationActionResult<DesktopObservationResult> result(observed->value, TovikBridgeTypedOperation::outcomeOf(reply),
                                                              reply.targetIdentity, reply.selectedLeafEvidence);
    try {
        verifyObservationContent(result.payload, request.output.includeImageData, reply.hasVerifiedOperationReceipt);
    } catch (...) {
        // The observation happened: the failure keeps the outcome the host reported.
        std::rethrow_exception(automation::ObservationActionResultSemantics::preservingFailure(
            std::current_exception(), result.outcome, result.targetIdentity,
            "Bridge desktop observation content verification"));
    }
    return result;
}

DesktopObservationResult TovikBridgeClient::desktopObservation(const automation::DesktopObservationRequest& request) {
    return desktopObservationWithOutcome(request).payload;
}

} // namespace tovik::bridge

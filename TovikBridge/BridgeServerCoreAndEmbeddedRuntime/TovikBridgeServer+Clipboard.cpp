/*
 * Serves clipboard reads and writes for the bridge, on a clipboard service that the server may or
 * may not have. Reads go straight to that service and answer with no lock. Writes check their
 * payload first, then run inside the shared paste-transaction gate, where one helper writes the
 * content and turns a canonical failure into a result. So a bad request is thrown as an error,
 * while a write the service refuses comes back as a normal response. The handlers ask repeatedly
 * whether the request is still active, so that a client that has gone stops the work before the
 * pasteboard is touched.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageInput.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardMutationResultSemantics.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardWriteFailure.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

namespace {

using ClipboardRequestKeys = TovikBridgeRequest::CodingKeys;

// Counted in UTF-16 code units, not bytes: 4096 characters of four UTF-8 bytes each make 16384
// bytes but exactly 8192 units, and pass.
constexpr std::int64_t clipboardTextWriteUnitLimit = 8192;

// Every write answers with the same declared mutation, whatever its result says: the host handed
// the content to the pasteboard or refused it, and only the result tells which.
TovikBridgeHandledResponse clipboardWriteResponse(TovikBridgeResponse response) {
    return TovikBridgeHandledResponse{
        std::move(response),
        TovikBridgeHandledResponse::Mutation{
            DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local, automation::ClipboardMutationResultSemantics::delivery(),
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one()),
            TovikBridgeHandledResponse::Mutation::TargetDisposition::global()},
        std::nullopt, std::nullopt};
}

// The word of a write the pasteboard took: done once the clipboard was read back holding it; one
// it shows otherwise (somebody wrote meanwhile, or the pasteboard changed what it was given) may
// or may not hold it.
std::string clipboardWrittenWord(const DesktopActionOutcome& outcome) {
    return outcome.isConfirmed() ? "completed" : "unknown";
}

// One item of `representations` written and proven; a canonical failure of the service or of
// the success policy becomes the result, anything else is the handler's error.
template <typename Result>
Result clipboardWrittenOrFailed(
    automation::ClipboardService& clipboard, std::vector<automation::ClipboardRepresentation> representations,
    const std::string& operation, const std::function<Result(const DesktopActionOutcome&)>& completed,
    const std::function<Result(const TovikBridgeClipboardWriteFailure&)>& failed) {
    try {
        // The service call and the success policy share one try block, so a write that ran but
        // fails the policy also ends up in `failed`.
        const auto written = clipboard.setActionResult(
            automation::ClipboardWriteRequest{std::move(representations), std::nullopt, false});
        return completed(automation::ClipboardMutationResultSemantics::requireSuccessfulOutcome(
            written.outcome, operation));
    } catch (const DesktopActionFailure& failure) {
        return failed(TovikBridgeClipboardWriteFailure::of(failure));
    }
}

} // namespace

// Throws when the server has no clipboard, so callers can use the reference without a null check.
// The handlers call it before entering the gate, and a missing clipboard never takes the lock.
automation::ClipboardService& TovikBridgeServer::clipboardFor(TovikBridgeOperation operation) const {
    if (literalInsertClipboard_ == nullptr)
        throw operationHandlerUnavailable(operation);
    return *literalInsertClipboard_;
}

TovikBridgeHandledResponse TovikBridgeServer::handleClipboardFilesRead() {
    TovikBridgeRequestContext::checkRequestIsActive();
    auto contents = clipboardFor(TovikBridgeOperation::clipboardFilesRead).readFiles();
    // Checked again because the client may have left while the contents were being read; the
    // answer is then dropped.
    TovikBridgeRequestContext::checkRequestIsActive();
    return readResponse(TovikBridgeResponse::clipboardFiles(std::move(contents)));
}

TovikBridgeHandledResponse TovikBridgeServer::handleClipboardImageRead() {
    TovikBridgeRequestContext::checkRequestIsActive();
    auto contents = clipboardFor(TovikBridgeOperation::clipboardImageRead).readImage();
    TovikBridgeRequestContext::checkRequestIsActive();
    return readResponse(TovikBridgeResponse::clipboardImage(std::move(contents)));
}

// Takes both the text read and the text write and tells them apart by the case key. The clipboard
// is looked up before the payload, so a server without one reports that first.
TovikBridgeHandledResponse TovikBridgeServer::handleClipboardTextRequest(const TovikBridgeRequest& request) {
    TovikBridgeRequestContext::checkRequestIsActive();
    automation::ClipboardService& clipboard = clipboardFor(request.operation());
    // A read returns from here with no size limit, no gate and no second activity check.
    if (request.caseKey() == ClipboardRequestKeys::clipboardTextRead)
        return readResponse(TovikBridgeResponse::clipboardText(clipboard.readPlainText()));
    // Null when the request is of another case, for instance an image write.
    const auto* text = request.payload<TovikBridgeRequest::ClipboardTextWrite>();
    if (text == nullptr)
        throw invalidRequest(request);
    // Thrown before the gate, so an oversized text never waits for the lock and reaches the client
    // as an error, not as a write result.
    if (platform::text::utf16Length(*text) > clipboardTextWriteUnitLimit)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
            "Clipboard text must contain at most 8192 UTF-16 code units.", std::nullopt, std::nullopt,
            std::nullopt);

    auto result = clipboardPasteTransactionGate_->transaction([&] {
        // Entering the gate can mean waiting for another transaction, so the client may be gone by
        // now. This is the last point at which the write can stop with the clipboard untouched.
        TovikBridgeRequestContext::checkRequestIsActive();
        return clipboardWrittenOrFailed<TovikBridgeClipboardTextWriteResult>(
            clipboard,
            automation::ClipboardWriteRequest::textRepresentations(
                platform::Bytes(text->begin(), text->end())),
            "Clipboard text write",
            [](const DesktopActionOutcome& outcome) {
                // The clipboard is reported as changed even when the word is "unknown": the
                // pasteboard took the write, and just its present content is in doubt.
                return TovikBridgeClipboardTextWriteResult{clipboardWrittenWord(outcome), outcome, true,
                                                           std::nullopt};
            },
            [](const TovikBridgeClipboardWriteFailure& failure) { return failure.textResult(); });
    });
    return clipboardWriteResponse(TovikBridgeResponse::clipboardTextWrite(std::move(result)));
}

// Order matters here: payload, clipboard, decoding, then the gate. Neither a wrong request nor a
// missing clipboard costs a decode, and the lock isn't held while a large image is being checked.
TovikBridgeHandledResponse TovikBridgeServer::handleClipboardImageWrite(const TovikBridgeRequest& request) {
    TovikBridgeRequestContext::checkRequestIsActive();
    const auto* image = request.payload<TovikBridgeRequest::ClipboardImageWrite>();
    if (image == nullptr)
        throw invalidRequest(request);
    automation::ClipboardService& clipboard = clipboardFor(request.operation());

    // Decoding a large image must not hold the main domain; the handler only waits for it, and
    // its own cancellation stops the validation.
    const auto validation = platform::Task<automation::ClipboardImageInput>::detached(
        [bytes = *image] { return automation::ClipboardImageInput::validate(bytes); });
    // The task holds its own copy of the bytes, since it may still be running when a cancelled
    // wait leaves this handler.
    try {
        (void)validation.waitUntil(platform::Deadline::never());
    } catch (const platform::CancellationError&) {
        // Cancels the detached work, which would not stop merely because the waiter left, and
        // rethrows so that the request ends as cancelled.
        validation.cancel();
        throw;
    }
    // A failed validation surfaces here as its own exception, before the lock is taken.
    const automation::ClipboardImageInput input = validation.value();
    // Decoding may have taken long, so the client is checked before queueing for the gate as well
    // as inside it.
    TovikBridgeRequestContext::checkRequestIsActive();

    auto result = clipboardPasteTransactionGate_->transaction([&] {
        TovikBridgeRequestContext::checkRequestIsActive();
        return clipboardWrittenOrFailed<TovikBridgeClipboardImageWriteResult>(
            clipboard, {automation::ClipboardRepresentation{input.source().uti, input.data()}},
            "Clipboard image write",
            [&](const DesktopActionOutcome& outcome) {
                return TovikBridgeClipboardImageWriteResult{clipboardWrittenWord(outcome), outcome, true,
                                                            input.source(), std::nullopt};
            },
            [&](const TovikBridgeClipboardWriteFailure& failure) {
                // The failure result describes the image too, so the client learns what was
                // recognised even when nothing was written.
                return failure.imageResult(input.source());
            });
    });
    return clipboardWriteResponse(TovikBridgeResponse::clipboardImageWrite(std::move(result)));
}

} // namespace tovik::bridge

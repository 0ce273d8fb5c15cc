/*
 * Turns a desktop action failure into the fields of a clipboard write result, then copies them
 * into the text or image form. One flag, whether a mutation was dispatched, settles both the
 * outcome word and clipboard_changed, so the two cannot disagree.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardWriteFailure.hpp"

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

TovikBridgeClipboardWriteFailure TovikBridgeClipboardWriteFailure::of(const DesktopActionFailure& failure) {
    const bool dispatched = failure.outcome().dispatchState().mutationDispatched();
    // A failure need not carry a standard code, so the fallback keeps the error's code filled in.
    std::string code = failure.standardErrorCode()
                           ? std::string(platform::rawValue(*failure.standardErrorCode()))
                           : std::string("CLIPBOARD_WRITE_FAILED");
    return TovikBridgeClipboardWriteFailure{
        dispatched ? "unknown" : "refused", failure.outcome(), dispatched,
        automation::LiteralInsertError(std::move(code), failure.message(), failure.hint())};
}

TovikBridgeClipboardTextWriteResult TovikBridgeClipboardWriteFailure::textResult() const {
    return TovikBridgeClipboardTextWriteResult{outcome, native_outcome, clipboard_changed, error};
}

// The failure knows nothing of the image, so the caller supplies its source.
TovikBridgeClipboardImageWriteResult
TovikBridgeClipboardWriteFailure::imageResult(automation::ClipboardImageContents::Source source) const {
    return TovikBridgeClipboardImageWriteResult{outcome, native_outcome, clipboard_changed, std::move(source),
                                                error};
}

} // namespace tovik::bridge

// Bridge wire records decoded from outside text. A decode may only fail with a DecodingError;
// a record that decodes must survive the wire unchanged: its canonical bytes after one more
// trip through the bridge form equal its canonical bytes now.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/Dock/DockItem.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAppIdentifierRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBeginHeldPointerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBeginSnapshotMutationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureAreaRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureFrontmostRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureScreenRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureWindowRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotsOlderRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCreateSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDetectElementsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogClickButtonRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogDismissRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogEnterTextRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogFindRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogHandleFileRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockFindRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockLaunchRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockListRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockRightClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDragRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowPixelFocusTypeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishHeldPointerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishSnapshotMutationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFocusedElementRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeForegroundModifierClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeGetDetectionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeGetMostRecentSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshake.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHeldPointerOwnerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeInspectAccessibilityTreeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeInvalidateImplicitLatestSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByIndexRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByNameRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickByNameRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuExtraOpenRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuListRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMoveMouseRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOwnsSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePerformActionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePlaceholderPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeQuitAppRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeScrollRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSelectTextRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSetValueRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreAnnotatedScreenshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreDetectionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreObservationSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreScreenshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSwipeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWaitRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowBoundsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowMoveRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowResizeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowTargetRequest.hpp"

namespace {

namespace json = platform::json;
using namespace tovik::bridge;

// Prints what broke and the detail that shows it to stderr, then ends the process. It backs both
// failure paths of check: a decoded record that cannot be encoded, and one whose canonical bytes
// differ after the trip. Because it is [[noreturn]], callers need no return after it; check relies
// on this to reach its second half only with both strings filled in.
[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    // A string_view need not end in a NUL, so each one is printed with an explicit length through
    // %.*s. The precision argument must be an int, which is why both sizes are cast. Plain %s
    // could read past the end of the view.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    // abort, not exit or a return value, is what libFuzzer takes as a crash, so the input that led
    // here is saved and can be replayed.
    std::abort();
}

// Holds one record type to the round trip: value to T, T to canonical and bridge text, bridge text
// back to T, then canonical text again. A refusal by the first decode is a pass. This is the
// property detail::wireStable also tests, but here the start is an already parsed value, and a
// failure aborts instead of returning a Finding. T appears in no parameter, so each call must name
// it; `name` only labels the report.
template <typename T> void check(const json::Value& parsed, std::string_view name) {
    // Both strings are declared outside the try because the second half needs them after `value`
    // is gone. They are filled from the same `value`, so `canonical` is the reference and `wire`
    // is what a receiver would get.
    std::string canonical;
    std::string wire;
    try {
        // Decodes from the shared parsed value, so the text is parsed once however many record
        // types are tried. The decoder options are the bridge ones, the same as for the second
        // decode below, so both trips read under equal rules.
        const T value = json::fromValue<T>(parsed, json::CoderOptions::bridge());
        // The reference is taken from the decoded record, not from the input text. Whitespace in
        // the input, for instance, cannot cause a mismatch, since it is gone before this point.
        canonical = json::encode(value, json::CoderOptions::canonical());
        wire = json::encode(value, json::CoderOptions::bridge());
    } catch (const json::DecodingError&) {
        // This input is not a T, which is the usual result because one input is tried against many
        // types. Returning quietly lets the caller go on to the next type. An exception that is
        // neither of the two caught here leaves check and ends the run.
        return;
    } catch (const json::EncodingError& error) {
        // A record the decoder built must be writable, so an encoding error is a failure and not a
        // refusal. The joined string is a temporary, but it lives until the call is over, so the
        // view passed to fail stays valid.
        fail(name, std::string("a decoded value does not encode: ") + error.what());
    }
    // Stands outside the try on purpose of the property: the bridge's own output has to decode. A
    // DecodingError here is not a refusal of outside input, so it must not reach the quiet return
    // above; it escapes uncaught and the fuzzer reports a crash.
    const T again = json::decode<T>(wire, json::CoderOptions::bridge());
    // Comparing canonical text means T needs no operator==. If the first trip gave A and the
    // second gives B, the report shows the type's name and A, the bytes before the trip; B is not
    // printed. An EncodingError from this second encode also escapes as a crash.
    if (json::encode(again, json::CoderOptions::canonical()) != canonical)
        fail(name, canonical);
}

} // namespace

// Parses the input once and hands the same value to check for each record type in turn. No state
// is kept between calls, so a saved input reproduces its result alone. C linkage is needed because
// libFuzzer looks the function up by this unmangled name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view borrows libFuzzer's buffer without copying and carries its length, since the buffer
    // has no terminating NUL. An input of size 0 gives an empty view.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Value parsed;
    try {
        // Parsing apart from decoding lets text that is not JSON be turned away once, before any
        // record type is tried.
        parsed = json::parse(text);
    } catch (const json::DecodingError&) {
        // Refused text is an ordinary outcome, not a finding. Zero is also the value that leaves
        // libFuzzer free to keep the input in its corpus, where -1 would bar it.
        return 0;
    }
    // From here on the calls are independent: check takes the value by const reference, so a
    // refusal by one type changes nothing for the next. A failure aborts, though, so types further
    // down are not tried on that input. Unlike checkRequestIntake, no preflight runs before the
    // request is decoded.
    check<TovikBridgeRequest>(parsed, "TovikBridgeRequest");
    check<TovikBridgeResponse>(parsed, "TovikBridgeResponse");
    // No header of this name is included above; the type arrives through one of the other bridge
    // headers. The same holds for TovikBridgeBrowserExecuteRequest further down.
    check<TovikBridgeProtocolVersion>(parsed, "TovikBridgeProtocolVersion");
    check<TovikBridgeHandshake>(parsed, "TovikBridgeHandshake");
    check<TovikBridgeHandshakeResponse>(parsed, "TovikBridgeHandshakeResponse");
    check<TovikBridgeErrorEnvelope>(parsed, "TovikBridgeErrorEnvelope");
    check<TovikBridgeClickRequest>(parsed, "TovikBridgeClickRequest");
    check<TovikBridgeTargetedClickRequest>(parsed, "TovikBridgeTargetedClickRequest");
    check<TovikBridgeForegroundModifierClickRequest>(parsed, "TovikBridgeForegroundModifierClickRequest");
    check<TovikBridgeFocusedElementRequest>(parsed, "TovikBridgeFocusedElementRequest");
    // checkAgentTraces sends this type through the bridge form too, but compares the values with
    // ==; here the canonical text decides.
    check<TovikBridgeJSONValue>(parsed, "TovikBridgeJSONValue");
    check<TovikBridgeProcessGenerationIdentity>(parsed, "TovikBridgeProcessGenerationIdentity");
    check<TovikBridgeProcessGenerationObservationRequest>(parsed,
                                                          "TovikBridgeProcessGenerationObservationRequest");
    check<TovikBridgeProcessGenerationObservationResponse>(parsed,
                                                           "TovikBridgeProcessGenerationObservationResponse");
    check<TovikBridgeScrollRequest>(parsed, "TovikBridgeScrollRequest");
    check<TovikBridgeSwipeRequest>(parsed, "TovikBridgeSwipeRequest");
    check<TovikBridgeDragRequest>(parsed, "TovikBridgeDragRequest");
    check<TovikBridgeMoveMouseRequest>(parsed, "TovikBridgeMoveMouseRequest");
    check<TovikBridgeWaitRequest>(parsed, "TovikBridgeWaitRequest");
    check<TovikBridgeHeldPointerOwnerRequest>(parsed, "TovikBridgeHeldPointerOwnerRequest");
    check<TovikBridgeBeginHeldPointerRequest>(parsed, "TovikBridgeBeginHeldPointerRequest");
    check<TovikBridgeFinishHeldPointerRequest>(parsed, "TovikBridgeFinishHeldPointerRequest");
    check<TovikBridgeTypeRequest>(parsed, "TovikBridgeTypeRequest");
    check<TovikBridgeTypeActionsRequest>(parsed, "TovikBridgeTypeActionsRequest");
    check<TovikBridgeTargetedTypeActionsRequest>(parsed, "TovikBridgeTargetedTypeActionsRequest");
    check<TovikBridgeExactWindowTypeActionsRequest>(parsed, "TovikBridgeExactWindowTypeActionsRequest");
    check<TovikBridgeExactWindowPixelFocusTypeRequest>(parsed, "TovikBridgeExactWindowPixelFocusTypeRequest");
    check<TovikBridgeHotkeyRequest>(parsed, "TovikBridgeHotkeyRequest");
    check<TovikBridgeTargetedHotkeyRequest>(parsed, "TovikBridgeTargetedHotkeyRequest");
    check<TovikBridgeExactWindowHotkeyRequest>(parsed, "TovikBridgeExactWindowHotkeyRequest");
    check<TovikBridgeSetValueRequest>(parsed, "TovikBridgeSetValueRequest");
    check<TovikBridgeSelectTextRequest>(parsed, "TovikBridgeSelectTextRequest");
    check<TovikBridgePerformActionRequest>(parsed, "TovikBridgePerformActionRequest");
    check<TovikBridgeCaptureScreenRequest>(parsed, "TovikBridgeCaptureScreenRequest");
    check<TovikBridgeCaptureWindowRequest>(parsed, "TovikBridgeCaptureWindowRequest");
    check<TovikBridgeCaptureFrontmostRequest>(parsed, "TovikBridgeCaptureFrontmostRequest");
    check<TovikBridgeCaptureAreaRequest>(parsed, "TovikBridgeCaptureAreaRequest");
    check<TovikBridgeDetectElementsRequest>(parsed, "TovikBridgeDetectElementsRequest");
    check<TovikBridgeInspectAccessibilityTreeRequest>(parsed, "TovikBridgeInspectAccessibilityTreeRequest");
    check<TovikBridgeDockListRequest>(parsed, "TovikBridgeDockListRequest");
    check<TovikBridgeDockLaunchRequest>(parsed, "TovikBridgeDockLaunchRequest");
    check<TovikBridgeDockRightClickRequest>(parsed, "TovikBridgeDockRightClickRequest");
    check<TovikBridgeDockFindRequest>(parsed, "TovikBridgeDockFindRequest");
    check<TovikBridgeMenuListRequest>(parsed, "TovikBridgeMenuListRequest");
    check<TovikBridgeMenuClickRequest>(parsed, "TovikBridgeMenuClickRequest");
    check<TovikBridgeMenuClickByNameRequest>(parsed, "TovikBridgeMenuClickByNameRequest");
    check<TovikBridgeMenuBarClickByNameRequest>(parsed, "TovikBridgeMenuBarClickByNameRequest");
    check<TovikBridgeMenuBarClickByIndexRequest>(parsed, "TovikBridgeMenuBarClickByIndexRequest");
    check<TovikBridgeMenuExtraOpenRequest>(parsed, "TovikBridgeMenuExtraOpenRequest");
    check<TovikBridgeAppIdentifierRequest>(parsed, "TovikBridgeAppIdentifierRequest");
    check<TovikBridgeQuitAppRequest>(parsed, "TovikBridgeQuitAppRequest");
    check<TovikBridgeCreateSnapshotRequest>(parsed, "TovikBridgeCreateSnapshotRequest");
    check<TovikBridgeStoreDetectionRequest>(parsed, "TovikBridgeStoreDetectionRequest");
    check<TovikBridgeGetDetectionRequest>(parsed, "TovikBridgeGetDetectionRequest");
    check<TovikBridgeOwnsSnapshotRequest>(parsed, "TovikBridgeOwnsSnapshotRequest");
    check<TovikBridgeStoreScreenshotRequest>(parsed, "TovikBridgeStoreScreenshotRequest");
    check<TovikBridgeStoreObservationSnapshotRequest>(parsed, "TovikBridgeStoreObservationSnapshotRequest");
    check<TovikBridgeStoreAnnotatedScreenshotRequest>(parsed, "TovikBridgeStoreAnnotatedScreenshotRequest");
    check<TovikBridgeGetMostRecentSnapshotRequest>(parsed, "TovikBridgeGetMostRecentSnapshotRequest");
    check<TovikBridgeInvalidateImplicitLatestSnapshotRequest>(
        parsed, "TovikBridgeInvalidateImplicitLatestSnapshotRequest");
    check<TovikBridgeBeginSnapshotMutationRequest>(parsed, "TovikBridgeBeginSnapshotMutationRequest");
    check<TovikBridgeFinishSnapshotMutationRequest>(parsed, "TovikBridgeFinishSnapshotMutationRequest");
    check<TovikBridgeCleanSnapshotRequest>(parsed, "TovikBridgeCleanSnapshotRequest");
    check<TovikBridgeCleanSnapshotsOlderRequest>(parsed, "TovikBridgeCleanSnapshotsOlderRequest");
    check<TovikBridgeDialogFindRequest>(parsed, "TovikBridgeDialogFindRequest");
    check<TovikBridgeDialogClickButtonRequest>(parsed, "TovikBridgeDialogClickButtonRequest");
    check<TovikBridgeDialogEnterTextRequest>(parsed, "TovikBridgeDialogEnterTextRequest");
    check<TovikBridgeDialogHandleFileRequest>(parsed, "TovikBridgeDialogHandleFileRequest");
    check<TovikBridgeDialogDismissRequest>(parsed, "TovikBridgeDialogDismissRequest");
    // Only the round trip is held here. checkBrowserRecords goes further with this type, checking
    // its mutation count and what binding it to a receipt keeps.
    check<TovikBridgeBrowserExecuteRequest>(parsed, "TovikBridgeBrowserExecuteRequest");
    check<TovikBridgeWindowTargetRequest>(parsed, "TovikBridgeWindowTargetRequest");
    check<TovikBridgeWindowMoveRequest>(parsed, "TovikBridgeWindowMoveRequest");
    check<TovikBridgeWindowResizeRequest>(parsed, "TovikBridgeWindowResizeRequest");
    check<TovikBridgeWindowBoundsRequest>(parsed, "TovikBridgeWindowBoundsRequest");
    // The one record outside tovik::bridge, so the using directive does not reach it and it is
    // written with its namespace. It is still read and written with the bridge options inside
    // check.
    check<tovik::automation::DockItem>(parsed, "DockItem");
    // Reached only when each type above either refused the value or kept its canonical bytes.
    return 0;
}

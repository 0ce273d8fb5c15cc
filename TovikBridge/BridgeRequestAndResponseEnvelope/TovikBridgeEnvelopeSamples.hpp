/*
 * Supplies two maps from case name to payload text, one for requests and one for responses, each
 * built on its first call and then shared. An entry is the bare value that stands under "_0", so a
 * caller still has to put the case key around it. The small functions above the maps provide
 * fragments that are spliced in as finished JSON: some are written by hand, others come from the
 * real encoder or from signing helpers. Nothing here parses the finished text, so a misplaced
 * brace shows up only when a test decodes it.
 */
#pragma once

// One typical payload per envelope case, as JSON text, for the tests that walk every case of
// the two case tables. Among the values are -0.0, 2^64 - 1, a date with a fraction of a second,
// "/" and non-ASCII text. Nothing here is used outside tests.

#include <map>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationAttestationTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge::testing {

// Encodes a real outcome value instead of spelling out its JSON, so this text follows the encoder
// when the coding changes. A test that needs a fixed spelling cannot get it from here. The result
// is a complete JSON value and is spliced without quotes.
inline std::string outcomeJson() {
    return platform::json::encode(
        DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::bridge),
        platform::json::CoderOptions::bridge());
}

// Starts from the same outcome as outcomeJson but encodes its projection. The two texts are not
// interchangeable: the projectedAction response takes the projection as "outcome", while the
// clipboard and literal-insert responses take the full outcome as "native_outcome".
inline std::string projectionJson() {
    return platform::json::encode(
        DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::bridge).projection(),
        platform::json::CoderOptions::bridge());
}

// The window ID is 2^32 - 1, the largest unsigned 32-bit value, and the start identity needs all
// 64 unsigned bits. The start identity is a JSON number here, whereas the receipt,
// attested-request and certification samples write theirs as a decimal string, so fragments must
// not be moved between those shapes.
inline const std::string& windowIdentityJson() {
    // Adjacent literals are joined with nothing between them, so each piece has to bring its own
    // comma. The same holds for the other split literals below.
    static const std::string text = R"({"windowID":4294967295,"ownerProcessIdentifier":412,)"
                                    R"("ownerProcessStartIdentity":18446744073709551615,)"
                                    R"("capturedBounds":[[-0.0,0],[800,600]],"isMinimized":false})";
    return text;
}

// A receipt payload in its canonical bytes and its signature, made independently of this code
// from the RFC 8032 TEST 1 key.
inline const std::string receiptPayloadBytes =
    R"({"client":{"codeSignatureHash":"00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff","processIdentifier":4242,)"
    R"("processStartIdentity":"1734489999000001"},"clientInstanceID":"C0FFEE00-1234-4567-89AB-CDEF01234567",)"
    R"("completedAtUnixMilliseconds":1734490001250,"focusedElement":{"frame":[[20,30],[200,24]],)"
    R"("processIdentifier":4343,"role":"AXTextField","title":"Path/Name é","windowID":4294967295},)"
    R"("host":{"codeSignatureHash":"a1b2c3d4e5f60718293a4b5c6d7e8f9001122334","processIdentifier":501,)"
    R"("processStartIdentity":"18446744073709551615"},"listenerInstanceID":"6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C",)"
    R"("listenerPublicKeySHA256":"21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9",)"
    R"("operation":"exactWindowTargetedClick","remainingClaimCount":16378,)"
    R"("requestID":"9A112D6F-1DCF-83E6-9D17-A32828CD4D61",)"
    R"("requestSHA256":"1f58b9145b24d108d7ac38887338b3ea3229833b9c1e418250343f907bfd1047",)"
    R"("responseSHA256":"a9f4b3d22a523fdada41c85c175425bcd15b32b4cd0f54d9433accd52d7195a1","schemaVersion":1,)"
    R"("sessionAttestationSHA256":"842714b152ff2d03573624e173648ae49ee0d1449eff1e0e3d24ca3128a36901",)"
    R"("sessionID":"0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F","sessionSequence":"5",)"
    R"("startedAtUnixMilliseconds":1734490001000,"target":{"capturedBounds":[[10.5,-20],[800,600]],)"
    R"("isMinimized":false,"kind":"window","processIdentifier":4343,"processStartIdentity":"1734489000000000",)"
    R"("windowID":4294967295}})";
// Belongs to the exact bytes of receiptPayloadBytes: reordering members, adding a space or
// changing one digit there makes it invalid, and a new signature is then needed. The trailing "=="
// is base64 padding, since 64 signature bytes fill 88 characters.
inline const std::string receiptSignature =
    "cUU8QhiDNM37SeD79YhFmXY7NsOcouojpEwTtH7ZOZKdnfn8/tfwLwijCr0dEFx9g+KGeYxDI8BJOG2rfJ6yBQ==";

// Serves twice: as the request sample of certificationProducerAttestation and as the input from
// which certificationResponseJson builds the matching response. An edit here therefore changes
// both samples, and the text has to stay decodable as the request type.
inline const std::string& certificationRequestJson() {
    static const std::string text =
        R"({"schemaVersion":1,"kind":"crash_inventory_pair","executionNonce":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","monitorInstanceID":"8D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4","producerSocketPath":"/tmp/tovik-certification/monitor.sock","expectedProducer":{"processIdentifier":4242,"processStartIdentity":"18446744073709551615","codeSignatureHash":"00112233445566778899aabbccddeeff00112233"},"timeoutMilliseconds":5000,"maximumResponseBytes":65536})";
    return text;
}

// Clean crash inventory evidence for the request above, bound to the test listener and signed
// by the seal fixtures' throwaway team.
inline std::string certificationResponseJson() {
    const auto options = platform::json::CoderOptions::bridge();
    // The inner decode turns the hand-written request into a value, crashPairResponse answers it
    // for the signed listener, and the answer is encoded with the options used for reading.
    // Nothing is cached, so each call repeats the work. If a step throws, the exception leaves
    // through the building of responsePayloads.
    return platform::json::encode(
        certification::crashPairResponse(
            platform::json::decode<TovikBridgeCertificationProducerAttestationRequest>(
                certificationRequestJson(), options),
            signedListener()),
        options);
}

// Pastes the payload text as it stands instead of decoding and encoding it again, because the
// signature covers those bytes and a different spelling of the same values would no longer match.
inline std::string receiptJson() {
    // The quote just before the closing parenthesis of the second raw literal opens the
    // signature's JSON string; the last, ordinary literal closes that string and the object.
    // Base64 text needs no JSON escaping, so it can go in unchanged.
    return R"({"payload":)" + receiptPayloadBytes + R"(,"signature":")" + receiptSignature + "\"}";
}

// The attested wrapper around `inner` (a complete request document).
inline std::string attestedRequestJson(const std::string& inner) {
    // `inner` becomes the value of "request" without quotes or checks, so it has to be a whole
    // document such as {"listApplications":{}}; an empty string would leave invalid JSON. The
    // sequence is a decimal string holding 2^64 - 1, a value that a reader going through a double
    // could not keep exactly. Decoding does not compare the request ID with the session and
    // sequence, so this sample says nothing about whether validateEnvelope would accept it.
    return R"({"requestID":"9A112D6F-1DCF-83E6-9D17-A32828CD4D61","sessionID":"0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F",)"
           R"("sessionSequence":"18446744073709551615","expectedListenerInstanceID":"6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C",)"
           R"("clientInstanceID":"C0FFEE00-1234-4567-89AB-CDEF01234567","client":{"processIdentifier":4242,)"
           R"("processStartIdentity":"18446744073709551615","codeSignatureHash":"00ff"},"request":)" +
           inner + "}";
}

// Request payloads by case name; cases without payload are not listed.
inline const std::map<std::string, std::string>& requestPayloads() {
    // The lambda runs once, on the first call, and C++ makes that initialization thread-safe. Its
    // locals are fragments used by several entries; they are copied into the map's strings and may
    // go away afterwards. Names are plain strings, so the compiler does not notice a misspelled
    // one, and a name listed twice would leave a single entry without an error. The map is const,
    // so callers look names up with find or at, not with operator[].
    static const std::map<std::string, std::string> samples = [] {
        // A splice closes the raw literal right after a colon, adds the fragment and opens the
        // next literal with a comma or brace, as in "expectedIdentity": + window + }.
        const std::string window = windowIdentityJson();
        // The two UUIDs differ in their last digit, so swapping identifier and secret would change
        // the result. The response sample exactWindowHeldPointerOwner spells out the same pair
        // separately.
        const std::string owner = R"({"identifier":"00000000-0000-4000-8000-000000000001",)"
                                  R"("secret":"00000000-0000-4000-8000-000000000002"})";
        // Shared by the release and revoke entries. The fractions .5 and .25 are exact in binary,
        // so 788918400.25 survives a trip through a double unchanged. Its ownerIdentifier ends in
        // BB while the owner fragment's identifier ends in 01, so the two are not a matching pair.
        const std::string heldReceipt =
            R"({"token":"00000000-0000-4000-8000-0000000000AA","ownerIdentifier":"00000000-0000-4000-8000-0000000000BB",)"
            R"("point":[12.5,30],"windowIdentity":)" +
            window +
            R"(,"windowBounds":[[0,0],[800,600]],"button":"right","expiresAtReferenceDateSeconds":788918400.25})";
        // Used by the eight window entries that need nothing beyond a target. The index of -1
        // shows that a negative value has to pass through the coding unchanged. The move, resize
        // and set-bounds entries use the other target kinds (windowId, frontmost, title), so the
        // map covers four kinds in all.
        const std::string windowTarget =
            R"({"target":{"kind":"index","app":"Safari","index":-1},"expectedIdentity":)" + window + "}";
        // The PID in the identifier text and the one in the expected identity are both 412, so
        // change them together. The quitApplication entry does not use this fragment: it has a
        // "force" member and leaves the expected identity out.
        const std::string appIdentifier =
            R"({"identifier":"PID:412","expectedIdentity":{"processIdentifier":412,"processStartIdentity":18446744073709551615}})";
        // All nine element lists are present though empty, which agrees with the elementCount of
        // 0. The response map has its own copy of this text, so a new member has to be added in
        // both places.
        const std::string detection =
            R"({"snapshotId":"S1","screenshotPath":"/tmp/s.png","elements":{"buttons":[],"textFields":[],)"
            R"("links":[],"images":[],"groups":[],"sliders":[],"checkboxes":[],"menus":[],"other":[]},)"
            R"("metadata":{"detectionTime":0.5,"elementCount":0,"method":"AX","warnings":["w/ü"],"isDialog":false}})";
        // Shared by the four dialog entries that name their target by application and window
        // rather than by a prepared token.
        const std::string selector = R"({"applicationIdentifier":"TextEdit","windowID":7})";
        const std::string focus = R"({"autoFocus":true,"timeout":5,"retryCount":3,"switchSpace":false,)"
                                  R"("bringToCurrentSpace":false})";
        // Stands for a dialog action prepared earlier and is the whole payload of both
        // exactDialogClickButton and exactDialogDismiss. The response sample preparedDialogAction
        // has the kind "dismiss", so the two maps together show both kinds.
        const std::string prepared =
            R"({"token":"00000000-0000-4000-8000-0000000000CC","kind":"click_button","target":{"identity":)" +
            window + R"(,"bounds":[[0,0],[800,600]]}})";
        // Already an array, so it follows "actions": without further brackets. Its three elements
        // have different shapes: "text" and "key" each carry a member of their own, "clear"
        // carries none. The targetedTypeActions entry uses an empty array instead, which covers
        // the case of no actions.
        const std::string typeActions =
            R"([{"kind":"text","text":"a/ü"},{"kind":"key","key":"return"},{"kind":"clear"}])";
        // The targetedTypeActions entry repeats this object inline, so a change to the cadence
        // form has to be made there as well.
        const std::string cadence = R"({"kind":"human","wordsPerMinute":120})";
        // The type is named because a lambda cannot deduce its return type from a bare braced
        // list. Several entries sit at numeric limits: the daemonStopIf PID is 2^31 - 1, the
        // targetedTypeActions PID is -2^31 and the targetedScroll amount is -2^63. The
        // captureWindow ID is 2^32, one more than 32 bits hold, and the storeScreenshot window ID
        // is 2^53 + 1, which a double would round to 9007199254740992. Payloads need not be
        // objects: clipboardTextWrite is a JSON string with its own quotes, and listMenuBarItems
        // is a bare true.
        return std::map<std::string, std::string>{
            {"attestedOperation", attestedRequestJson(R"({"listApplications":{}})")},
            {"projectedAction",
             R"({"request":{"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single"}}}})"},
            {"handshake",
             R"({"protocolVersion":{"major":1,"minor":43},"client":{"processIdentifier":42,"hostname":"h/ü"}})"},
            {"literalInsert", R"({"snapshot":"S1","text":"a/ü 😀"})"},
            {"clipboardTextWrite", R"("a/ü")"},
            {"clipboardImageWrite", R"("iVBORw0KGgo=")"},
            {"daemonStopIf", R"({"expectedPID":2147483647})"},
            {"agentExecutionTrace", agentTraceRequestJson()},
            {"observeProcessGeneration",
             R"({"schemaVersion":1,"expected":{"processIdentifier":12,"processStartIdentity":"18446744073709551615"}})"},
            {"certificationProducerAttestation", certificationRequestJson()},
            {"browserStatus", R"({"channel":"stable"})"},
            {"browserConnect", R"({"channel":"beta","requestsHandoff":true})"},
            {"browserExecute", R"({"toolName":"t","arguments":{}})"},
            {"browserSessionBootstrap", R"({"claimID":"C0FFEE00-1234-4567-89AB-CDEF01234567"})"},
            {"browserSessionControl",
             R"({"sessionID":"C0FFEE00-1234-4567-89AB-CDEF01234567","action":"end"})"},
            {"captureScreen",
             R"({"displayIndex":-1,"visualizerMode":{"screenshotFlash":{}},"scale":{"native":{}}})"},
            {"captureWindow",
             R"({"appIdentifier":"","windowIndex":2,"windowId":4294967296,"visualizerMode":{"none":{}},"scale":{"logical1x":{}}})"},
            {"captureFrontmost", R"({"visualizerMode":{"watchCapture":{}},"scale":{"native":{}}})"},
            {"captureArea",
             R"({"rect":[[10,20],[300,200]],"visualizerMode":{"none":{}},"scale":{"native":{}}})"},
            {"detectElements",
             R"({"imageData":"iVBORw0KGgo=","snapshotId":"s","windowContext":{"applicationName":"Notes","windowID":7}})"},
            {"inspectAccessibilityTree", R"({"windowContext":{"applicationName":"Notes"}})"},
            {"getFocusedElement",
             R"({"targetProcessIdentifier":3,"expectedProcessIdentity":{"processIdentifier":3,"processStartIdentity":7}})"},
            {"desktopObservation",
             R"({"target":{"windowID":{"_0":4711}},"capture":{"engine":"legacy","scale":{"native":{}},"focus":"auto",)"
             R"("visualizerMode":{"screenshotFlash":{}},"includeMenuBar":false,"roi":{"bounds":[[10.5,20],[300,200]]}},)"
             R"("detection":{"mode":{"accessibilityAndOCR":{}},"allowWebFocusFallback":true,"includeMenuBarElements":false,)"
             R"("preferOCR":true,"traversalBudget":{"maxDepth":0,"maxElementCount":-1,"maxChildrenPerNode":5},)"
             R"("requiresFreshAccessibilityTree":true},"output":{"path":"/tmp/o.png","format":"jpg",)"
             R"("saveRawScreenshot":true,"saveAnnotatedScreenshot":false,"saveSnapshot":true,"snapshotID":"S1",)"
             R"("includeImageData":true},"timeout":{"overall":30.5,"detection":2.5,"ocr":1}})"},
            {"click",
             R"({"target":{"kind":"coordinates","x":-0.0,"y":2},"clickType":"double","snapshotId":"s"})"},
            {"type",
             R"({"text":"héllo","target":"e1","clearExisting":true,"typingDelay":15,"snapshotId":"s1"})"},
            {"typeActions",
             R"({"actions":)" + typeActions + R"(,"cadence":)" + cadence + R"(,"snapshotId":"s"})"},
            {"targetedTypeActions",
             R"({"actions":[],"cadence":{"kind":"human","wordsPerMinute":120},"snapshotId":"s",)"
             R"("targetProcessIdentifier":-2147483648,"expectedProcessIdentity":{"processIdentifier":42,"processStartIdentity":18446744073709551615}})"},
            {"exactWindowTargetedTypeActions", R"({"actions":)" + typeActions + R"(,"cadence":)" + cadence +
                                                   R"(,"expectedWindowIdentity":)" + window +
                                                   R"(,"expectedWindowBounds":[[0,0],[800,600]]})"},
            {"exactWindowPixelFocusType", R"({"request":{"point":[5,6],"actions":)" + typeActions +
                                              R"(,"cadence":)" + cadence +
                                              R"(,"snapshotID":"s","windowIdentity":)" + window +
                                              R"(,"windowBounds":[[0,0],[800,600]]}})"},
            {"foregroundModifierClick",
             R"({"request":{"point":[1,2],"clickType":"single","modifiers":["command"],"snapshotID":"s",)"
             R"("windowIdentity":{"windowID":1,"ownerProcessIdentifier":2,"ownerProcessStartIdentity":3},"windowBounds":[[0,0],[10,10]]}})"},
            {"setValue", R"({"target":"e1","value":"42","snapshotId":"s"})"},
            {"selectText",
             R"({"target":"e1","request":{"text":"a","prefix":"p","suffix":"s","selectionType":"cursor_after"},"snapshotId":"s"})"},
            {"performAction", R"({"target":"e1","actionName":"AXPress","snapshotId":"s"})"},
            {"scroll",
             R"({"request":{"direction":"down","amount":3,"target":"e1","smooth":false,"delay":0,"foreground":false}})"},
            {"targetedScroll",
             R"({"request":{"direction":"up","amount":-9223372036854775808,"point":[1.5,-0.0],"smooth":false,"delay":0,"foreground":false}})"},
            {"hotkey", R"({"keys":"cmd,v","holdDuration":0})"},
            {"targetedHotkey",
             R"({"keys":"cmd+shift+t","holdDuration":-5,"targetProcessIdentifier":42,)"
             R"("expectedProcessIdentity":{"processIdentifier":42,"processStartIdentity":1}})"},
            {"exactWindowTargetedHotkey",
             R"({"keys":"cmd,v","holdDuration":50,"expectedWindowIdentity":)" + window +
                 R"(,"expectedWindowBounds":[[0,0],[800,600]],"clipboardClaim":{"changeCount":0},"backgroundPreparation":"blankWindowChrome"})"},
            {"beginExactWindowHeldPointer",
             R"({"owner":)" + owner + R"(,"request":{"point":[10,20],"windowIdentity":)" + window +
                 R"(,"windowBounds":[[0,0],[800,600]],"button":"left","expiresAfterSeconds":2.5}})"},
            {"exactWindowDrag",
             R"({"snapshotID":"ps1_0123456789abcdef0123456789abcdef","target":{"identity":)" + window +
                 R"(,"bounds":[[100,100],[400,300]]},"from":[150,150],"to":[300,250],"durationMilliseconds":500,"steps":20,"button":"left"})"},
            {"releaseExactWindowHeldPointer", R"({"owner":)" + owner + R"(,"receipt":)" + heldReceipt + "}"},
            {"revokeExactWindowHeldPointer", R"({"owner":)" + owner + R"(,"receipt":)" + heldReceipt + "}"},
            {"disconnectExactWindowHeldPointerOwner", R"({"owner":)" + owner + "}"},
            {"targetedClick",
             R"({"target":{"kind":"coordinates","x":-0.0,"y":0},"clickType":"right","snapshotId":"",)"
             R"("targetProcessIdentifier":-2147483648,"targetWindowID":4294967295,"expectedWindowBounds":[[-0.0,0],[1.5,2]],)"
             R"("expectedWindowIdentity":)" +
                 window + "}"},
            {"swipe", R"({"duration":0,"from":[0,0],"profile":{"kind":"linear"},"steps":1,"to":[10,-0.0]})"},
            {"drag",
             R"({"from":[1,2],"to":[3,4],"duration":100,"steps":5,"modifiers":"cmd","button":"Right","profile":{"kind":"linear"}})"},
            {"moveMouse", R"({"duration":250,"profile":{"kind":"linear"},"steps":2,"to":[3,4]})"},
            {"waitForElement", R"({"target":{"kind":"query","value":"OK"},"timeout":2.5,"snapshotId":"s"})"},
            {"listWindows", windowTarget},
            {"listWindowMutationInventory", windowTarget},
            {"focusWindow", windowTarget},
            {"moveWindow", R"({"target":{"kind":"windowId","windowId":7},"position":[10.5,-20]})"},
            {"resizeWindow", R"({"target":{"kind":"frontmost"},"size":[300,200]})"},
            {"setWindowBounds", R"({"target":{"kind":"title","title":"Doc/ü"},"bounds":[[0,0],[300,200]]})"},
            {"closeWindow", windowTarget},
            {"backgroundCloseWindow", windowTarget},
            {"minimizeWindow", windowTarget},
            {"restoreWindow", windowTarget},
            {"maximizeWindow", windowTarget},
            {"findApplication", appIdentifier},
            {"isApplicationRunning", appIdentifier},
            {"launchApplication", appIdentifier},
            {"launchApplicationWithOptions",
             R"({"applicationIdentifier":"TextEdit","activates":false,"createsNewInstance":false,"openURLs":[],)"
             R"("waitForWindow":false,"waitUntilReady":false})"},
            {"relaunchApplicationWithOptions",
             R"({"force":false,"launchRequest":{"activates":true,"createsNewInstance":false,"openURLs":["file:///tmp/a%20b.txt"],)"
             R"("waitForWindow":false,"waitUntilReady":false},"targetIdentifier":"TextEdit","waitSeconds":1.5})"},
            {"activateApplication", appIdentifier},
            {"quitApplication", R"({"identifier":"TextEdit","force":true})"},
            {"hideApplication", appIdentifier},
            {"unhideApplication", appIdentifier},
            {"hideOtherApplications", appIdentifier},
            {"listMenus", R"({"appIdentifier":"TextEdit"})"},
            {"clickMenuItem",
             R"({"appIdentifier":"TextEdit","itemPath":"File > Save…","deliveryMode":"background"})"},
            {"clickMenuItemByName", R"({"appIdentifier":"TextEdit","itemName":"Save…"})"},
            {"clickMenuExtra", R"({"name":"Wi-Fi"})"},
            {"menuExtraOpenMenuFrame", R"({"title":"Clock"})"},
            {"listMenuBarItems", "true"},
            {"clickMenuBarItemNamed", R"({"name":"Clock"})"},
            {"clickMenuBarItemIndex", R"({"index":3})"},
            {"listDockItems", R"({"includeAll":true})"},
            {"launchDockItem", R"({"appName":"Mail"})"},
            {"rightClickDockItem", R"({"appName":"Mail","menuItem":"Quit"})"},
            {"findDockItem", R"({"name":"Mail"})"},
            {"dialogFindActive", R"({"appName":"TextEdit"})"},
            {"dialogClickButton", R"({"buttonText":"Don’t Save"})"},
            {"backgroundDialogClickButton", R"({"buttonText":"OK","windowTitle":"Save"})"},
            {"dialogEnterText", R"({"clearExisting":true,"text":"report.txt"})"},
            {"dialogHandleFile", R"({"path":"/tmp/ü.txt"})"},
            {"dialogDismiss", R"({"force":true})"},
            {"dialogListElements", R"({})"},
            {"targetedDialogListElements", selector},
            {"prepareDialogAction",
             R"({"target":)" + selector + R"(,"kind":"click_button","buttonText":"Don’t Save"})"},
            {"exactDialogClickButton", prepared},
            {"exactDialogDismiss", prepared},
            {"exactDialogEnterText", R"({"target":)" + selector +
                                         R"(,"text":"  hello ","fieldIdentifier":"Name",)"
                                         R"("clearExisting":true,"focus":)" +
                                         focus + "}"},
            {"exactDialogForceDismiss", R"({"target":)" + selector + R"(,"focus":)" + focus + "}"},
            {"createSnapshot", R"({"pendingAtReferenceDateSeconds":-0.25,"explicitOnly":false})"},
            {"storeDetectionResult", R"({"snapshotId":"S1","result":)" + detection + "}"},
            {"getDetectionResult", R"({"snapshotId":"S1"})"},
            {"ownsSnapshot", R"({"snapshotId":"S1"})"},
            {"storeScreenshot",
             R"({"snapshotId":"S1","screenshotPath":"/tmp/s.png","applicationProcessId":-1,)"
             R"("windowBounds":[[10.5,20],[800,600]],"windowID":9007199254740993})"},
            {"storeObservationSnapshot",
             R"({"screenshot":{"snapshotId":"S1","screenshotPath":"/tmp/s.png"},"detectionResult":)" +
                 detection + R"(,"annotatedScreenshotPath":"/tmp/a.png"})"},
            {"storeAnnotatedScreenshot", R"({"snapshotId":"S1","annotatedScreenshotPath":"/tmp/a.png"})"},
            {"getMostRecentSnapshot", R"({"applicationBundleId":"com.apple.Safari"})"},
            {"invalidateImplicitLatestSnapshot",
             R"({"cutoffReferenceDateSeconds":60.5,"preservingSnapshotId":"S1","preservedAtReferenceDateSeconds":-1})"},
            {"beginSnapshotMutation", R"({"snapshotId":"S1"})"},
            {"finishSnapshotMutation",
             R"({"lease":{"snapshotId":"S1","token":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},"requiresFreshObservation":true})"},
            {"cleanSnapshot", R"({"snapshotId":"S1"})"},
            {"cleanSnapshotsOlderThan", R"({"days":7})"},
        };
    }();
    // The map lives until the program exits, so callers may keep references to its entries.
    return samples;
}

// Response payloads by case name; `ok` is not listed.
inline const std::map<std::string, std::string>& responsePayloads() {
    // Unlike the request map, this one runs the outcome encoder and the certification helpers
    // while it is built. If one of them throws, the static stays uninitialized, the caller of this
    // function gets the exception, and the next call starts the building again.
    static const std::map<std::string, std::string> samples = [] {
        // Encoded once and reused by four entries: three under "native_outcome" and the
        // held-pointer termination under "cleanupOutcome".
        const std::string outcome = outcomeJson();
        const std::string window = windowIdentityJson();
        // Serves both elementDetection and detection, two case names with the same payload form,
        // so each has its own entry.
        const std::string detection =
            R"({"snapshotId":"S1","screenshotPath":"/tmp/s.png","elements":{"buttons":[],"textFields":[],)"
            R"("links":[],"images":[],"groups":[],"sliders":[],"checkboxes":[],"menus":[],"other":[]},)"
            R"("metadata":{"detectionTime":0.5,"elementCount":0,"method":"AX","warnings":["w/ü"],"isDialog":false}})";
        // Appears bare, inside an array and inside an inventory's "items". The spelling of the
        // keys is mixed on purpose of the wire form: "window_id" is snake case while its
        // neighbours are camel case, so neither may be adjusted to the other. Bounds are a pair of
        // pairs, here origin [-0.0,0] and size [800,600].
        const std::string windowInfo =
            R"({"window_id":7,"title":"Doc/ü","bounds":[[-0.0,0],[800,600]],"isMinimized":false,"isMainWindow":true,)"
            R"("windowLevel":0,"alpha":1,"index":0,"isOnScreen":true,"isOffScreen":false,"layer":0,)"
            R"("isExcludedFromWindowsMenu":false})";
        // Used alone, in a list, in an inventory and inside menuStructure. Here the start identity
        // is a JSON number; the browserStatus receipt further down carries the same value as a
        // number and again as a decimal string, and the two have to agree.
        const std::string application =
            R"({"processIdentifier":412,"processStartIdentity":18446744073709551615,"bundleIdentifier":"com.apple.TextEdit",)"
            R"("name":"TextEdit","isActive":true,"isHidden":false,"windowCount":1})";
        // The y position is -0.0, which compares equal to 0.0. A test comparing decoded numbers
        // would therefore miss a lost sign; comparing the encoded text shows it.
        const std::string dockItem =
            R"({"index":0,"title":"Mail","itemType":"minimized_window","position":[1,-0.0],"size":[64,64]})";
        // Used bare for the error case and, inside the projectedAction response, wrapped as
        // {"error":{"_0":…}}, because there a complete response document is expected rather than a
        // payload.
        const std::string error =
            R"({"code":"timeout","message":"m/ü","details":"d","permission":"accessibility",)"
            R"("context":"standard_error:SNAPSHOT_STALE","operationMayHaveCompleted":true})";
        // The attestedOperation entry carries {"ok":{}}, the form of a case without payload,
        // beside the signed receipt. Limits appear here too: the clipboardText change count and
        // the snapshot size are 2^63 - 1, and the int entry is -2^63. The daemonStatus entry has
        // one date with a fraction of a second and one without, so a date reader has to take both.
        // The bool, int, rect and snapshotId payloads are not objects, and the quotes inside the
        // snapshotId literal belong to its JSON string.
        return std::map<std::string, std::string>{
            {"attestedOperation", R"({"response":{"ok":{}},"receipt":)" + receiptJson() + "}"},
            {"operationSessionRollover",
             R"({"payload":{"attestedRequestSHA256":"","client":{"codeSignatureHash":"00ff","processIdentifier":4242,)"
             R"("processStartIdentity":"18446744073709551615"},"clientInstanceID":"C0FFEE00-1234-4567-89AB-CDEF01234567",)"
             R"("disposition":"session_rollover_unavailable","listenerInstanceID":"6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C",)"
             R"("listenerPublicKeySHA256":"","mutationDispatched":false,"operation":"click","refusedAtUnixMilliseconds":1,)"
             R"("requestID":"9A112D6F-1DCF-83E6-9D17-A32828CD4D61","requestSHA256":"","retrySafe":true,"schemaVersion":1,)"
             R"("sessionID":"0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F","sessionSequence":"5"},"signature":"AA=="})"},
            {"projectedAction",
             R"({"response":{"error":{"_0":)" + error + R"(}},"outcome":)" + projectionJson() + "}"},
            {"handshake",
             R"({"negotiatedVersion":{"major":1,"minor":43},"hostKind":"inProcess","build":"2.1 57",)"
             R"("supportedOperations":["click","_appleScriptProbe"]})"},
            {"literalInsert",
             R"({"outcome":"completed","native_outcome":)" + outcome +
                 R"(,"clipboard_changed":true,"clipboard_cleanup":"restored","clipboard_ownership":"released",)"
                 R"("consumption":"observed","requires_fresh_observation":false})"},
            {"clipboardText", R"({"present":true,"text":"a/ü","change_count":9223372036854775807})"},
            {"clipboardImage", R"({"present":false,"change_count":0})"},
            {"clipboardFiles",
             R"({"present":true,"files":[{"url":"file:///tmp/a%20b.txt","path":"/tmp/a b.txt"}],"change_count":3})"},
            {"clipboardTextWrite",
             R"({"outcome":"refused","native_outcome":)" + outcome +
                 R"(,"clipboard_changed":false,"error":{"code":"CLIPBOARD_WRITE_FAILED","message":"m/ü"}})"},
            {"clipboardImageWrite",
             R"({"outcome":"completed","native_outcome":)" + outcome +
                 R"(,"clipboard_changed":true,"source":{"uti":"public.png","mimeType":"image/png",)"
                 R"("bytes":8,"width":1,"height":1,"orientation":1}})"},
            {"permissionsStatus",
             R"({"screenRecording":true,"accessibility":false,"appleScript":false,"postEvent":true})"},
            {"daemonStatus",
             R"({"running":true,"pid":412,"startedAt":"2024-03-01T12:00:00.250Z","mode":"auto","bridge":{"socketPath":"/tmp/ü.sock",)"
             R"("hostKind":"helper","allowedOperations":["click","_appleScriptProbe"],"availableOperationNames":["future"]},)"
             R"("permissions":{"screenRecording":true,"accessibility":true,"appleScript":false,"postEvent":false},)"
             R"("snapshots":{"backend":"memory","snapshotCount":2,"lastAccessedAt":"2024-03-01T12:00:01Z","storagePath":"/tmp"},)"
             R"("windowTracker":{"trackedWindows":3,"axObserverCount":1,"cgPollIntervalMs":250},)"
             R"("browser":{"isConnected":false,"toolCount":0,"detectedBrowsers":[]},"activity":{"activeRequests":0,"idleTimeoutSeconds":-0.0},"supportsConditionalStop":true})"},
            {"agentExecutionTrace", agentTraceResponseJson()},
            {"processGenerationObservation",
             R"({"schemaVersion":1,"expected":{"processIdentifier":12,"processStartIdentity":"1700"},"disposition":"pidReused",)"
             R"("observed":{"processIdentifier":12,"processStartIdentity":"1800"},"observationStartedAtUnixMilliseconds":1,)"
             R"("observationCompletedAtUnixMilliseconds":2})"},
            {"certificationProducerAttestation", certificationResponseJson()},
            {"browserStatus",
             R"({"isConnected":true,"toolCount":3,"detectedBrowsers":[],"connectionReceipt":{"channel":"stable",)"
             R"("processIdentifier":812,"processStartIdentity":18446744073709551615,)"
             R"("processStartIdentityDecimal":"18446744073709551615","bundleIdentifier":"com.google.Chrome"},)"
             R"("observation":"confirmed"})"},
            {"browserToolResponse", R"({"content":[],"isError":false})"},
            {"browserSessionBootstrap",
             R"({"sessionID":"C0FFEE00-1234-4567-89AB-CDEF01234567","claimID":"C0FFEE00-1234-4567-89AB-CDEF01234568"})"},
            {"capture",
             R"({"imageData":"/wA=","metadata":{"size":[2,1],"mode":"area","timestamp":"2024-03-01T12:00:00Z"}})"},
            {"elementDetection", detection},
            {"focusedElement", R"({"role":"AXTextField","frame":[[0,0],[10,10]],"applicationName":"Notes",)"
                               R"("bundleIdentifier":"com.apple.Notes","processId":412,"windowID":7})"},
            {"desktopObservation",
             R"({"target":{"kind":{"screen":{}},"bounds":[[0,0],[1,1]]},"capture":{"imageData":"/wA=","metadata":{"size":[2,1],"mode":"area",)"
             R"("timestamp":"2024-03-01T12:00:00Z"}},"files":{},"timings":{"spans":[]},"diagnostics":{"warnings":["w/ü"]}})"},
            {"waitResult", R"({"found":false,"waitTime":0.5,"warnings":["w/ü"]})"},
            {"windows", "[" + windowInfo + "]"},
            {"windowMutationInventory",
             R"({"items":[)" + windowInfo + R"(],"completeness":"complete","warnings":[]})"},
            {"window", windowInfo},
            {"applications", "[" + application + "]"},
            {"applicationMutationInventory",
             R"({"items":[)" + application + R"(],"completeness":"partial","warnings":["w"]})"},
            {"application", application},
            {"bool", "false"},
            {"typeResult", R"({"totalCharacters":3,"keyPresses":4,"specialKeyPresses":1})"},
            {"foregroundModifierClickResult",
             R"({"cursorRestoration":"restored","focusRestoration":"not_needed"})"},
            {"exactWindowHeldPointerOwner",
             R"({"identifier":"00000000-0000-4000-8000-000000000001","secret":"00000000-0000-4000-8000-000000000002"})"},
            {"exactWindowHeldPointerReceipt",
             R"({"token":"00000000-0000-4000-8000-0000000000AA","ownerIdentifier":"00000000-0000-4000-8000-0000000000BB",)"
             R"("point":[12.5,30],"windowIdentity":)" +
                 window +
                 R"(,"windowBounds":[[0,0],[800,600]],"button":"right","expiresAtReferenceDateSeconds":788918400.25})"},
            {"exactWindowHeldPointerTermination",
             R"({"receipt":{"token":"00000000-0000-4000-8000-0000000000AA","ownerIdentifier":"00000000-0000-4000-8000-0000000000BB",)"
             R"("point":[12.5,30],"windowIdentity":)" +
                 window +
                 R"(,"windowBounds":[[0,0],[800,600]],"button":"right","expiresAtReferenceDateSeconds":788918400.25},)"
                 R"("reason":"released","cleanupOutcome":)" +
                 outcome + R"(,"lifecycleDispatchedUnitCount":2})"},
            {"elementActionResult",
             R"({"target":"e1","actionName":"AXPress","anchorPoint":[1,-0.0],"oldValue":"a","newValue":"b/ü"})"},
            {"clickResult", R"({"elementDescription":"Menu bar item: Clock","location":[30,11]})"},
            {"menuStructure", R"({"application":)" + application + R"(,"menus":[]})"},
            {"menuExtras", R"([{"title":"Clock","position":[1200.5,11],"isVisible":true}])"},
            {"menuBarItems", R"([{"title":"Clock","index":0,"isVisible":true}])"},
            {"dockItems", "[" + dockItem + "]"},
            {"dockItem", dockItem},
            {"rect", "[[-0.0,1.5],[300,200]]"},
            {"dialogInfo",
             R"({"title":"Save","role":"AXSheet","subrole":"AXUnknown","isFileDialog":true,"bounds":[[0,0],[10,20]]})"},
            {"dialogElements",
             R"({"dialogInfo":{"title":"Save changes?","role":"AXSheet","isFileDialog":false,"bounds":[[1,2],[300,200]]},)"
             R"("buttons":[{"title":"Don’t Save","isEnabled":true,"isDefault":false}],"textFields":[],"staticTexts":["?"],"otherElements":[]})"},
            {"dialogResult", R"({"success":true,"action":"dismiss","details":{"k":"v/ü"}})"},
            {"preparedDialogAction",
             R"({"token":"00000000-0000-4000-8000-0000000000CC","kind":"dismiss","target":{"identity":)" +
                 window + R"(,"bounds":[[0,0],[800,600]]}})"},
            {"snapshotId", R"("S1/ü")"},
            {"snapshotMutationLease",
             R"({"snapshotId":"S1","token":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"})"},
            {"snapshots",
             R"([{"id":"S1","processId":412,"createdAt":"2024-03-01T12:00:00Z","lastAccessedAt":"2024-03-01T12:00:00Z",)"
             R"("sizeInBytes":9223372036854775807,"screenshotCount":1,"isActive":true}])"},
            {"detection", detection},
            {"int", "-9223372036854775808"},
            {"error", error},
        };
    }();
    // Names such as handshake, browserStatus and desktopObservation occur in both maps with
    // different payloads, so a lookup has to choose the map by direction and not by name alone.
    return samples;
}

} // namespace tovik::bridge::testing

/*
 * Checks the target evidence of bridge requests by decoding JSON documents and comparing the
 * claims they yield. Shared fixtures describe one process, one window and one focused element,
 * both as JSON and as the values expected back. A table covers the shapes of single requests, a
 * second test covers nested wrappers, and a last sweep over the request cases catches one that
 * starts or stops claiming. Because the documents are decoded first, a misread payload field shows
 * up as a wrong claim.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using automation::ApplicationProcessIdentity;
using automation::FocusedElementIdentity;
using automation::WindowMutationIdentity;
using Evidence = automation::DesktopTargetIdentity::Evidence;

// Window 7 of process 123 (generation 9), captured at (10, 20); the requests below name it at
// other bounds so that the bounds a claim takes are visible.
const std::string kWindow = R"({"windowID":7,"ownerProcessIdentifier":123,"ownerProcessStartIdentity":9,)"
                            R"("capturedBounds":[[10,20],[800,600]]})";
// Differs from the captured bounds in all four numbers, so a claim that took the wrong rectangle
// cannot pass by chance.
const std::string kBoundsJson = "[[11,21],[790,590]]";
// Names the same process and window as kWindow, so a full claim is consistent with itself.
const std::string kFocus =
    R"({"processIdentifier":123,"windowID":7,"role":"AXTextField","frame":[[30,40],[200,24]]})";
const std::string kProcess = R"({"processIdentifier":123,"processStartIdentity":9})";

// Decoded from the text above, so the value and the JSON cannot drift apart. Objects at this level
// are initialised in order of definition, so kWindow has to stay above this line.
const WindowMutationIdentity kW = json::decode<WindowMutationIdentity>(kWindow, bridge);
// The same rectangle as kBoundsJson, written as origin and size in one row: [[11,21],[790,590]]
// becomes (11, 21, 790, 590). Change the two together.
const platform::Rect kRequestBounds(11, 21, 790, 590);
const FocusedElementIdentity kF = json::decode<FocusedElementIdentity>(kFocus, bridge);
// Matches kProcess and the owner fields of kWindow, which is why one value serves for both process
// claims and window claims.
const ApplicationProcessIdentity kP{123, 9};

// The full claim on window W at the request's bounds.
Evidence onWindow(std::optional<FocusedElementIdentity> focus = std::nullopt) {
    // The process, its generation and window id 7 repeat what kW already holds, because a window
    // claim is expected to spell them out as well.
    return Evidence(123, kP, 7, kW, kRequestBounds, std::move(focus));
}

// Wraps a payload as the coder expects a case with one unnamed value: doc("x", "{}") gives
// {"x":{"_0":{}}}. Neither argument is escaped, so the payload has to be finished JSON.
std::string doc(const std::string& name, const std::string& payload) {
    return "{\"" + name + "\":{\"_0\":" + payload + "}}";
}

// Goes through the real decoder, so a document that cannot be decoded fails the test instead of
// counting as no claim.
std::vector<Evidence> evidenceOf(const std::string& document) {
    return json::decode<TovikBridgeRequest>(document, bridge).operationTargetEvidence();
}

// The expected list is empty for no claim; a list holding Evidence() means a claim with no field
// set.
struct EvidenceRow {
    std::string what;
    std::string document;
    std::vector<Evidence> expected;
};

TEST(TovikBridgeRequestTargetEvidence, EachRequestKindClaimsWhatItNames) {
    // Left open on purpose: it ends in a comma, and each row adds the target fields and the
    // closing brace.
    const std::string click = R"({"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single",)";
    // Also left open, so that the drag row can add a focused element before the brace while the
    // scroll and dialog rows close it at once.
    const std::string exactWindowTarget = R"({"identity":)" + kWindow + R"(,"bounds":)" + kBoundsJson;
    // Has no braces of its own, so it fits both directly in a payload and inside a nested request
    // object.
    const std::string typeActions =
        R"("actions":[{"kind":"text","text":"a"}],"cadence":{"kind":"fixed","milliseconds":5})";
    // Rows come in contrasting groups: the same request with and without a window, an identity or
    // a context. The bounds tell where a claim came from: (11, 21, 790, 590) was given in the
    // request, while (10, 20, 800, 600) is the captured rectangle of the identity, used by window
    // requests that give no bounds. Two rows name an id other than the identity's 7, namely 8 in a
    // tree read and 9 in a close, and expect that id to be kept. Listing windows shows that a
    // target and an identity in the payload are not enough: the request kind has to claim them.
    const std::vector<EvidenceRow> rows{
        {"targeted click naming process and window",
         doc("targetedClick", click + R"("targetProcessIdentifier":123,"expectedProcessIdentity":)" +
                                  kProcess + R"(,"targetWindowID":7,"expectedWindowIdentity":)" + kWindow +
                                  R"(,"expectedWindowBounds":)" + kBoundsJson + "}"),
         {Evidence(123, kP, 7, kW, kRequestBounds, std::nullopt)}},
        {"targeted click naming only the process",
         doc("targetedClick",
             click + R"("targetProcessIdentifier":123,"expectedProcessIdentity":)" + kProcess + "}"),
         {Evidence(123, kP, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
        {"focused element of a process without generation",
         doc("getFocusedElement", R"({"targetProcessIdentifier":123})"),
         {Evidence(123, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
        {"targeted typing",
         doc("targetedTypeActions", "{" + typeActions +
                                        R"(,"targetProcessIdentifier":123,"expectedProcessIdentity":)" +
                                        kProcess + "}"),
         {Evidence(123, kP, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
        {"exact-window hotkey with its focus",
         doc("exactWindowTargetedHotkey", R"({"keys":"cmd,v","holdDuration":0,"expectedWindowIdentity":)" +
                                              kWindow + R"(,"expectedWindowBounds":)" + kBoundsJson +
                                              R"(,"expectedFocusedElement":)" + kFocus + "}"),
         {onWindow(kF)}},
        {"pixel-focus typing",
         doc("exactWindowPixelFocusType", R"({"request":{"point":[50,60],)" + typeActions +
                                              R"(,"snapshotID":"s","windowIdentity":)" + kWindow +
                                              R"(,"windowBounds":)" + kBoundsJson + "}}"),
         {onWindow()}},
        {"held-pointer release names the receipt's window",
         doc("releaseExactWindowHeldPointer",
             R"({"owner":{"identifier":"00000000-0000-4000-8000-000000000001","secret":"00000000-0000-4000-8000-000000000002"},)"
             R"("receipt":{"token":"00000000-0000-4000-8000-0000000000AA","ownerIdentifier":"00000000-0000-4000-8000-000000000001",)"
             R"("point":[50,60],"windowIdentity":)" +
                 kWindow + R"(,"windowBounds":)" + kBoundsJson +
                 R"(,"button":"left","expiresAtReferenceDateSeconds":788918400.25}})"),
         {onWindow()}},
        {"drag in an exact window with its focus",
         doc("exactWindowDrag",
             R"({"snapshotID":"s","target":)" + exactWindowTarget + R"(,"focusedElement":)" + kFocus +
                 R"(},"from":[50,60],"to":[70,80],"durationMilliseconds":500,"steps":20,"button":"left"})"),
         {onWindow(kF)}},
        {"scroll pinned to a window",
         doc("targetedScroll", R"({"request":{"direction":"down","amount":3,"smooth":false,"delay":0,)"
                               R"("foreground":false,"expectedWindow":)" +
                                   exactWindowTarget + "}}}"),
         {onWindow()}},
        {"scroll without a window",
         doc("targetedScroll", R"({"request":{"direction":"down","amount":3,"smooth":false,)"
                               R"("delay":0,"foreground":false}})"),
         {}},
        {"prepared dialog dismissal",
         doc("exactDialogDismiss",
             R"({"token":"00000000-0000-4000-8000-0000000000CC","kind":"dismiss","target":)" +
                 exactWindowTarget + "}}"),
         {onWindow()}},
        {"tree read with a process but no window identity",
         doc("inspectAccessibilityTree",
             R"({"windowContext":{"applicationProcessId":123,"applicationProcessStartIdentity":9}})"),
         {Evidence(123, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
        {"tree read of a window takes the context as it stands",
         doc("inspectAccessibilityTree",
             R"({"windowContext":{"applicationProcessId":123,"windowID":8,"windowBounds":)" + kBoundsJson +
                 R"(,"windowMutationIdentity":)" + kWindow + R"(,"focusedElement":)" + kFocus + "}}"),
         {Evidence(123, kP, 8, kW, kRequestBounds, kF)}},
        {"tree read without a context", doc("inspectAccessibilityTree", "{}"), {}},
        {"window by id without an expected identity",
         doc("focusWindow", R"({"target":{"kind":"windowId","windowId":7}})"),
         {Evidence(std::nullopt, std::nullopt, 7, std::nullopt, std::nullopt, std::nullopt)}},
        {"window by title without an expected identity",
         doc("minimizeWindow", R"({"target":{"kind":"title","title":"Doc"}})"),
         {Evidence()}},
        {"frontmost window with an expected identity",
         doc("moveWindow",
             R"({"target":{"kind":"frontmost"},"expectedIdentity":)" + kWindow + R"(,"position":[1,2]})"),
         {Evidence(123, kP, 7, kW, platform::Rect(10, 20, 800, 600), std::nullopt)}},
        {"window by id keeps the id it names",
         doc("closeWindow",
             R"({"target":{"kind":"windowId","windowId":9},"expectedIdentity":)" + kWindow + "}"),
         {Evidence(123, kP, 9, kW, platform::Rect(10, 20, 800, 600), std::nullopt)}},
        {"activation pinned to a generation",
         doc("activateApplication", R"({"identifier":"Safari","expectedIdentity":)" + kProcess + "}"),
         {Evidence(123, kP, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
        {"menu click pinned to a generation",
         doc("clickMenuItemByName",
             R"({"appIdentifier":"TextEdit","itemName":"Save…","expectedIdentity":)" + kProcess + "}"),
         {Evidence(123, kP, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
        {"quit without an expected identity",
         doc("quitApplication", R"({"identifier":"TextEdit","force":true})"),
         {}},
        {"hide pinned by its process id",
         doc("hideApplication", R"({"identifier":"PID:123","expectedIdentity":)" + kProcess + "}"),
         {Evidence(123, kP, std::nullopt, std::nullopt, std::nullopt, std::nullopt)}},
        {"hide by bundle identifier claims nothing",
         doc("hideApplication", R"({"identifier":"com.apple.TextEdit","expectedIdentity":)" + kProcess + "}"),
         {}},
        {"hide of another process id claims nothing",
         doc("hideApplication", R"({"identifier":"PID:124","expectedIdentity":)" + kProcess + "}"),
         {}},
        {"hide without an expected identity", doc("hideApplication", R"({"identifier":"PID:123"})"), {}},
        {"listing windows claims nothing",
         doc("listWindows",
             R"({"target":{"kind":"windowId","windowId":7},"expectedIdentity":)" + kWindow + "}"),
         {}},
        {"set-value claims nothing", doc("setValue", R"({"target":"e1","value":"42","snapshotId":"s"})"), {}},
    };
    for (const EvidenceRow& row : rows) {
        // Adds the row's title to a failure, which otherwise would show only the two lists.
        SCOPED_TRACE(row.what);
        // Compares the number of claims as well as their fields, so no claim and an empty claim
        // are told apart.
        EXPECT_EQ(evidenceOf(row.document), row.expected);
    }
}

TEST(TovikBridgeRequestTargetEvidence, WrappersClaimWhatTheyCarryWithoutJudgingTheCarriage) {
    // A menu click pinned to a generation has a claim that is easy to recognise, so each wrapping
    // below must yield exactly this one.
    const std::string menuClick =
        doc("clickMenuItem",
            R"({"appIdentifier":"TextEdit","itemPath":"File > Save","expectedIdentity":)" + kProcess + "}");
    const std::vector<Evidence> expected{
        Evidence(123, kP, std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    // Used twice: inside an attested operation, a nesting of two different wrappers, and then
    // inside another projected action.
    const std::string projected = doc("projectedAction", R"({"request":)" + menuClick + "}");
    EXPECT_EQ(evidenceOf(doc("attestedOperation", testing::attestedRequestJson(projected))), expected);
    // A projected action inside a projected action is refused as carriage, but still names the
    // target of what it carries.
    EXPECT_EQ(evidenceOf(doc("projectedAction", R"({"request":)" + projected + "}")), expected);

    // Starts from the bare menu click and wraps the result of the previous pass each time, which
    // ends in 40 attested layers around one claim. A walk that visited each layer's content twice
    // would need about 2^40 steps, roughly a million million, so the test would not finish in
    // useful time.
    std::string nested = menuClick;
    for (int depth = 0; depth < 40; ++depth)
        nested = doc("attestedOperation", testing::attestedRequestJson(nested));
    EXPECT_EQ(evidenceOf(nested), expected);
}

// Every case outside the evidence table claims nothing, including those that share a payload with
// a case in it; the typical value of each case is used.
TEST(TovikBridgeRequestTargetEvidence, OnlyTheTabledKindsEverClaim) {
    // An upper limit: a case outside this set must not claim. A case inside it may still claim
    // nothing in the sweep, because that depends on its sample payload; an application request,
    // for instance, claims only with an expected identity. The two wrappers are listed because
    // they report what they carry.
    const std::set<std::string> tabled{"attestedOperation",
                                       "projectedAction",
                                       "getFocusedElement",
                                       "targetedTypeActions",
                                       "targetedHotkey",
                                       "targetedClick",
                                       "exactWindowTargetedTypeActions",
                                       "exactWindowTargetedHotkey",
                                       "exactWindowPixelFocusType",
                                       "foregroundModifierClick",
                                       "beginExactWindowHeldPointer",
                                       "releaseExactWindowHeldPointer",
                                       "revokeExactWindowHeldPointer",
                                       "exactWindowDrag",
                                       "targetedScroll",
                                       "exactDialogClickButton",
                                       "exactDialogDismiss",
                                       "inspectAccessibilityTree",
                                       "focusWindow",
                                       "closeWindow",
                                       "backgroundCloseWindow",
                                       "minimizeWindow",
                                       "restoreWindow",
                                       "maximizeWindow",
                                       "moveWindow",
                                       "resizeWindow",
                                       "setWindowBounds",
                                       "activateApplication",
                                       "quitApplication",
                                       "clickMenuItem",
                                       "clickMenuItemByName",
                                       "hideApplication"};
    const auto& payloads = testing::requestPayloads();
    std::set<std::string> claiming;
    // Runs over the coding keys themselves, so a newly added request case is swept without an edit
    // here and fails if it claims without being listed.
    for (const auto key : platform::allCases<TovikBridgeRequest::CodingKeys>()) {
        const std::string name(platform::rawValue(key));
        const auto payload = payloads.find(name);
        // A case with no sample payload is written with an empty object and without the "_0"
        // member, the form for a case that carries no value.
        const std::vector<Evidence> evidence =
            evidenceOf(payload == payloads.end() ? "{\"" + name + "\":{}}" : doc(name, payload->second));
        // No request may claim more than one target. The check does not stop the loop, so one run
        // reports each case that breaks the rule.
        EXPECT_LE(evidence.size(), 1u) << name;
        if (!evidence.empty())
            claiming.insert(name);
    }
    // Checked in this direction only, since a listed case whose sample leaves out its target
    // rightly stays out of the claiming set. The loop after it covers the opposite fault, a claim
    // that has gone missing, for cases whose samples are known to name a target.
    for (const std::string& name : claiming)
        EXPECT_TRUE(tabled.contains(name)) << name << " claims a target";
    // The typical values of these carry what their rows read, so each must claim.
    for (const std::string name :
         {"targetedClick", "exactWindowDrag", "foregroundModifierClick", "beginExactWindowHeldPointer",
          "revokeExactWindowHeldPointer", "exactDialogClickButton", "exactWindowTargetedTypeActions",
          "backgroundCloseWindow", "restoreWindow", "maximizeWindow", "resizeWindow", "setWindowBounds"})
        EXPECT_TRUE(claiming.contains(name)) << name << " claims nothing";
}

} // namespace
} // namespace tovik::bridge

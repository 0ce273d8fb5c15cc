/*
 * Runs capture requests and replies through the binding check, mostly by way of the receipt
 * semantics, and compares the refusal text word for word. The request helpers build what was
 * asked, the shared fixtures build what an engine would answer, and changed bends one copy of that
 * answer. receiptVerdict then plans the request, validates the reply against the plan and turns a
 * thrown receipt error into a string, where empty means accepted. Two smaller tests cover what the
 * table can't: calling the binding directly with proofs not demanded, and a capture whose plan is
 * mutating.
 */
#include "TovikBridge/OperationResultSemantics/TovikBridgeCaptureBinding.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeCaptureBindingTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {
namespace {

namespace T = automation::testing;
using automation::CaptureMode;
using automation::CaptureResult;
using automation::CaptureScalePreference;
using automation::CaptureVisualizerMode;
using automation::SelectorResolutionProof;
using platform::Rect;
using platform::Size;
using testing::CaptureParts;
using testing::displayCapture;
using testing::windowCapture;
using Proofs = std::vector<SelectorResolutionProof>;

// Scale is fixed to native because the fixtures report a native capture. A request by window id
// must leave appIdentifier empty: id 42 with an empty identifier is accepted, while id 42 together
// with "TextEdit" is refused for its selector carriage.
TovikBridgeRequest windowRequest(std::string appIdentifier,
                                 std::optional<std::int64_t> windowIndex = std::nullopt,
                                 std::optional<std::int64_t> windowId = std::nullopt) {
    return TovikBridgeRequest::captureWindow(
        TovikBridgeCaptureWindowRequest{std::move(appIdentifier), windowIndex, windowId,
                                        CaptureVisualizerMode::none, CaptureScalePreference::native});
}

// Leaving out the index means display 0: the table accepts a reply from index 0 and refuses one
// from index 1. The scale is a parameter here so that one row can ask for 1x and get a native
// capture back.
TovikBridgeRequest screenRequest(std::optional<std::int64_t> displayIndex = std::nullopt,
                                 CaptureScalePreference scale = CaptureScalePreference::native) {
    return TovikBridgeRequest::captureScreen({displayIndex, CaptureVisualizerMode::none, scale});
}

// The rectangle goes in unchecked, so a row can ask for an area of zero width and see the request
// itself refused.
TovikBridgeRequest areaRequest(Rect rect) {
    return TovikBridgeRequest::captureArea(
        {rect, CaptureVisualizerMode::none, CaptureScalePreference::native});
}

// Carries no application, index or id, so the reply can only be held to its mode and to a stable
// window identity.
TovikBridgeRequest frontmostRequest() {
    return TovikBridgeRequest::captureFrontmost(
        {CaptureVisualizerMode::none, CaptureScalePreference::native});
}

// Takes the parts by value, so the change lands on a copy and the fixture that several rows share
// stays as it was built.
CaptureParts changed(CaptureParts parts, const std::function<void(CaptureParts&)>& change) {
    change(parts);
    return parts;
}

// The receipt semantics' verdict on a capture reply: empty when it is accepted, else the
// description agents see.
std::string receiptVerdict(const TovikBridgeRequest& request, const CaptureResult& result) {
    // The plan comes from the request alone, so the reply has no influence on what it is measured
    // against.
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
        request, TovikBridgeRequestPlan::Vocabulary::current);
    const auto response = TovikBridgeResponse::capture(result);
    try {
        // The same reply fills both response arguments, so the two can't disagree and a refusal
        // has to come from the reply's relation to the plan.
        TovikBridgeOperationReceiptSemantics::validateTypedResponseSemantics(response, response, plan);
    } catch (const TovikBridgeOperationReceiptError& error) {
        // Only receipt errors become a verdict. Any other exception leaves the helper and fails
        // the test instead of passing for a refusal.
        return error.localizedDescription();
    }
    return {};
}

// The rows that must be accepted come first and show that the fixtures are sound; without them a
// refusal further down could come from a bad fixture and not from the facet the row names.
TEST(TovikBridgeCaptureBinding, EveryFacetOfACaptureReplyIsCheckedAgainstItsRequest) {
    // At scale 2 this area gives a raster of 600 by 400 pixels. displayCapture reports the area
    // itself as the display bounds, so the row with a height of 201 instead of 200 differs by a
    // single point.
    const Rect area(1500, 100, 300, 200);
    const auto screen = displayCapture(CaptureMode::screen, Rect(0, 0, 1440, 900));
    const auto areaShot = displayCapture(CaptureMode::area, area);
    const auto window = windowCapture();
    // Starts from the window capture and drops the metadata's proofs, since a frontmost request
    // has no selector to resolve. The application and the pinned window stay, and the identity
    // check needs both.
    const auto frontmost = changed(window, [](CaptureParts& p) {
        p.mode = CaptureMode::frontmost;
        p.proofs.reset();
    });
    const auto byApp = windowRequest("TextEdit");
    struct Row {
        const char* label;
        TovikBridgeRequest request;
        CaptureParts capture;
        std::string description; // empty: accepted
    };
    // Where a reply is wrong in several ways, the expected text also fixes the order of the
    // checks. The zero-width area is answered by a window capture, yet the request bounds are
    // named and not the mode. The accepted rows mark the limits too: blanks around "TextEdit" are
    // ignored, but a selector made only of blanks is refused.
    const std::vector<Row> rows{
        {"a window as the engines return it", byApp, window, ""},
        {"a selector with blanks and newlines around it", windowRequest(" TextEdit\n"), window, ""},
        {"a window at its requested index", windowRequest("TextEdit", 1),
         windowCapture(T::kWindowID, automation::WindowSelection::index(1)), ""},
        {"a screen", screenRequest(), screen, ""},
        {"a second display asked for", screenRequest(1),
         displayCapture(CaptureMode::screen, Rect(1440, 0, 800, 600), 1), ""},
        {"an area", areaRequest(area), areaShot, ""},
        {"the frontmost window", frontmostRequest(), frontmost, ""},
        {"window 42 by id", windowRequest("", std::nullopt, 42), windowCapture(42), ""},

        {"no diagnostics", byApp, changed(window, [](CaptureParts& p) { p.diagnostics.reset(); }),
         "capture diagnostics"},
        {"a native capture for a 1x request", screenRequest(std::nullopt, CaptureScalePreference::logical1x),
         screen, "capture scale"},
        {"a final size one pixel off", byApp,
         changed(window, [](CaptureParts& p) { p.diagnostics->finalPixelSize = Size(1600, 1201); }),
         "capture raster diagnostics"},
        {"a native scale of 0", byApp,
         changed(window, [](CaptureParts& p) { p.diagnostics->nativeScale = 0; }),
         "capture raster diagnostics"},
        {"a screen request answered by a window", screenRequest(), window, "screen mode"},
        {"a screen without its display", screenRequest(),
         changed(screen, [](CaptureParts& p) { p.display.reset(); }), "screen display identity"},
        {"the second display for no index", screenRequest(),
         changed(screen, [](CaptureParts& p) { p.display->index = 1; }), "screen display index"},
        {"a display of no width", screenRequest(),
         changed(screen, [](CaptureParts& p) { p.display->bounds = Rect(0, 0, 0, 900); }),
         "screen display bounds"},
        {"a screen naming a window", screenRequest(),
         changed(screen, [&](CaptureParts& p) { p.window = window.window; }),
         "unexpected screen application or window identity"},
        {"a window request answered by a screen", byApp, screen, "window mode"},
        {"a window without its application", byApp,
         changed(window, [](CaptureParts& p) { p.application.reset(); }), "window target identity"},
        {"a restarted owner", byApp,
         changed(window,
                 [](CaptureParts& p) { p.window->mutationIdentity->ownerProcessStartIdentity = 778; }),
         "window target identity"},
        {"bounds moved half a point since the pin", byApp,
         changed(window, [](CaptureParts& p) { p.window->bounds = Rect(100.5, 200, 800, 600); }),
         "window target identity"},
        {"a blank selector", windowRequest(" \n "), window, "window application selector"},
        {"another application's selector", windowRequest("Safari"), window, "window application selector"},
        {"another index", windowRequest("TextEdit", 0),
         windowCapture(T::kWindowID, automation::WindowSelection::index(1)), "window index selector"},
        {"window 42 and an application selector", windowRequest("TextEdit", std::nullopt, 42),
         windowCapture(42), "window ID selector carriage"},
        {"window 42 answered by window 43", windowRequest("", std::nullopt, 42), windowCapture(43),
         "window ID selector"},
        {"a frontmost request answered by a window capture", frontmostRequest(), window, "frontmost mode"},
        {"the frontmost window unpinned", frontmostRequest(),
         changed(frontmost, [](CaptureParts& p) { p.window->mutationIdentity.reset(); }),
         "frontmost target identity"},
        {"an area of no width, whatever was captured", areaRequest(Rect(1500, 100, 0, 200)), window,
         "area request bounds"},
        {"an area answered by a screen", areaRequest(area), screen, "area mode"},
        {"an area on other bounds", areaRequest(area),
         changed(areaShot, [](CaptureParts& p) { p.display->bounds = Rect(1500, 100, 300, 201); }),
         "area bounds"},
        {"an area naming an application", areaRequest(area),
         changed(areaShot, [&](CaptureParts& p) { p.application = window.application; }),
         "unexpected area application or window identity"},
        {"an application without its proof", byApp,
         changed(window, [](CaptureParts& p) { p.application->selectorResolutionProofs.reset(); }),
         "applicationInfo selector proof carriage"},
        {"an application proof of window scope", byApp,
         changed(window,
                 [](CaptureParts& p) { p.application->selectorResolutionProofs = Proofs{T::windowProof()}; }),
         "applicationInfo selector proof carriage"},
        {"the window proof missing", byApp, changed(window, [](CaptureParts& p) { p.proofs->pop_back(); }),
         "windowInfo selector proof carriage"},
        {"a first proof changed beyond the pinned window", byApp,
         changed(window, [](CaptureParts& p) { p.proofs->front().candidateCount = 4; }),
         "windowInfo selector proof carriage"},
        {"a first proof pinning another window", byApp,
         changed(window,
                 [](CaptureParts& p) {
                     // The proof still names the same window id and owner here; only the captured
                     // bounds differ. The row therefore shows that the whole pinned identity is
                     // compared and not just the id.
                     p.proofs->front().selectedWindowIdentity->capturedBounds = Rect(0, 0, 1, 1);
                 }),
         "windowInfo selector proof carriage"},
        {"the application proof left without the window", byApp,
         changed(window, [](CaptureParts& p) { p.proofs->front() = T::applicationProof(); }),
         "windowInfo selector proof carriage"},
        {"a selector naming the bundle the proof did not resolve", windowRequest("com.apple.TextEdit"),
         window, "application normalized selector"},
    };
    for (const Row& row : rows) {
        // The description is appended to a prefix that already ends in "capture", so "capture
        // scale" is expected as "does not match capture capture scale". The repeated word belongs
        // to the exact text.
        const std::string expected =
            row.description.empty() ? ""
                                    : "Bridge operation receipt does not match capture " + row.description;
        EXPECT_EQ(receiptVerdict(row.request, row.capture.result()), expected) << row.label;
    }
}

// Calls the binding directly because the flag that demands proofs is an argument of mismatch,
// which receiptVerdict gives no way to set.
TEST(TovikBridgeCaptureBinding, ProofsAreOnlyDemandedWhenAsked) {
    auto unproven = windowCapture();
    // Proofs are carried in two places, on the application and in the metadata, and both are
    // cleared so that the capture has none at all.
    unproven.application->selectorResolutionProofs.reset();
    unproven.proofs.reset();
    const auto request = windowRequest("TextEdit");
    EXPECT_EQ(TovikBridgeCaptureBinding::mismatch(request, unproven.result(), false), std::nullopt);
    // With both places empty the application's proof is the one reported, which fixes that it is
    // looked at before the window's.
    EXPECT_EQ(TovikBridgeCaptureBinding::mismatch(request, unproven.result(), true),
              "applicationInfo selector proof carriage");
    // A request of another kind is not a capture and passes untouched.
    EXPECT_EQ(TovikBridgeCaptureBinding::mismatch(TovikBridgeRequest::listApplications(),
                                                  CaptureParts{}.result(), true),
              std::nullopt);
}

// Guards against a mutating plan taking a path that skips the capture binding: one good reply must
// pass and one with the wrong mode must fail.
TEST(TovikBridgeCaptureBinding, AFeedbackCaptureIsCheckedLikeAQuietOne) {
    // A capture with a visualiser counts as a mutation in its plan; its reply is still the
    // capture itself, bound the same way.
    auto request = TovikBridgeCaptureWindowRequest{"TextEdit", std::nullopt, std::nullopt,
                                                   CaptureVisualizerMode::screenshotFlash,
                                                   CaptureScalePreference::native};
    const auto flashed = TovikBridgeRequest::captureWindow(request);
    // This plan serves only the isMutating check below; receiptVerdict makes its own from the same
    // request.
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
        flashed, TovikBridgeRequestPlan::Vocabulary::current);
    EXPECT_TRUE(plan.isMutating());
    EXPECT_EQ(receiptVerdict(flashed, windowCapture().result()), "");
    EXPECT_EQ(
        receiptVerdict(
            flashed, changed(windowCapture(), [](CaptureParts& p) { p.mode = CaptureMode::area; }).result()),
        "Bridge operation receipt does not match capture window mode");
}

} // namespace
} // namespace tovik::bridge

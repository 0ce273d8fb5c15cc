/*
 * Pins down the behaviour of the capture records: their JSON form, which inputs decoding refuses,
 * and how copies of the metadata recompute scale and selector proofs. The builders at the top
 * supply fixed values that agree with one another and expose only the arguments a test varies.
 * Tests then compare whole values or exact JSON text, so a reordered member, a renamed key or a
 * changed number format fails here. Many expectations were chosen so that taking the wrong branch
 * gives a visibly different result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureVisualizerMode.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using testing::failingKey;
using Kind = json::DecodingError::Kind;

const json::CoderOptions kPlain = json::CoderOptions::plain();
// The same message is expected for no key, for an unknown key alone and for two known keys.
constexpr const char* kOneKey = "Invalid number of keys found, expected one.";
// A fixed instant keeps the encoded text identical from run to run.
const platform::Date kWhen = platform::Date::fromReferenceDateSeconds(1000);

// Only the selector and the window vary. As the other members are constant, comparing two proofs
// comes down to these two arguments. The process identity 501 and 77 matches the application and
// window builders below.
SelectorResolutionProof proof(std::string selector, std::optional<WindowMutationIdentity> window) {
    return SelectorResolutionProof{SelectorResolutionProof::Scope::application,
                                   std::move(selector),
                                   SelectorResolutionProof::MatchKind::exactName,
                                   3,
                                   ApplicationProcessIdentity{501, 77},
                                   std::move(window),
                                   std::string(64, 'a'),
                                   2,
                                   1,
                                   false};
}

// Window 9 is not the captured window 42, so a proof that wrongly keeps its old window is told
// apart from one that was updated.
const WindowMutationIdentity kStaleWindow{9, 501, 77, platform::Rect(0, 0, 1, 1), std::nullopt};
// Agrees with the window() builder in number and bounds, and with application() in process and
// start identity.
const WindowMutationIdentity kWindowIdentity{42, 501, 77, platform::Rect(10, 20, 500, 400), false};

// Absent and empty proof lists are different inputs, hence the optional: the metadata tests expect
// each to survive as what it was.
ServiceApplicationInfo application(std::optional<std::vector<SelectorResolutionProof>> proofs) {
    ServiceApplicationInfo info;
    info.processIdentifier = 501;
    info.processStartIdentity = 77;
    info.name = "Editor";
    info.selectorResolutionProofs = std::move(proofs);
    return info;
}

// Without an argument identity the window is still present but names no mutation target. Its width
// of 500 serves as the reference in the rescaling table.
ServiceWindowInfo window(std::optional<WindowMutationIdentity> identity) {
    ServiceWindowInfo info;
    info.windowID = 42;
    info.title = "Untitled";
    info.bounds = platform::Rect(10, 20, 500, 400);
    info.index = 1;
    info.screenIndex = 0;
    info.mutationIdentity = std::move(identity);
    return info;
}

// The two parameters are the inputs of proportional rescaling: the old output scale and the old
// final width. The last four members, from the engine to the cache generation, start absent so
// that a test sets just those it checks.
CaptureDiagnostics diagnostics(double outputScale, double finalWidth) {
    return CaptureDiagnostics{CaptureScalePreference::native,
                              2,
                              outputScale,
                              "display",
                              platform::Size{finalWidth, 10},
                              std::nullopt,
                              std::nullopt,
                              std::nullopt,
                              std::nullopt};
}

// The width goes into the last rectangle, the logical bounds, against which a delivered width is
// measured. Passing 0 gives a reference that cannot be divided by.
CaptureViewport viewport(double logicalWidth) {
    return CaptureViewport{platform::Rect(10, 20, 500, 400), platform::Rect(1, 2, 3, 4),
                           platform::Rect(1, 2, 3, 4), platform::Rect(11, 22, logicalWidth, 4),
                           platform::Size{1000, 800}};
}

// These enumerations travel as an object with exactly one known key and an empty object as its
// value, not as a plain string.
TEST(CaptureScalePreferenceTest, SingleKeyObjectRules) {
    EXPECT_EQ(json::encode(CaptureScalePreference::native, kPlain), R"({"native":{}})");
    EXPECT_EQ(json::encode(CaptureVisualizerMode::screenshotFlash, kPlain), R"({"screenshotFlash":{}})");
    EXPECT_EQ(json::decode<CaptureScalePreference>(R"({"native":{}})", kPlain),
              CaptureScalePreference::native);
    // The unknown key x is not counted and the content of the payload is not examined, so this
    // still names exactly one case.
    EXPECT_EQ(json::decode<CaptureScalePreference>(R"({"x":1,"native":{"y":2}})", kPlain),
              CaptureScalePreference::native);
    EXPECT_EQ(json::decode<CaptureVisualizerMode>(R"({"watchCapture":{}})", kPlain),
              CaptureVisualizerMode::watchCapture);
    // Counting known keys only, these texts hold zero, zero and two, and each misses the required
    // one.
    for (const char* text : {"{}", R"({"x":{}})", R"({"native":{},"logical1x":{}})"}) {
        SCOPED_TRACE(text);
        const json::DecodingError error = decodingFailure<CaptureScalePreference>(text);
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        EXPECT_EQ(error.debugDescription(), kOneKey);
    }
    // A known key with a null payload passes the key count and fails later, on the missing value,
    // hence the different kind.
    EXPECT_EQ(decodingFailure<CaptureScalePreference>(R"({"native":null})").kind(), Kind::valueNotFound);
    EXPECT_EQ(decodingFailure<CaptureScalePreference>(R"("native")").kind(), Kind::typeMismatch);
    // The cache status, by contrast, is a plain string, matched with regard to case: Hit has the
    // right type but is no known value.
    EXPECT_EQ(decodingFailure<CaptureWindowPlanCacheStatus>(R"("Hit")").kind(), Kind::dataCorrupted);
}

TEST(CaptureVisualizerModeTest, BackgroundCapturesShowNothing) {
    // Background focus overrides the requested mode; with the other two focus values the request
    // passes through unchanged.
    EXPECT_EQ(resolved(CaptureFocus::background, CaptureVisualizerMode::screenshotFlash),
              CaptureVisualizerMode::none);
    EXPECT_EQ(resolved(CaptureFocus::auto_, CaptureVisualizerMode::screenshotFlash),
              CaptureVisualizerMode::screenshotFlash);
    EXPECT_EQ(resolved(CaptureFocus::foreground, CaptureVisualizerMode::watchCapture),
              CaptureVisualizerMode::watchCapture);
}

TEST(CaptureMetadataTest, DerivesProofsNamingTheCapturedWindow) {
    // One proof names an outdated window and one names none, so both replacing and filling in are
    // covered below.
    const std::vector<SelectorResolutionProof> appProofs{proof("Editor", kStaleWindow),
                                                         proof("editor", std::nullopt)};

    // No window was captured, so the derived proofs must name none: the outdated window 9 is
    // removed, while the number and order of the proofs stay.
    const CaptureMetadata noWindow(platform::Size{1, 1}, CaptureMode::window, std::nullopt,
                                   application(appProofs), std::nullopt, std::nullopt, kWhen);
    ASSERT_TRUE(noWindow.selectorResolutionProofs());
    ASSERT_EQ(noWindow.selectorResolutionProofs()->size(), 2u);
    EXPECT_EQ((*noWindow.selectorResolutionProofs())[0], proof("Editor", std::nullopt));
    EXPECT_EQ((*noWindow.selectorResolutionProofs())[1], proof("editor", std::nullopt));

    // The identity of the captured window goes into both proofs, replacing window 9 in the first
    // and filling the gap in the second.
    const CaptureMetadata withWindow(platform::Size{1, 1}, CaptureMode::window, std::nullopt,
                                     application(appProofs), window(kWindowIdentity), std::nullopt, kWhen);
    EXPECT_EQ(*withWindow.selectorResolutionProofs(),
              (std::vector{proof("Editor", kWindowIdentity), proof("editor", kWindowIdentity)}));

    // A window without an identity counts like no window here: the outdated one is cleared, not
    // kept as a fallback.
    const CaptureMetadata identityless(platform::Size{1, 1}, CaptureMode::window, std::nullopt,
                                       application(appProofs), window(std::nullopt), std::nullopt, kWhen);
    EXPECT_EQ((*identityless.selectorResolutionProofs())[0], proof("Editor", std::nullopt));

    // An empty list stays a present, empty list and does not collapse into an absent one.
    const CaptureMetadata emptyList(platform::Size{1, 1}, CaptureMode::window, std::nullopt,
                                    application(std::vector<SelectorResolutionProof>{}), std::nullopt,
                                    std::nullopt, kWhen);
    ASSERT_TRUE(emptyList.selectorResolutionProofs());
    EXPECT_TRUE(emptyList.selectorResolutionProofs()->empty());

    // A window identity alone creates no proofs; there have to be application proofs to derive
    // from.
    const CaptureMetadata noProofs(platform::Size{1, 1}, CaptureMode::screen, std::nullopt,
                                   application(std::nullopt), window(kWindowIdentity), std::nullopt, kWhen);
    EXPECT_FALSE(noProofs.selectorResolutionProofs());
}

TEST(CaptureMetadataTest, ExplicitProofsAreKeptButNotCarriedIntoDerivedCopiesSaveTheEngineStampAndTheCrop) {
    // The selector "given" cannot come from the application's proofs, so the comparisons below
    // show whether a copy kept the explicit list or derived a new one.
    const std::vector<SelectorResolutionProof> explicitProofs{proof("given", std::nullopt)};
    const CaptureMetadata metadata(platform::Size{1000, 800}, CaptureMode::window, std::nullopt,
                                   application(std::vector{proof("Editor", std::nullopt)}),
                                   window(kWindowIdentity), std::nullopt, kWhen, diagnostics(2, 2000),
                                   std::nullopt, explicitProofs);
    EXPECT_EQ(metadata.selectorResolutionProofs(), explicitProofs);
    // What derivation yields for this metadata: the application's proof with window 42 filled in.
    const auto derived = std::vector{proof("Editor", kWindowIdentity)};
    EXPECT_EQ(metadata.withDiagnostics(std::nullopt).selectorResolutionProofs(), derived);
    EXPECT_EQ(metadata.withDeliveredPixelSize(platform::Size{10, 10}).selectorResolutionProofs(), derived);
    // A crop keeps the proofs of the capture it was cut from, absent ones included.
    EXPECT_EQ(metadata.withViewport(viewport(3), platform::Size{3, 4}).selectorResolutionProofs(),
              explicitProofs);
    const std::string withoutProofs = json::encode(metadata, kPlain);
    // Decoding is used to get metadata whose application has proofs while it has none itself,
    // since the constructor would derive them. The cut starts at the last occurrence of the key,
    // which is the metadata's own final member, and the added brace closes the object again.
    const CaptureMetadata proofless = json::decode<CaptureMetadata>(
        withoutProofs.substr(0, withoutProofs.rfind(R"(,"selectorResolutionProofs")")) + "}", kPlain);
    ASSERT_FALSE(proofless.selectorResolutionProofs());
    EXPECT_FALSE(proofless.withViewport(viewport(3), platform::Size{3, 4}).selectorResolutionProofs());
    // Recording the engine keeps the proofs the engine made (a window capture's window proof).
    const CaptureResult result{{}, std::nullopt, metadata, std::nullopt};
    const CaptureResult stamped = result.withCaptureDiagnostics("sckit", std::nullopt);
    EXPECT_EQ(stamped.metadata.selectorResolutionProofs(), explicitProofs);
    EXPECT_EQ(stamped.metadata.diagnostics()->engine, "sckit");
    // Keeping the explicit proofs is a property of the stamping call, not of the stamped record:
    // the next plain copy derives them again.
    EXPECT_EQ(stamped.metadata.withDiagnostics(std::nullopt).selectorResolutionProofs(), derived);
}

// The new output scale is the delivered width divided by the logical width of the viewport, window
// or display. Without a usable reference the old scale is adjusted in proportion to the change in
// width.
TEST(CaptureMetadataTest, DeliveredPixelSizeRescalesAgainstTheReferenceRectangle) {
    struct Row {
        const char* name;
        std::optional<CaptureViewport> viewport;
        std::optional<ServiceWindowInfo> window;
        std::optional<DisplayInfo> display;
        std::optional<CaptureDiagnostics> diagnostics;
        std::optional<double> expectedScale;
    };
    // With a reference: 1000 / 500 = 2 and 1000 / 250 = 4. Without one: 2 * 1000 / 2000 = 1. The
    // zero-width viewport takes that second path, and an old final width of 0 leaves the scale at
    // 2. The value 7 in the referenced rows would give 7 * 1000 / 7 = 1000 on the proportional
    // path, so a wrong turn is obvious.
    const Row rows[] = {
        {"viewport wins", viewport(500), window(std::nullopt), std::nullopt, diagnostics(7, 7), 2.0},
        {"window", std::nullopt, window(std::nullopt), std::nullopt, diagnostics(7, 7), 2.0},
        {"display", std::nullopt, std::nullopt,
         DisplayInfo{0, std::nullopt, platform::Rect(0, 0, 250, 10), 2}, diagnostics(7, 7), 4.0},
        {"no reference", std::nullopt, std::nullopt, std::nullopt, diagnostics(2, 2000), 1.0},
        {"zero-width reference", viewport(0), std::nullopt, std::nullopt, diagnostics(2, 2000), 1.0},
        {"old final width 0", std::nullopt, std::nullopt, std::nullopt, diagnostics(2, 0), 2.0},
        {"no diagnostics", viewport(500), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CaptureMetadata metadata(platform::Size{5, 5}, CaptureMode::window, 12, std::nullopt,
                                       row.window, row.display, kWhen, row.diagnostics, row.viewport);
        const CaptureMetadata resized = metadata.withDeliveredPixelSize(platform::Size{1000, 800});
        EXPECT_EQ(resized.size(), (platform::Size{1000, 800}));
        EXPECT_EQ(resized.videoTimestampMs(), 12);
        EXPECT_EQ(resized.viewport(), row.viewport);
        // Resizing does not invent diagnostics for a capture that came without them.
        if (!row.expectedScale) {
            EXPECT_FALSE(resized.diagnostics());
            continue;
        }
        ASSERT_TRUE(resized.diagnostics());
        EXPECT_EQ(resized.diagnostics()->outputScale, *row.expectedScale);
        EXPECT_EQ(resized.diagnostics()->finalPixelSize, (platform::Size{1000, 800}));
        // Only the scale and the final size are recomputed; the recorded source of the scale is
        // carried over.
        EXPECT_EQ(resized.diagnostics()->scaleSource, "display");
    }
}

TEST(CaptureMetadataTest, ViewportKeepsTheOutputScale) {
    const CaptureMetadata metadata(platform::Size{1000, 800}, CaptureMode::window, std::nullopt, std::nullopt,
                                   window(kWindowIdentity), std::nullopt, kWhen, diagnostics(2, 1000));
    // Cropping removes pixels without resampling, so the scale must stay 2: a region of 3 by 4
    // points is 6 by 8 pixels. Proportional rescaling would wrongly give 2 * 6 / 1000.
    const CaptureMetadata cropped = metadata.withViewport(viewport(3), platform::Size{6, 8});
    EXPECT_EQ(cropped.viewport(), viewport(3));
    EXPECT_EQ(cropped.size(), (platform::Size{6, 8}));
    EXPECT_EQ(cropped.diagnostics()->finalPixelSize, (platform::Size{6, 8}));
    EXPECT_EQ(cropped.diagnostics()->outputScale, 2);
}

TEST(CaptureResultTest, DiagnosticsStampingChangesOnlyWhatIsGiven) {
    const CaptureMetadata bare(platform::Size{1, 1}, CaptureMode::screen, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, kWhen);
    const CaptureResult plain{{1, 2}, "/tmp/a.png", bare, "careful"};
    // With no diagnostics to stamp, the engine and the reason are dropped and no partial record is
    // created.
    const CaptureResult unchanged = plain.withCaptureDiagnostics("legacy", "denied");
    EXPECT_FALSE(unchanged.metadata.diagnostics());
    EXPECT_EQ(unchanged.savedPath, "/tmp/a.png");

    CaptureDiagnostics old = diagnostics(2, 10);
    old.fallbackReason = "earlier";
    const CaptureResult withDiagnostics{{1, 2}, std::nullopt, bare.withDiagnostics(old), "careful"};
    // An absent argument means leave as is: the engine is set while the reason "earlier" survives.
    const CaptureResult stamped = withDiagnostics.withCaptureDiagnostics("legacy", std::nullopt);
    CaptureDiagnostics expected = old;
    expected.engine = "legacy";
    EXPECT_EQ(stamped.metadata.diagnostics(), expected);
    EXPECT_EQ(stamped.imageData, (platform::Bytes{1, 2}));
    EXPECT_EQ(stamped.warning, "careful");
    expected.fallbackReason = "sckit refused";
    // Stamping the already stamped result replaces the reason and keeps the engine from the first
    // call, so successive stamps add up.
    EXPECT_EQ(stamped.withCaptureDiagnostics(std::nullopt, "sckit refused").metadata.diagnostics(), expected);
}

TEST(CaptureRecordsJsonTest, MembersInOrderAbsentOptionalsLeftOut) {
    const CaptureMetadata bare(platform::Size{2, 1}, CaptureMode::area, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, platform::Date::fromReferenceDateSeconds(0.5));
    // The bytes ff 00 are "/wA=" in base64, and the encoder writes the slash as an escaped pair.
    // The half second in the timestamp shows how each option set treats fractions.
    const CaptureResult result{{0xff, 0x00}, std::nullopt, bare, std::nullopt};
    EXPECT_EQ(json::encode(result, kPlain),
              R"({"imageData":"\/wA=","metadata":{"size":[2,1],"mode":"area","timestamp":0.5}})");
    // The bridge options change two things here: mode now comes before size, and the date becomes
    // ISO 8601 text in whole seconds, so the 0.5 is lost. Second 0 of the reference date is the
    // start of 2001 in UTC.
    EXPECT_EQ(
        json::encode(result, json::CoderOptions::bridge()),
        R"({"imageData":"\/wA=","metadata":{"mode":"area","size":[2,1],"timestamp":"2001-01-01T00:00:00Z"}})");

    CaptureDiagnostics full = diagnostics(1.5, 3);
    full.engine = "legacy";
    full.fallbackReason = "r";
    full.windowPlanCacheStatus = CaptureWindowPlanCacheStatus::rebuilt;
    // The largest unsigned 64-bit value. It has to appear digit for digit and decode back to the
    // same number, which a detour through a double would not manage.
    full.windowPlanCacheGeneration = 18446744073709551615u;
    EXPECT_EQ(
        json::encode(full, kPlain),
        R"({"requestedScale":{"native":{}},"nativeScale":2,"outputScale":1.5,"scaleSource":"display",)"
        R"("finalPixelSize":[3,10],"engine":"legacy","fallbackReason":"r","windowPlanCacheStatus":"rebuilt",)"
        R"("windowPlanCacheGeneration":18446744073709551615})");
    EXPECT_EQ(json::decode<CaptureDiagnostics>(json::encode(full, kPlain), kPlain), full);

    // The absent name is left out altogether, not written as null. A rectangle is written as its
    // origin pair followed by its size pair.
    EXPECT_EQ(json::encode(DisplayInfo{1, std::nullopt, platform::Rect(0, 0, 10, 20), 2}, kPlain),
              R"({"index":1,"bounds":[[0,0],[10,20]],"scaleFactor":2})");
    // The viewport's keys are in snake case, unlike those of the other records, so they cannot be
    // taken from the usual naming.
    EXPECT_EQ(
        json::encode(viewport(3), kPlain),
        R"({"source_logical_bounds":[[10,20],[500,400]],"requested_window_relative_bounds":[[1,2],[3,4]],)"
        R"("delivered_window_relative_bounds":[[1,2],[3,4]],"logical_bounds":[[11,22],[3,4]],)"
        R"("source_image_size":[1000,800]})");
}

TEST(CaptureRecordsJsonTest, FullMetadataRoundTripsAndDecodingKeepsProofsAsWritten) {
    // Fills the optional members of the metadata, so that the round trip covers the nested records
    // as well.
    const CaptureMetadata metadata(platform::Size{1000, 800}, CaptureMode::window, 40,
                                   application(std::vector{proof("Editor", std::nullopt)}),
                                   window(kWindowIdentity),
                                   DisplayInfo{0, "Built-in", platform::Rect(0, 0, 1440, 900), 2}, kWhen,
                                   diagnostics(2, 1000), viewport(3));
    const std::string text = json::encode(CaptureResult{{7}, "p", metadata, "w"}, kPlain);
    const CaptureResult decoded = json::decode<CaptureResult>(text, kPlain);
    // Encoding again and comparing text checks the whole result at once, nested records included.
    EXPECT_EQ(json::encode(decoded, kPlain), text);
    EXPECT_EQ(decoded.metadata.selectorResolutionProofs(), metadata.selectorResolutionProofs());

    // A decoded metadata without proofs keeps none, though its application has some.
    const std::string withoutProofs =
        json::encode(CaptureMetadata(platform::Size{1, 1}, CaptureMode::window, std::nullopt,
                                     application(std::vector{proof("Editor", std::nullopt)}), std::nullopt,
                                     std::nullopt, kWhen, std::nullopt, std::nullopt, std::nullopt),
                     kPlain);
    // The same cut as in the explicit-proofs test: drop the metadata's last member, then restore
    // the closing brace.
    const std::string stripped =
        withoutProofs.substr(0, withoutProofs.rfind(R"(,"selectorResolutionProofs")")) + "}";
    // Decoding must not derive proofs as the constructor does, or a stored record would change its
    // meaning merely by being read.
    EXPECT_FALSE(json::decode<CaptureMetadata>(stripped, kPlain).selectorResolutionProofs());
}

TEST(CaptureRecordsJsonTest, DecodingRefusals) {
    // Four of the five rectangles and sizes are given; the error has to name the one that is
    // missing.
    EXPECT_EQ(
        failingKey(decodingFailure<CaptureViewport>(
            R"({"source_logical_bounds":[[0,0],[1,1]],"requested_window_relative_bounds":[[0,0],[1,1]],)"
            R"("delivered_window_relative_bounds":[[0,0],[1,1]],"logical_bounds":[[0,0],[1,1]]})")),
        "source_image_size");
    // For optional members an explicit null is accepted and reads the same as a missing key.
    const auto withoutViewport = json::decode<CaptureMetadata>(
        R"({"size":[1,1],"mode":"screen","timestamp":3,"viewport":null,"displayInfo":null})", kPlain);
    EXPECT_FALSE(withoutViewport.viewport());
    EXPECT_FALSE(withoutViewport.displayInfo());
    // The timestamp is required: it gets no default, and the error carries its key.
    EXPECT_EQ(failingKey(decodingFailure<CaptureMetadata>(R"({"size":[1,1],"mode":"screen"})")), "timestamp");
    // Mode names are matched with regard to case, so "Screen" is refused although "screen" is
    // valid.
    EXPECT_EQ(decodingFailure<CaptureMetadata>(R"({"size":[1,1],"mode":"Screen","timestamp":3})").kind(),
              Kind::dataCorrupted);
    // This generation is 2 to the power of 64, one above the largest value that fits. It must be
    // refused, not wrapped to 0 or rounded, and the error has to point at the key.
    const json::DecodingError generation = decodingFailure<CaptureDiagnostics>(
        R"({"requestedScale":{"native":{}},"nativeScale":2,"outputScale":1,"scaleSource":"s","finalPixelSize":[1,1],)"
        R"("windowPlanCacheGeneration":18446744073709551616})");
    EXPECT_EQ(generation.kind(), Kind::dataCorrupted);
    EXPECT_EQ(failingKey(generation), "windowPlanCacheGeneration");
    // Exclamation marks are not in the base64 alphabet, so the text has the right type but
    // unusable content.
    EXPECT_EQ(decodingFailure<CaptureResult>(R"({"imageData":"!!","metadata":{}})").kind(),
              Kind::dataCorrupted);
}

} // namespace
} // namespace tovik::automation

/*
 * Pins down the JSON form of the observation request and the rules by which a traversal budget is
 * worked out. The request tests decode literals, compare fields and encoded text, and check which
 * kind of error a bad input gives. The budget tests call the parsing and resolving functions
 * directly with maps passed in, so they need no process variables. Tests that depend on the
 * process environment first create a BudgetEnvironment, which has to stay alive until their last
 * decode.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::ScopedEnv;
using testing::decodingFailure;
using Kind = json::DecodingError::Kind;

const json::CoderOptions kPlain = json::CoderOptions::plain();

// Clears the three budget variables for the test, so the machine's own do not leak in.
class BudgetEnvironment {
public:
    // The env member is constructed before this body runs, so it can already be used here. Tests
    // set further variables through the same member.
    BudgetEnvironment() {
        for (const char* key : {"TOVIK_AX_MAX_DEPTH", "TOVIK_AX_MAX_ELEMENTS", "TOVIK_AX_MAX_CHILDREN"})
            env.unset(key);
    }
    ScopedEnv env;
};

// Compared as text with the encoder's output, so key order, number forms and the escaped slashes
// in "path" must be exactly what the encoder writes. "timeout" has to stay the last key, because
// the refusal test cuts the text from there to the end.
const char* const kRequest =
    R"({"target":{"windowID":{"_0":4711}},)"
    R"("capture":{"engine":"legacy","scale":{"native":{}},"focus":"auto","visualizerMode":{"screenshotFlash":{}},)"
    R"("includeMenuBar":false,"roi":{"bounds":[[10.5,20],[300,200]]}},)"
    R"("detection":{"mode":{"accessibilityAndOCR":{}},"allowWebFocusFallback":true,"includeMenuBarElements":false,)"
    R"("preferOCR":true,"traversalBudget":{"maxDepth":0,"maxElementCount":-1,"maxChildrenPerNode":5},)"
    R"("requiresFreshAccessibilityTree":true},)"
    R"("output":{"path":"\/tmp\/o.png","format":"jpg","saveRawScreenshot":true,"saveAnnotatedScreenshot":false,)"
    R"("saveSnapshot":true,"snapshotID":"S1","includeImageData":true},)"
    R"("timeout":{"overall":30.5,"detection":2.5,"ocr":1})"
    "}";

TEST(DesktopObservationRequestTest, FullRequestRoundTripsInFieldOrder) {
    // No BudgetEnvironment is needed, as the literal carries its own budget and the environment is
    // not read.
    const auto request = json::decode<DesktopObservationRequest>(kRequest, kPlain);
    EXPECT_EQ(request.target, DesktopObservationTargetRequest::windowID(4711));
    EXPECT_EQ(request.capture.engine, CaptureEnginePreference::legacy);
    EXPECT_EQ(request.capture.scale, CaptureScalePreference::native);
    EXPECT_EQ(request.capture.focus, CaptureFocus::auto_);
    EXPECT_EQ(request.capture.visualizerMode, CaptureVisualizerMode::screenshotFlash);
    // The first pair of "bounds" is the origin and the second the size, so [[10.5,20],[300,200]]
    // becomes Rect(10.5, 20, 300, 200).
    EXPECT_EQ(request.capture.roi, (CaptureRegionOfInterest{platform::Rect(10.5, 20, 300, 200)}));
    EXPECT_EQ(request.detection.mode, DetectionMode::accessibilityAndOCR);
    // A budget in the JSON is kept exactly, negative and zero values included.
    EXPECT_EQ(request.detection.traversalBudget, (AXTraversalBudget{0, -1, 5}));
    EXPECT_TRUE(request.detection.requiresFreshAccessibilityTree);
    EXPECT_EQ(request.output.format, ImageFormat::jpg);
    EXPECT_EQ(request.output.snapshotID, "S1");
    EXPECT_EQ(request.timeout.overall, 30.5);
    // Encoding again must give the same text, which checks key order and omissions that the field
    // comparisons above cannot see.
    EXPECT_EQ(json::encode(request, kPlain), kRequest);
}

TEST(DesktopObservationRequestTest, FlagsFalseAreLeftOutOrWrittenAsTheirRulesSay) {
    BudgetEnvironment environment;
    DesktopDetectionOptions detection;
    detection.mode = DetectionMode::none;
    // Two detection flags appear as false, while requiresFreshAccessibilityTree leaves no key at
    // all. A change to either rule alters this text.
    EXPECT_EQ(
        json::encode(detection, kPlain),
        R"({"mode":{"none":{}},"allowWebFocusFallback":false,"includeMenuBarElements":false,"preferOCR":false,)"
        R"("traversalBudget":{"maxDepth":12,"maxElementCount":1000,"maxChildrenPerNode":250}})");
    // The omitted flag reads back as false, so nothing is lost by leaving it out.
    EXPECT_EQ(json::decode<DesktopDetectionOptions>(json::encode(detection, kPlain), kPlain), detection);

    const DesktopObservationOutputOptions output{std::nullopt, ImageFormat::png, false, false,
                                                 false,        std::nullopt,     false};
    const std::string written = json::encode(output, kPlain);
    // The three save flags are written as false. The empty path and snapshot ID and the unset
    // includeImageData leave no key.
    EXPECT_EQ(written, R"({"format":"png","saveRawScreenshot":false,"saveAnnotatedScreenshot":false,)"
                       R"("saveSnapshot":false})");
    EXPECT_EQ(json::decode<DesktopObservationOutputOptions>(written, kPlain), output);

    EXPECT_EQ(json::encode(DesktopObservationTimeouts{}, kPlain), "{}");
    EXPECT_EQ(
        json::encode(DesktopCaptureOptions{}, kPlain),
        R"({"engine":"auto","scale":{"logical1x":{}},"focus":"background","visualizerMode":{"none":{}},)"
        R"("includeMenuBar":false})");
}

TEST(DesktopObservationRequestTest, MinimalDetectionOptionsTakeDefaultsAndTheEnvironmentBudget) {
    BudgetEnvironment environment;
    // The surrounding whitespace is trimmed, giving 40. "abc" below is not a number, so that field
    // falls back to 250, and the unset element limit becomes 1000.
    environment.env.set("TOVIK_AX_MAX_DEPTH", " 40\n");
    environment.env.set("TOVIK_AX_MAX_CHILDREN", "abc");
    const auto options =
        json::decode<DesktopDetectionOptions>(R"({"mode":{"accessibility":{}},"preferOCR":false})", kPlain);
    EXPECT_EQ(options.mode, DetectionMode::accessibility);
    EXPECT_FALSE(options.allowWebFocusFallback);
    EXPECT_FALSE(options.includeMenuBarElements);
    EXPECT_FALSE(options.requiresFreshAccessibilityTree);
    EXPECT_EQ(options.traversalBudget, (AXTraversalBudget{40, 1000, 250}));

    // Read when decoded, not cached: a later change is seen by the next decode, and a null
    // budget reads as a missing one.
    environment.env.set("TOVIK_AX_MAX_ELEMENTS", "+77");
    // The depth of 40 set earlier still applies, and "+77" is read as 77. The null flag also shows
    // that decodeFlag accepts null without an error.
    EXPECT_EQ(
        json::decode<DesktopDetectionOptions>(
            R"({"mode":{"none":{}},"preferOCR":true,"traversalBudget":null,"allowWebFocusFallback":null})",
            kPlain)
            .traversalBudget,
        (AXTraversalBudget{40, 77, 250}));
}

TEST(DesktopObservationRequestTest, DecodingRefusals) {
    struct Row {
        const char* json;
        Kind kind;
    };
    // A mode must be an object with exactly one known key whose value is not null. A budget that
    // is present must be complete, since its missing fields are not filled from the environment.
    // 9223372036854775808 is one more than a signed 64-bit integer can hold and is refused, not
    // clamped.
    const Row rows[] = {
        {R"({"mode":{"accessibility":{}}})", Kind::keyNotFound},
        {R"({"mode":{},"preferOCR":false})", Kind::typeMismatch},
        {R"({"mode":{"none":{},"accessibility":{}},"preferOCR":false})", Kind::typeMismatch},
        {R"({"mode":"none","preferOCR":false})", Kind::typeMismatch},
        {R"({"mode":{"none":null},"preferOCR":false})", Kind::valueNotFound},
        {R"({"mode":{"none":{}},"preferOCR":false,"traversalBudget":{"maxDepth":1,"maxElementCount":1}})",
         Kind::keyNotFound},
        {R"({"mode":{"none":{}},"preferOCR":false,"traversalBudget":{"maxDepth":9223372036854775808,)"
         R"("maxElementCount":1,"maxChildrenPerNode":1}})",
         Kind::dataCorrupted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(decodingFailure<DesktopDetectionOptions>(row.json).kind(), row.kind);
    }
    EXPECT_EQ(decodingFailure<DesktopDetectionOptions>(R"({"mode":{},"preferOCR":false})").debugDescription(),
              "Invalid number of keys found, expected one.");
    // Unknown keys do not count towards the one expected: "none" beside "fast" leaves one known
    // key and decodes, whereas "none" beside "accessibility" is refused in the table above.
    EXPECT_EQ(
        json::decode<DesktopDetectionOptions>(R"({"mode":{"none":{},"fast":{}},"preferOCR":false})", kPlain)
            .mode,
        DetectionMode::none);

    // The accepted spelling is "jpg", so "jpeg" fails as a bad value. The other required keys are
    // present, which leaves the format as the cause.
    EXPECT_EQ(
        decodingFailure<DesktopObservationOutputOptions>(
            R"({"format":"jpeg","saveRawScreenshot":true,"saveAnnotatedScreenshot":true,"saveSnapshot":true})")
            .kind(),
        Kind::dataCorrupted);
    // Here includeMenuBar is the missing required key. The absent "roi" is optional and causes no
    // failure.
    EXPECT_EQ(decodingFailure<DesktopCaptureOptions>(
                  R"({"engine":"auto","scale":{"native":{}},"focus":"auto","visualizerMode":{"none":{}}})")
                  .kind(),
              Kind::keyNotFound);
    EXPECT_EQ(decodingFailure<CaptureRegionOfInterest>(R"({})").kind(), Kind::keyNotFound);

    std::string withoutTimeout = kRequest;
    // The cut runs to the end and takes the outer closing brace with it, so one brace is put back
    // to keep the JSON well formed.
    withoutTimeout.replace(withoutTimeout.find(R"(,"timeout")"), std::string::npos, "}");
    EXPECT_EQ(decodingFailure<DesktopObservationRequest>(withoutTimeout).kind(), Kind::keyNotFound);
}

TEST(DesktopObservationRequestTest, TimeoutsReadNullAsAbsent) {
    const auto empty = json::decode<DesktopObservationTimeouts>("{}", kPlain);
    EXPECT_EQ(empty, DesktopObservationTimeouts{});
    const auto timeouts = json::decode<DesktopObservationTimeouts>(R"({"ocr":null,"detection":2.5})", kPlain);
    EXPECT_FALSE(timeouts.ocr);
    EXPECT_FALSE(timeouts.overall);
    EXPECT_EQ(timeouts.detection, 2.5);
    // A limit read from null is not written back as null; its key disappears.
    EXPECT_EQ(json::encode(timeouts, kPlain), R"({"detection":2.5})");
}

TEST(AXTraversalBudgetTest, IntFromEnvAcceptsOnlyTrimmedWholePositiveIntegers) {
    struct Row {
        // Empty means the variable is not in the map at all, which is a different case from a
        // variable with blank text.
        std::optional<const char*> value;
        std::int64_t expected;
    };
    // Trimming covers Unicode whitespace such as U+00A0 and U+2029, but a space inside the number
    // is refused. The largest signed 64-bit value is accepted, and one more gives the default of
    // 12. Zero, negative numbers, fractions and non-ASCII digits such as U+0664 also give the
    // default.
    const Row rows[] = {
        {std::nullopt, 12},
        {" 40\n", 40},
        {"\u00a040\u2029", 40},
        {"+7", 7},
        {"9223372036854775807", 9223372036854775807},
        {"0", 12},
        {"-3", 12},
        {"abc", 12},
        {"+", 12},
        {"", 12},
        {" \t ", 12},
        {"9223372036854775808", 12},
        {"4 0", 12},
        {"40.0", 12},
        {"\u0664\u0660", 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.value_or("<missing>"));
        // The unrelated entry keeps the map from being empty in the missing case, so the lookup
        // has to go by name.
        std::map<std::string, std::string> environment{{"OTHER", "99"}};
        if (row.value)
            environment["TOVIK_AX_MAX_DEPTH"] = *row.value;
        EXPECT_EQ(AXTraversalBudget::intFromEnv("TOVIK_AX_MAX_DEPTH", 12, environment), row.expected);
    }
}

TEST(AXTraversalBudgetTest, ResolvedRaisesExplicitValuesAndReadsEachMissingFieldOnItsOwn) {
    // An explicit -5 is raised to 0 and an explicit 0 stays 0. The element limit is neither passed
    // nor in the empty map, so it becomes 1000.
    EXPECT_EQ(AXTraversalBudget::resolved(-5, std::nullopt, 0, {}), (AXTraversalBudget{0, 1000, 0}));
    const std::map<std::string, std::string> environment{
        {"TOVIK_AX_MAX_DEPTH", "3"}, {"TOVIK_AX_MAX_ELEMENTS", "0"}, {"TOVIK_AX_MAX_CHILDREN", "9"}};
    // Each field is settled separately: the depth comes from the environment as 3, and the
    // explicit 4 wins over the 9 there. An environment value of 0 is not positive, so the element
    // limit falls back to 1000, although an explicit 0 would have been kept.
    EXPECT_EQ(AXTraversalBudget::resolved(std::nullopt, std::nullopt, 4, environment),
              (AXTraversalBudget{3, 1000, 4}));
}

} // namespace
} // namespace tovik::automation

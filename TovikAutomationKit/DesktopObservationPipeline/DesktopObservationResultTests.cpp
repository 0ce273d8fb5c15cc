#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationOutputWriteResult.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
const json::CoderOptions kBridge = json::CoderOptions::bridge();
const json::CoderOptions kPlain = json::CoderOptions::plain();

DesktopObservationResult sampleResult() {
    const CaptureMetadata metadata(platform::Size{4, 2}, CaptureMode::window, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, platform::Date::fromReferenceDateSeconds(700));
    return DesktopObservationResult{
        ResolvedObservationTarget(ResolvedObservationKind::windowID(42)),
        CaptureResult{platform::bytesOf("pixels"), "/tmp/shot.png", metadata, std::nullopt},
        std::nullopt,
        std::nullopt,
        DesktopObservationFiles{},
        ObservationTimings{{ObservationSpan{"capture.window", 12.5, {{"engine", "sim"}}}}},
        DesktopObservationDiagnostics{},
        std::nullopt};
}

std::vector<std::string> topLevelKeys(const std::string& text) {
    const json::Value value = json::parse(text);
    std::vector<std::string> keys;
    for (const auto& member : *value.asObject())
        keys.push_back(member.key);
    return keys;
}

TEST(DesktopObservationResult, OptionalPartsAreLeftOutAndTheRestRoundTrips) {
    const std::string bare = json::encode(sampleResult(), kPlain);
    EXPECT_EQ(topLevelKeys(bare), (std::vector<std::string>{"target", "capture", "files", "timings", "diagnostics"}));
    EXPECT_EQ(json::encode(json::decode<DesktopObservationResult>(bare, kPlain), kPlain), bare);

    auto full = sampleResult();
    full.elements = ElementDetectionResult{"snap-1", "/tmp/raw.png", DetectedElements{},
                                           DetectionMetadata(0.25, 0, "ax", {}, std::nullopt, false)};
    full.ocr = OCRTextResult{{}, platform::Size{4, 2}, false, true, {"late"}};
    full.files = DesktopObservationFiles{"/tmp/raw.png", "/tmp/annotated.png", "snap-1"};
    full.captureContentDigest = DesktopObservationContentDigest(std::string(64, 'a'), std::nullopt, std::nullopt);
    const std::string written = json::encode(full, kPlain);
    EXPECT_EQ(topLevelKeys(written), (std::vector<std::string>{"target", "capture", "elements", "ocr", "files",
                                                               "timings", "diagnostics", "captureContentDigest"}));
    const auto read = json::decode<DesktopObservationResult>(written, kPlain);
    EXPECT_EQ(read.elements, full.elements);
    EXPECT_EQ(read.ocr, full.ocr);
    EXPECT_EQ(read.files, full.files);
    EXPECT_EQ(read.captureContentDigest, full.captureContentDigest);
    EXPECT_EQ(read.capture.imageData, platform::bytesOf("pixels"));
    EXPECT_EQ(json::encode(read, kPlain), written);
}

TEST(DesktopObservationResult, RequiredPartsMustBePresent) {
    const json::Value whole = json::toValue(sampleResult(), kBridge);
    for (const std::string key : {"target", "capture", "files", "timings", "diagnostics"}) {
        SCOPED_TRACE(key);
        json::Value document = whole;
        auto& members = *document.asObject();
        std::erase_if(members, [&](const auto& member) { return member.key == key; });
        try {
            (void)json::fromValue<DesktopObservationResult>(document, kBridge);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
            ASSERT_TRUE(error.key());
            EXPECT_EQ(error.key()->stringValue, key);
        }
    }
}

TEST(DesktopObservationResult, RecordsKeepTheirPresenceRules) {
    EXPECT_EQ(json::decode<DesktopObservationFiles>("{}", kPlain), DesktopObservationFiles{});
    EXPECT_EQ(json::encode(DesktopObservationFiles{}, kPlain), "{}");
    EXPECT_EQ(json::decode<DesktopObservationFiles>(R"({"rawScreenshotPath":null,"publishedSnapshotID":"s"})", kPlain),
              (DesktopObservationFiles{std::nullopt, std::nullopt, "s"}));

    EXPECT_THROW((void)json::decode<ObservationSpan>(R"({"name":"a","durationMS":1})", kPlain), json::DecodingError);
    EXPECT_EQ(json::decode<ObservationSpan>(R"({"name":"a","durationMS":1.5,"metadata":{}})", kPlain),
              (ObservationSpan{"a", 1.5, {}}));
    expectJsonEquals(json::encode(ObservationSpan{"a", 0, {}}, kPlain), R"({"name":"a","durationMS":0,"metadata":{}})");
    expectJsonEquals(json::encode(ObservationTimings{}, kPlain), R"({"spans":[]})");

    const DesktopObservationOutputWriteResult output{DesktopObservationFiles{"/r.png", std::nullopt, std::nullopt},
                                                     {ObservationSpan{"output.write", 3, {{"k", "v"}}}}};
    expectJsonEquals(json::encode(output, kPlain),
                     R"({"files":{"rawScreenshotPath":"\/r.png"},
                         "spans":[{"name":"output.write","durationMS":3,"metadata":{"k":"v"}}]})");
    EXPECT_EQ(json::decode<DesktopObservationOutputWriteResult>(json::encode(output, kPlain), kPlain), output);
}

TEST(DesktopObservationTargetDiagnostics, CodesEveryFieldAndLeavesAbsentOnesOut) {
    const DesktopObservationTargetDiagnostics full{"menubar-popover", "menubar-popover", "window-list",
                                                   {"Wi-Fi", "Clock"}, true, "",
                                                   88, platform::Rect(1, 2, 30, 40), 2.0};
    const std::string written = json::encode(full, kPlain);
    expectJsonEquals(written, R"({"requestedKind":"menubar-popover","resolvedKind":"menubar-popover",
        "source":"window-list","hints":["Wi-Fi","Clock"],"openIfNeeded":true,"clickHint":"",
        "windowID":88,"bounds":[[1,2],[30,40]],"captureScaleHint":2})");
    EXPECT_EQ(json::decode<DesktopObservationTargetDiagnostics>(written, kPlain), full);

    const DesktopObservationTargetDiagnostics bare{"screen", "screen", "screen", {}, false,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    expectJsonEquals(json::encode(bare, kPlain),
                     R"({"requestedKind":"screen","resolvedKind":"screen","source":"screen","hints":[],"openIfNeeded":false})");
    EXPECT_THROW((void)json::decode<DesktopObservationTargetDiagnostics>(
                     R"({"requestedKind":"screen","resolvedKind":"screen","source":"screen","openIfNeeded":false})",
                     kPlain),
                 json::DecodingError);
}

TEST(DesktopObservationDiagnostics, WarningsDefaultToEmpty) {
    for (const char* text : {"{}", R"({"warnings":null})"}) {
        SCOPED_TRACE(text);
        const auto read = json::decode<DesktopObservationDiagnostics>(text, kBridge);
        EXPECT_EQ(read, DesktopObservationDiagnostics{});
        EXPECT_EQ(json::encode(read, kPlain), R"({"warnings":[]})");
    }
}

TEST(DesktopObservationDiagnostics, CompletionTimeIsWrittenOnlyAsReferenceDateSeconds) {
    struct Case {
        std::string name;
        std::string document;
        json::CoderOptions options;
        double expectedSeconds;
    };
    const std::vector<Case> cases = {
        {"seconds key wins over the date key",
         R"({"desktopMutationCompletedAtReferenceDateSeconds":12.75,"desktopMutationCompletedAt":"2024-03-01T12:00:00Z"})",
         kBridge, 12.75},
        {"seconds key wins even when the date key does not parse",
         R"({"desktopMutationCompletedAtReferenceDateSeconds":5,"desktopMutationCompletedAt":"yesterday"})", kBridge,
         5},
        {"date key in the coder's ISO-8601 rule", R"({"desktopMutationCompletedAt":"2001-01-02T00:00:00Z"})", kBridge,
         86400},
        {"date key in the coder's seconds rule", R"({"desktopMutationCompletedAt":60.5})", kPlain, 60.5},
        {"null seconds key falls back to the date key",
         R"({"desktopMutationCompletedAtReferenceDateSeconds":null,"desktopMutationCompletedAt":"2001-01-01T00:01:00Z"})",
         kBridge, 60},
        {"the reference date itself is present", R"({"desktopMutationCompletedAtReferenceDateSeconds":0})", kBridge, 0},
        {"before the reference date", R"({"desktopMutationCompletedAtReferenceDateSeconds":-1.5})", kBridge, -1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = json::decode<DesktopObservationDiagnostics>(c.document, c.options);
        ASSERT_TRUE(read.desktopMutationCompletedAt);
        EXPECT_EQ(read.desktopMutationCompletedAt->timeIntervalSinceReferenceDate(), c.expectedSeconds);
        // Whatever the coder, only the seconds key is written back.
        for (const auto options : {kBridge, kPlain, json::CoderOptions::shared()}) {
            const json::Value written = json::toValue(read, options);
            EXPECT_FALSE(written.asObject()->empty());
            const json::Decoder decoder(written, options);
            const auto object = decoder.object();
            EXPECT_FALSE(object.contains("desktopMutationCompletedAt"));
            EXPECT_EQ(object.decode<double>("desktopMutationCompletedAtReferenceDateSeconds"), c.expectedSeconds);
        }
    }
    EXPECT_THROW((void)json::decode<DesktopObservationDiagnostics>(
                     R"({"desktopMutationCompletedAtReferenceDateSeconds":"12"})", kBridge),
                 json::DecodingError);
}

TEST(DesktopObservationDiagnostics, WritesItsKeysInOrderAndRoundTrips) {
    DesktopStateSnapshot snapshot = DesktopStateSnapshot::empty(platform::Date::fromReferenceDateSeconds(0));
    snapshot.windows.push_back(WindowIdentity{7, "Notes", platform::Rect(0, 0, 10, 10), 0});
    const DesktopObservationDiagnostics diagnostics{
        {"first", "second"},
        DesktopStateSnapshotSummary(snapshot),
        DesktopObservationTargetDiagnostics{"frontmost", "frontmost", "frontmost-application", {}, false,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        platform::Date::fromReferenceDateSeconds(123.456),
        false};
    const std::string written = json::encode(diagnostics, kPlain);
    EXPECT_EQ(topLevelKeys(written),
              (std::vector<std::string>{"warnings", "stateSnapshot", "target",
                                        "desktopMutationCompletedAtReferenceDateSeconds",
                                        "desktopMutationPreservationAllowed"}));
    // The summary's own time-stamp follows the coder's date rule.
    const json::Value bridged = json::toValue(diagnostics, kBridge);
    const json::Decoder decoder(bridged, kBridge);
    EXPECT_EQ(decoder.object().nestedObject("stateSnapshot").decode<std::string>("capturedAt"), "2001-01-01T00:00:00Z");
    EXPECT_EQ(json::fromValue<DesktopObservationDiagnostics>(bridged, kBridge), diagnostics);
    EXPECT_EQ(json::decode<DesktopObservationDiagnostics>(written, kPlain), diagnostics);
}

TEST(DesktopObservationResult, WithoutImageDataKeepsEverythingButThePixels) {
    auto result = sampleResult();
    result.files = DesktopObservationFiles{"/tmp/raw.png", std::nullopt, "snap"};
    result.diagnostics.warnings = {"w"};
    const auto attested = result.withCaptureContentDigest(std::nullopt, std::nullopt);
    const auto stripped = attested.withoutImageData();

    EXPECT_TRUE(stripped.capture.imageData.empty());
    EXPECT_EQ(attested.capture.imageData, platform::bytesOf("pixels"));
    EXPECT_EQ(stripped.capture.savedPath, "/tmp/shot.png");
    EXPECT_EQ(json::encode(stripped.capture.metadata, kPlain), json::encode(attested.capture.metadata, kPlain));
    EXPECT_EQ(stripped.captureContentDigest, attested.captureContentDigest);
    EXPECT_EQ(stripped.captureContentDigest->captureImageSHA256,
              DesktopObservationContentDigest::sha256(platform::bytesOf("pixels")));
    EXPECT_EQ(stripped.files, attested.files);
    EXPECT_EQ(stripped.timings, attested.timings);
    EXPECT_EQ(stripped.diagnostics, attested.diagnostics);
    EXPECT_EQ(stripped.target, attested.target);
}

} // namespace
} // namespace tovik::automation

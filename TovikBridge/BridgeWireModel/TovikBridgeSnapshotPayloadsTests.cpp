#include <gtest/gtest.h>

#include <vector>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBeginSnapshotMutationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotsOlderRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCreateSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishSnapshotMutationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeGetDetectionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeGetMostRecentSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeInvalidateImplicitLatestSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOwnsSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreAnnotatedScreenshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreDetectionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreObservationSnapshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeStoreScreenshotRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using json::DecodingError;
using testing::expectDecodeFails;
using testing::expectKeyRules;
const std::string lease = R"({"snapshotId":"S1","token":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"})";

automation::ElementDetectionResult detection() {
    return automation::ElementDetectionResult{
        "S1", "/tmp/s.png", automation::DetectedElements{},
        automation::DetectionMetadata(0.5, 0, "Ulmark", {"slow"}, std::nullopt, true)};
}

automation::SnapshotScreenshotRequest fullScreenshot() {
    automation::CaptureCoordinateContext context;
    context.referenceID = "S1";
    context.logicalBounds = platform::Rect(0, 0, 800, 600);
    context.deliveredImageSize = platform::Size(1600, 1200);
    context.nativeScale = 2;
    return automation::SnapshotScreenshotRequest{
        "S1",
        "/tmp/s.png",
        "com.apple.TextEdit",
        -1,
        "TextEdit",
        "Untitled",
        platform::Rect(10.5, 20, 800, 600),
        9007199254740993,
        automation::WindowMutationIdentity{9007199254740993, 412, 18446744073709551615ULL,
                                           platform::Rect(10.5, 20, 800, 600), false},
        context};
}

DecodingError::Kind failureKind(std::string_view text, const auto& decodeAs) {
    try {
        decodeAs(text);
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded " << text;
    return DecodingError::Kind::dataCorrupted;
}

TEST(TovikBridgeSnapshotPayloads, StoreRecordsFollowTheKeyRules) {
    const std::string result = json::encode(detection(), bridge);
    const std::string screenshot = json::encode(TovikBridgeStoreScreenshotRequest(fullScreenshot()), bridge);
    expectKeyRules<TovikBridgeCreateSnapshotRequest>(
        R"({"pendingAtReferenceDateSeconds":-0.25,"explicitOnly":false})", {},
        {"pendingAtReferenceDateSeconds", "explicitOnly"});
    expectKeyRules<TovikBridgeStoreDetectionRequest>(R"({"snapshotId":"","result":)" + result + "}",
                                                     {"snapshotId", "result"}, {});
    expectKeyRules<TovikBridgeGetDetectionRequest>(R"({"snapshotId":"S1"})", {"snapshotId"}, {});
    expectKeyRules<TovikBridgeOwnsSnapshotRequest>(R"({"snapshotId":"not a reference"})", {"snapshotId"}, {});
    expectKeyRules<TovikBridgeStoreScreenshotRequest>(
        screenshot, {"snapshotId", "screenshotPath"},
        {"applicationBundleId", "applicationProcessId", "applicationName", "windowTitle", "windowBounds",
         "windowID", "windowMutationIdentity", "captureCoordinateContext"});
    expectKeyRules<TovikBridgeStoreObservationSnapshotRequest>(
        R"({"screenshot":)" + screenshot + R"(,"detectionResult":)" + result +
            R"(,"annotatedScreenshotPath":"/tmp/a.png"})",
        {"screenshot"}, {"detectionResult", "annotatedScreenshotPath"});
    expectKeyRules<TovikBridgeStoreAnnotatedScreenshotRequest>(
        R"({"snapshotId":"S1","annotatedScreenshotPath":""})", {"snapshotId", "annotatedScreenshotPath"}, {});
    expectKeyRules<TovikBridgeGetMostRecentSnapshotRequest>(R"({"applicationBundleId":"com.apple.Safari"})",
                                                            {}, {"applicationBundleId"});
    platform::testing::expectJsonEquals(
        json::encode(json::decode<TovikBridgeGetMostRecentSnapshotRequest>("{}", bridge), bridge), "{}");
}

TEST(TovikBridgeSnapshotPayloads, StoreRecordsRefuseWrongTypesAndWidths) {
    const auto decodeCreate = [](std::string_view text) {
        json::decode<TovikBridgeCreateSnapshotRequest>(text, bridge);
    };
    const auto decodeScreenshot = [](std::string_view text) {
        json::decode<TovikBridgeStoreScreenshotRequest>(text, bridge);
    };
    struct Case {
        std::string text;
        DecodingError::Kind kind;
    };
    for (const auto& [text, kind] :
         std::vector<Case>{{R"({"pendingAtReferenceDateSeconds":"2001-01-01T00:00:00Z"})",
                            DecodingError::Kind::typeMismatch},
                           {R"({"explicitOnly":0})", DecodingError::Kind::typeMismatch},
                           {R"({"explicitOnly":"true"})", DecodingError::Kind::typeMismatch}}) {
        EXPECT_EQ(failureKind(text, decodeCreate), kind);
    }
    const std::string base = R"({"snapshotId":"S1","screenshotPath":"/p")";
    for (const std::string tail :
         {R"(,"applicationProcessId":2147483648})", R"(,"applicationProcessId":1.5})",
          R"(,"windowID":9223372036854775808})", R"(,"windowBounds":[1,2,3,4]})",
          R"(,"windowBounds":[[1,2],[3]]})", R"(,"screenshotPath":7})"}) {
        EXPECT_NE(failureKind(base + tail, decodeScreenshot), DecodingError::Kind::keyNotFound);
    }
    const auto negative = json::decode<TovikBridgeStoreScreenshotRequest>(
        base + R"(,"applicationProcessId":-1,"windowID":5.0})", bridge);
    EXPECT_EQ(negative.applicationProcessId, -1);
    EXPECT_EQ(negative.windowID, 5);
    platform::testing::expectJsonEquals(
        json::encode(json::decode<TovikBridgeStoreScreenshotRequest>(base + "}", bridge), bridge),
        R"({"snapshotId":"S1","screenshotPath":"/p"})");
    // An embedded screenshot that breaks its own rules fails the whole observation, naming the
    // path to the inner key; the first failing key in field order is the one reported.
    try {
        json::decode<TovikBridgeStoreObservationSnapshotRequest>(
            R"({"screenshot":{"snapshotId":"S1"},"detectionResult":7})", bridge);
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.key() ? error.key()->stringValue : "", "screenshotPath");
    }
    expectDecodeFails<TovikBridgeStoreDetectionRequest>(
        R"({"snapshotId":"S1","result":{"snapshotId":"S1"}})");
}

TEST(TovikBridgeSnapshotPayloads, ReferenceDatesTravelAsPlainSeconds) {
    const auto empty = json::decode<TovikBridgeCreateSnapshotRequest>("{}", bridge);
    EXPECT_FALSE(empty.pendingAt);
    EXPECT_FALSE(empty.explicitOnly);
    platform::testing::expectJsonEquals(json::encode(empty, bridge), "{}");
    for (const double seconds : {0.0, 60.5, -86400.0, 0.25}) {
        const std::string text =
            R"({"pendingAtReferenceDateSeconds":)" + platform::text::describe(seconds) + "}";
        const auto create = json::decode<TovikBridgeCreateSnapshotRequest>(text, bridge);
        ASSERT_TRUE(create.pendingAt);
        EXPECT_EQ(create.pendingAt->timeIntervalSinceReferenceDate(), seconds);
        platform::testing::expectJsonEquals(json::encode(create, bridge), text);
    }
    const auto invalidate = json::decode<TovikBridgeInvalidateImplicitLatestSnapshotRequest>(
        R"({"cutoffReferenceDateSeconds":-86400,"preservedAtReferenceDateSeconds":0.25})", bridge);
    EXPECT_EQ(invalidate.cutoff.iso8601(), "2000-12-31T00:00:00Z");
    EXPECT_FALSE(invalidate.preservingSnapshotId);
    ASSERT_TRUE(invalidate.preservedAt);
    EXPECT_EQ(invalidate.preservedAt->timeIntervalSinceReferenceDate(), 0.25);
    EXPECT_EQ(json::encode(
                  TovikBridgeInvalidateImplicitLatestSnapshotRequest{
                      platform::Date::fromReferenceDateSeconds(0.25), std::nullopt, std::nullopt},
                  json::CoderOptions::canonical()),
              R"({"cutoffReferenceDateSeconds":0.25})");
    expectDecodeFails<TovikBridgeInvalidateImplicitLatestSnapshotRequest>(
        R"({"cutoffReferenceDateSeconds":"2001-01-01T00:00:00Z"})");
}

TEST(TovikBridgeSnapshotPayloads, StoreRecordsConvertFieldByField) {
    const automation::SnapshotScreenshotRequest full = fullScreenshot();
    EXPECT_EQ(TovikBridgeStoreScreenshotRequest(full).snapshotRequest(), full);
    const automation::SnapshotScreenshotRequest bare{"S2",         "/p",         std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt};
    EXPECT_EQ(TovikBridgeStoreScreenshotRequest(bare).snapshotRequest(), bare);
    const automation::SnapshotObservationPublicationRequest publication{full, detection(), "/tmp/a.png"};
    const auto back = TovikBridgeStoreObservationSnapshotRequest(publication).publicationRequest();
    EXPECT_EQ(back.screenshot, full);
    EXPECT_EQ(back.detectionResult, publication.detectionResult);
    EXPECT_EQ(back.annotatedScreenshotPath, "/tmp/a.png");
    const auto withoutParts =
        TovikBridgeStoreObservationSnapshotRequest(
            automation::SnapshotObservationPublicationRequest{bare, std::nullopt, std::nullopt})
            .publicationRequest();
    EXPECT_EQ(withoutParts.screenshot, bare);
    EXPECT_FALSE(withoutParts.detectionResult);
    EXPECT_FALSE(withoutParts.annotatedScreenshotPath);
}

TEST(TovikBridgeSnapshotPayloads, LifecycleRecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeInvalidateImplicitLatestSnapshotRequest>(
        R"({"cutoffReferenceDateSeconds":60.5,"preservingSnapshotId":"S1","preservedAtReferenceDateSeconds":-1})",
        {"cutoffReferenceDateSeconds"}, {"preservingSnapshotId", "preservedAtReferenceDateSeconds"});
    expectKeyRules<TovikBridgeBeginSnapshotMutationRequest>(R"({"snapshotId":"S1"})", {"snapshotId"}, {});
    expectKeyRules<TovikBridgeCleanSnapshotRequest>(R"({"snapshotId":""})", {"snapshotId"}, {});
    expectKeyRules<TovikBridgeFinishSnapshotMutationRequest>(R"({"lease":)" + lease +
                                                                 R"(,"requiresFreshObservation":true})",
                                                             {"lease", "requiresFreshObservation"}, {});
    expectKeyRules<TovikBridgeCleanSnapshotsOlderRequest>(R"({"days":-1})", {"days"}, {});
    EXPECT_EQ(json::decode<TovikBridgeCleanSnapshotsOlderRequest>(R"({"days":0})", bridge).days, 0);
    EXPECT_EQ(json::decode<TovikBridgeCleanSnapshotsOlderRequest>(R"({"days":7.0})", bridge).days, 7);
    for (const char* days : {"1.5", "9223372036854775808", R"("7")", "true"}) {
        expectDecodeFails<TovikBridgeCleanSnapshotsOlderRequest>(std::string(R"({"days":)") + days + "}");
    }
    for (const char* flag : {"0", "1", R"("true")"}) {
        expectDecodeFails<TovikBridgeFinishSnapshotMutationRequest>(
            R"({"lease":)" + lease + R"(,"requiresFreshObservation":)" + flag + "}");
    }
    expectDecodeFails<TovikBridgeFinishSnapshotMutationRequest>(
        R"({"lease":{"snapshotId":"S1","token":"not-a-uuid"},"requiresFreshObservation":false})");
    expectDecodeFails<TovikBridgeFinishSnapshotMutationRequest>(
        R"({"lease":{"token":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},"requiresFreshObservation":false})");
}

TEST(TovikBridgeSnapshotPayloads, ALeaseGoesBackUnchanged) {
    const auto begun = json::decode<automation::SnapshotMutationLease>(lease, bridge);
    const TovikBridgeFinishSnapshotMutationRequest finish{begun, false};
    const auto decoded =
        json::decode<TovikBridgeFinishSnapshotMutationRequest>(json::encode(finish, bridge), bridge);
    EXPECT_EQ(decoded.lease, begun);
    EXPECT_FALSE(decoded.requiresFreshObservation);
}

} // namespace
} // namespace tovik::bridge

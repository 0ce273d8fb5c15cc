#include <gtest/gtest.h>

#include <limits>

#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureAreaRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureFrontmostRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureScreenRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureWindowRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDetectElementsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeInspectAccessibilityTreeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using automation::CaptureScalePreference;
using automation::CaptureVisualizerMode;
using testing::expectDecodeFails;
using testing::expectKeyRules;

TEST(TovikBridgeCapturePayloads, KeyRulesHoldForEveryRecord) {
    expectKeyRules<TovikBridgeCaptureScreenRequest>(
        R"({"displayIndex":-1,"visualizerMode":{"screenshotFlash":{}},"scale":{"native":{}}})",
        {"visualizerMode", "scale"}, {"displayIndex"});
    expectKeyRules<TovikBridgeCaptureWindowRequest>(
        R"({"appIdentifier":"","windowIndex":2,"windowId":4294967296,"visualizerMode":{"none":{}},"scale":{"logical1x":{}}})",
        {"appIdentifier", "visualizerMode", "scale"}, {"windowIndex", "windowId"});
    expectKeyRules<TovikBridgeCaptureFrontmostRequest>(
        R"({"visualizerMode":{"watchCapture":{}},"scale":{"native":{}}})", {"visualizerMode", "scale"}, {});
    expectKeyRules<TovikBridgeCaptureAreaRequest>(
        R"({"rect":[[10,20],[300,200]],"visualizerMode":{"none":{}},"scale":{"native":{}}})",
        {"rect", "visualizerMode", "scale"}, {});
    expectKeyRules<TovikBridgeDetectElementsRequest>(
        R"({"imageData":"iVBORw0KGgo=","snapshotId":"s","windowContext":{"applicationName":"Notes","windowID":7}})",
        {"imageData"}, {"snapshotId", "windowContext"});
    expectKeyRules<TovikBridgeInspectAccessibilityTreeRequest>(R"({"windowContext":{}})", {},
                                                               {"windowContext"});
}

TEST(TovikBridgeCapturePayloads, EmbeddedFormsAreChecked) {
    const auto area = json::decode<TovikBridgeCaptureAreaRequest>(
        R"({"rect":[[10,20],[300,200]],"visualizerMode":{"none":{},"other":1},"scale":{"native":{}}})",
        bridge);
    EXPECT_EQ(area.rect, platform::Rect(10, 20, 300, 200));
    EXPECT_EQ(area.visualizerMode, CaptureVisualizerMode::none);
    EXPECT_EQ(area.scale, CaptureScalePreference::native);
    expectDecodeFails<TovikBridgeCaptureAreaRequest>(
        R"({"rect":{"x":1,"y":2,"width":3,"height":4},"visualizerMode":{"none":{}},"scale":{"native":{}}})");
    expectDecodeFails<TovikBridgeCaptureFrontmostRequest>(
        R"({"visualizerMode":"none","scale":{"native":{}}})");
    for (const char* mode : {R"({"none":{},"watchCapture":{}})", "{}"}) {
        expectDecodeFails<TovikBridgeCaptureFrontmostRequest>(std::string(R"({"visualizerMode":)") + mode +
                                                                  R"(,"scale":{"native":{}}})",
                                                              "Invalid number of keys found, expected one.");
    }
    expectDecodeFails<TovikBridgeCaptureScreenRequest>(
        R"({"displayIndex":1.5,"visualizerMode":{"none":{}},"scale":{"native":{}}})");
    expectDecodeFails<TovikBridgeDetectElementsRequest>(R"({"imageData":"not base64!"})");
    EXPECT_TRUE(
        json::decode<TovikBridgeDetectElementsRequest>(R"({"imageData":""})", bridge).imageData.empty());
    EXPECT_EQ(json::encode(TovikBridgeInspectAccessibilityTreeRequest{}, bridge), "{}");
    EXPECT_FALSE(json::decode<TovikBridgeInspectAccessibilityTreeRequest>("{}", bridge).windowContext);
}

TEST(TovikBridgeCapturePayloads, WindowIdIsBoundedWithoutNarrowingFirst) {
    TovikBridgeCaptureWindowRequest request{"com.example.app", std::nullopt, std::nullopt,
                                            CaptureVisualizerMode::none, CaptureScalePreference::native};
    EXPECT_EQ(request.validatedWindowID(), std::nullopt);
    for (const std::int64_t valid : {std::int64_t{1}, std::int64_t{4294967295}}) {
        request.windowId = valid;
        EXPECT_EQ(request.validatedWindowID(), static_cast<std::uint32_t>(valid));
    }
    // 4294967297 would wrap to 1 if narrowed before the comparison.
    for (const std::int64_t invalid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4294967296},
                                       std::int64_t{4294967297}, std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(invalid);
        request.windowId = invalid;
        try {
            (void)request.validatedWindowID();
            ADD_FAILURE() << "accepted";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
            EXPECT_EQ(envelope.message(), "captureWindow windowId must be between 1 and 4294967295");
        }
    }
}

} // namespace
} // namespace tovik::bridge

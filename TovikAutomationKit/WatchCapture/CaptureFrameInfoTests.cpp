#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureContactSheet.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureFrameInfo.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureWarning.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
const json::CoderOptions kFrameRecordCoder = json::CoderOptions::plain();

TEST(CaptureFrameRecordsTest, AbsentFieldsAreLeftOutAndNullReadsAsAbsent) {
    const CaptureFrameInfo bare{3,
                                "/out/keep-0003.png",
                                "keep-0003.png",
                                1500,
                                12.5,
                                CaptureFrameInfo::Reason::heartbeat,
                                std::nullopt,
                                std::nullopt,
                                std::nullopt};
    const std::string text = json::encode(bare, kFrameRecordCoder);
    EXPECT_EQ(text, R"({"index":3,"path":"\/out\/keep-0003.png","file":"keep-0003.png","timestampMs":1500,)"
                    R"("changePercent":12.5,"reason":"heartbeat"})");
    EXPECT_EQ(
        json::decode<CaptureFrameInfo>(R"({"index":3,"path":"/out/keep-0003.png","file":"keep-0003.png",)"
                                       R"("timestampMs":1500,"changePercent":12.5,"reason":"heartbeat",)"
                                       R"("motionBoxes":null,"sha256":null,"captureEngine":null,"x":1})",
                                       kFrameRecordCoder),
        bare);
}

TEST(CaptureFrameRecordsTest, GeometryCodesAsCoreGraphicsDoesAndRoundTrips) {
    const CaptureFrameInfo full{0,
                                "/o/keep-0000.png",
                                "keep-0000.png",
                                0,
                                100,
                                CaptureFrameInfo::Reason::first,
                                std::vector<platform::Rect>{platform::Rect(10, 20, 30, 40)},
                                std::string(64, 'a'),
                                std::string("legacy")};
    const std::string text = json::encode(full, kFrameRecordCoder);
    EXPECT_NE(text.find(R"("motionBoxes":[[[10,20],[30,40]]])"), std::string::npos) << text;
    EXPECT_EQ(json::decode<CaptureFrameInfo>(text, kFrameRecordCoder), full);

    const CaptureContactSheet sheet{"/o/contact.png",        "contact.png", 6,           2,
                                    platform::Size{160, 90}, {0, 4, 9},     std::nullopt};
    const std::string sheetText = json::encode(sheet, kFrameRecordCoder);
    EXPECT_EQ(sheetText, R"({"path":"\/o\/contact.png","file":"contact.png","columns":6,"rows":2,)"
                         R"("thumbSize":[160,90],"sampledFrameIndexes":[0,4,9]})");
    EXPECT_EQ(json::decode<CaptureContactSheet>(sheetText, kFrameRecordCoder), sheet);

    const CaptureWarning warning{CaptureWarning::Code::autoclean, "Autoclean removed 2 old capture sessions",
                                 std::map<std::string, std::string>{{"session", "abc"}}};
    EXPECT_EQ(json::decode<CaptureWarning>(json::encode(warning, kFrameRecordCoder), kFrameRecordCoder),
              warning);
    EXPECT_NE(warning, (CaptureWarning{warning.code, warning.message, std::nullopt}));
}

TEST(CaptureFrameRecordsTest, RawValuesMustMatchExactly) {
    using Kind = json::DecodingError::Kind;
    const std::string frame =
        R"({"index":0,"path":"p","file":"f","timestampMs":0,"changePercent":0,"reason":)";
    const testing::RefusedText rows[] = {
        {frame + R"("Motion"})", Kind::dataCorrupted, "reason"},
        {frame + R"("motion_"})", Kind::dataCorrupted, "reason"},
        {R"({"index":0,"path":"p","file":"f","timestampMs":0,"reason":"cap"})", Kind::keyNotFound,
         "changePercent"},
    };
    for (const auto& row : rows)
        testing::expectRefused<CaptureFrameInfo>(row);
    testing::expectRefused<CaptureWarning>(
        {R"({"code":"lowFPS","message":"m"})", Kind::dataCorrupted, "code"});
    testing::expectRefused<CaptureWarning>({R"({"code":"lowFps"})", Kind::keyNotFound, "message"});
    EXPECT_EQ(platform::fromRawValue<CaptureWarning::Code>("transientCaptureFailure"),
              CaptureWarning::Code::transientCaptureFailure);
    EXPECT_FALSE(platform::fromRawValue<CaptureFrameInfo::Reason>("Cap"));
}

} // namespace
} // namespace tovik::automation

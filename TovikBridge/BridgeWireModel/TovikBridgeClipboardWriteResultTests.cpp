#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardImageWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardTextWriteResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeLiteralInsertRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"

namespace tovik::bridge {
namespace {

using testing::expectKeyRules;

TEST(TovikBridgeClipboardWriteResult, CodesSnakeCaseKeysWithTheErrorLeftOutWhenAbsent) {
    const std::string outcome = testing::outcomeJson();
    expectKeyRules<TovikBridgeClipboardTextWriteResult>(
        R"({"outcome":"unknown","native_outcome":)" + outcome +
            R"(,"clipboard_changed":true,"error":{"code":"CLIPBOARD_WRITE_FAILED","message":"m","hint":"h"}})",
        {"outcome", "native_outcome", "clipboard_changed"}, {"error"});
    expectKeyRules<TovikBridgeClipboardImageWriteResult>(
        R"({"outcome":"completed","native_outcome":)" + outcome +
            R"(,"clipboard_changed":true,"source":{"uti":"public.png","mimeType":"image/png","bytes":8,)"
            R"("width":1,"height":1,"orientation":1},"error":{"code":"X","message":"m"}})",
        {"outcome", "native_outcome", "clipboard_changed", "source"}, {"error"});
    // Written in the declared order.
    const TovikBridgeClipboardTextWriteResult result{
        "completed", DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local), true, {}};
    const std::string text = platform::json::encode(result, platform::json::CoderOptions::plain());
    EXPECT_LT(text.find("\"outcome\""), text.find("\"native_outcome\""));
    EXPECT_LT(text.find("\"native_outcome\""), text.find("\"clipboard_changed\""));
    EXPECT_EQ(text.find("\"error\""), std::string::npos);
}

TEST(TovikBridgeLiteralInsertRequest, CodesSnapshotThenTextBothRequired) {
    expectKeyRules<TovikBridgeLiteralInsertRequest>(R"({"snapshot":"","text":"a/ü 😀"})", {"snapshot", "text"},
                                                    {});
    EXPECT_EQ(platform::json::encode(TovikBridgeLiteralInsertRequest{"S1", "x"},
                                     platform::json::CoderOptions::plain()),
              R"({"snapshot":"S1","text":"x"})");
}

} // namespace
} // namespace tovik::bridge

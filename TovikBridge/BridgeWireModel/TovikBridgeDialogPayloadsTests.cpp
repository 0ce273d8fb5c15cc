#include <gtest/gtest.h>

#include <string>

#include "TovikBridge/BridgeWireModel/TovikBridgeDialogClickButtonRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogDismissRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogEnterTextRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogFindRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDialogHandleFileRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using json::DecodingError;
using testing::expectDecodeFails;
using testing::expectKeyRules;
const std::string focus =
    R"({"autoFocus":true,"timeout":2.5,"retryCount":3,"switchSpace":false,"bringToCurrentSpace":true})";

TEST(TovikBridgeDialogPayloads, RecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeDialogFindRequest>(R"({"windowTitle":"Save","appName":"TextEdit"})", {},
                                                 {"windowTitle", "appName"});
    expectKeyRules<TovikBridgeDialogClickButtonRequest>(
        R"({"buttonText":"","windowTitle":"Save","appName":"TextEdit"})", {"buttonText"},
        {"windowTitle", "appName"});
    expectKeyRules<TovikBridgeDialogEnterTextRequest>(
        R"({"text":"report.txt","fieldIdentifier":"name","clearExisting":true,"windowTitle":"Save",)"
        R"("appName":"TextEdit","focus":)" +
            focus + "}",
        {"text", "clearExisting"}, {"fieldIdentifier", "windowTitle", "appName", "focus"});
    expectKeyRules<TovikBridgeDialogHandleFileRequest>(
        R"({"path":"","filename":"a.txt","actionButton":"Save","ensureExpanded":false,"appName":"TextEdit"})",
        {}, {"path", "filename", "actionButton", "ensureExpanded", "appName"});
    expectKeyRules<TovikBridgeDialogDismissRequest>(
        R"({"force":false,"windowTitle":"Alert","appName":"Mail"})", {"force"}, {"windowTitle", "appName"});
}

TEST(TovikBridgeDialogPayloads, EmptyObjectsAndBareRequiredKeysStayBare) {
    for (const std::string& written :
         {json::encode(json::decode<TovikBridgeDialogFindRequest>("{}", bridge), bridge),
          json::encode(json::decode<TovikBridgeDialogHandleFileRequest>("{}", bridge), bridge)}) {
        platform::testing::expectJsonEquals(written, "{}");
    }
    const auto file = json::decode<TovikBridgeDialogHandleFileRequest>("{}", bridge);
    EXPECT_FALSE(file.ensureExpanded);
    platform::testing::expectJsonEquals(
        json::encode(json::decode<TovikBridgeDialogDismissRequest>(R"({"force":false})", bridge), bridge),
        R"({"force":false})");
}

TEST(TovikBridgeDialogPayloads, FailuresNameTheFirstFailingKey) {
    struct Case {
        std::string text;
        DecodingError::Kind kind;
        std::string key;
    };
    const auto enterText = [](const std::string& text) {
        json::decode<TovikBridgeDialogEnterTextRequest>(text, bridge);
    };
    for (
        const auto& [text, kind, key] : std::vector<Case>{
            {R"({"text":"a"})", DecodingError::Kind::keyNotFound, "clearExisting"},
            {R"({"clearExisting":7})", DecodingError::Kind::keyNotFound, "text"},
            {R"({"text":"a","fieldIdentifier":1,"clearExisting":0})", DecodingError::Kind::typeMismatch,
             "fieldIdentifier"},
            {R"({"text":"a","clearExisting":1})", DecodingError::Kind::typeMismatch, "clearExisting"},
            {R"({"text":"a","clearExisting":false,"focus":{"autoFocus":true,"timeout":1,"switchSpace":false,)"
             R"("bringToCurrentSpace":false}})",
             DecodingError::Kind::keyNotFound, "retryCount"},
            {R"({"text":"a","clearExisting":false,"focus":{"autoFocus":true,"timeout":1,"retryCount":1.5,)"
             R"("switchSpace":false,"bringToCurrentSpace":false}})",
             DecodingError::Kind::dataCorrupted, "retryCount"}}) {
        SCOPED_TRACE(text);
        try {
            enterText(text);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind);
            ASSERT_TRUE(error.key() || !error.codingPath().empty());
            const std::string reported =
                error.key() ? error.key()->stringValue : error.codingPath().back().stringValue;
            EXPECT_EQ(reported, key);
        }
    }
    expectDecodeFails<TovikBridgeDialogClickButtonRequest>(R"({"windowTitle":"Save"})");
    expectDecodeFails<TovikBridgeDialogDismissRequest>(R"({"windowTitle":"Save"})");
    expectDecodeFails<TovikBridgeDialogDismissRequest>(R"({"force":"false"})");
    expectDecodeFails<TovikBridgeDialogHandleFileRequest>(R"({"ensureExpanded":1})");
    expectDecodeFails<TovikBridgeDialogFindRequest>(R"(["Save"])");
}

TEST(TovikBridgeDialogPayloads, AnUncheckedFocusDecodesAndTheHostRefusesIt) {
    const auto request = json::decode<TovikBridgeDialogEnterTextRequest>(
        R"({"text":"","clearExisting":false,"focus":{"autoFocus":false,"timeout":0,"retryCount":0,)"
        R"("switchSpace":false,"bringToCurrentSpace":false}})",
        bridge);
    ASSERT_TRUE(request.focus);
    try {
        request.focus->validate("Dialog input");
        ADD_FAILURE() << "validated";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "Invalid input: Dialog input focus timeout must be greater than zero");
    }
}

} // namespace
} // namespace tovik::bridge

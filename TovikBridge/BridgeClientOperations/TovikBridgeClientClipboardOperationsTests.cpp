#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::expectJsonEquals;
using testing::encoded;

DesktopActionOutcome clipboardOperationsWriteOutcome() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        {DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
         DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::make(1));
}

automation::ClipboardImageContents::Source clipboardOperationsPngSource() {
    return automation::ClipboardImageContents::Source{"public.png", "image/png", 68, 2, 2, 1};
}

class TovikBridgeClientClipboardOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }

    static std::string bridgeJson(const auto& value) {
        return platform::json::encode(value, platform::json::CoderOptions::bridge());
    }
};

TEST_F(TovikBridgeClientClipboardOperations, ReadsSendTheirRequestAndReturnTheHostsContentsWhole) {
    const automation::ClipboardTextContents text{true, "a/ü 😀", 9223372036854775807};
    automation::ClipboardTextContents readText;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::clipboardText(text)),
                              [&] { readText = client->clipboardTextRead(); }),
                     R"({"clipboardTextRead":{}})");
    EXPECT_EQ(readText, text);

    automation::ClipboardImageContents image{
        true, 12, clipboardOperationsPngSource(),
        automation::ClipboardImageContents::Preview{platform::Bytes{0x89, 0x50}, "image/png", 2, 2, 2, false,
                                                    true, std::string("white")}};
    automation::ClipboardImageContents readImage;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::clipboardImage(image)),
                              [&] { readImage = client->clipboardImageRead(); }),
                     R"({"clipboardImageRead":{}})");
    EXPECT_EQ(readImage, image);

    const automation::ClipboardFilesContents files{
        true,
        std::vector<automation::ClipboardFilesContents::File>{{"file:///tmp/a%20b.txt", "/tmp/a b.txt"}}, 3};
    automation::ClipboardFilesContents readFiles;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::clipboardFiles(files)),
                              [&] { readFiles = client->clipboardFilesRead(); }),
                     R"({"clipboardFilesRead":{}})");
    EXPECT_EQ(readFiles, files);
}

TEST_F(TovikBridgeClientClipboardOperations, WritesSendTheirContentAndReturnEvenARefusalAsTheResult) {
    // A refused write is a successful call: the result says the clipboard was not changed.
    const TovikBridgeClipboardTextWriteResult refused{
        "refused", clipboardOperationsWriteOutcome(), false,
        automation::LiteralInsertError("CLIPBOARD_WRITE_FAILED", "m/ü", std::string("look first"))};
    std::optional<TovikBridgeClipboardTextWriteResult> textResult;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::clipboardTextWrite(refused)),
                              [&] { textResult = client->clipboardTextWrite("hi \"there\" 😀"); }),
                     R"({"clipboardTextWrite":{"_0":"hi \"there\" 😀"}})");
    ASSERT_TRUE(textResult);
    expectJsonEquals(bridgeJson(*textResult), bridgeJson(refused));

    const TovikBridgeClipboardImageWriteResult written{"completed", clipboardOperationsWriteOutcome(), true,
                                                       clipboardOperationsPngSource(), std::nullopt};
    std::optional<TovikBridgeClipboardImageWriteResult> imageResult;
    expectJsonEquals(
        exchange(encoded(TovikBridgeResponse::clipboardImageWrite(written)),
                 [&] {
                     imageResult = client->clipboardImageWrite(platform::Bytes{0x89, 0x50, 0x4E, 0x47});
                 }),
        R"({"clipboardImageWrite":{"_0":"iVBORw=="}})");
    ASSERT_TRUE(imageResult);
    expectJsonEquals(bridgeJson(*imageResult), bridgeJson(written));
}

TEST_F(TovikBridgeClientClipboardOperations, AnErrorReplyIsRethrownAndAnotherCaseIsNeverTakenForSuccess) {
    struct Case {
        const char* method;
        std::function<void(TovikBridgeClient&)> call;
        TovikBridgeResponse other;
        // The unexpected-response text; none for the writes, whose other replies the core takes.
        const char* text;
    };
    const automation::ClipboardTextContents someText{true, "x", 1};
    const automation::ClipboardImageContents noImage{false, 1, std::nullopt, std::nullopt};
    const Case cases[] = {
        {"clipboardTextRead", [](TovikBridgeClient& c) { c.clipboardTextRead(); },
         TovikBridgeResponse::clipboardImage(noImage), "Unexpected clipboard read response"},
        {"clipboardImageRead", [](TovikBridgeClient& c) { c.clipboardImageRead(); },
         TovikBridgeResponse::clipboardText(someText), "Unexpected clipboard image response"},
        {"clipboardFilesRead", [](TovikBridgeClient& c) { c.clipboardFilesRead(); },
         TovikBridgeResponse::clipboardText(someText), "Unexpected clipboard files response"},
        {"clipboardTextWrite", [](TovikBridgeClient& c) { c.clipboardTextWrite("hi"); },
         TovikBridgeResponse::clipboardText(someText), nullptr},
        {"clipboardImageWrite", [](TovikBridgeClient& c) { c.clipboardImageWrite(platform::Bytes{1}); },
         TovikBridgeResponse::clipboardText(someText), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const auto hosts = thrown<TovikBridgeErrorEnvelope>([&] {
            exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no clipboard/ü"),
                     [&] { c.call(*client); });
        });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(hosts.message(), "no clipboard/ü");

        if (c.text != nullptr) {
            const auto unexpected = thrown<TovikBridgeErrorEnvelope>(
                [&] { exchange(encoded(c.other), [&] { c.call(*client); }); });
            expectUnexpectedResponse(unexpected, c.text);
        } else {
            // A write answered with another family may still have written: the client core
            // already takes such a reply for a lost one and never for a refusal.
            const auto lost =
                thrown<DesktopActionFailure>([&] { exchange(encoded(c.other), [&] { c.call(*client); }); });
            EXPECT_TRUE(lost.outcome().dispatchState().mutationDispatched());
        }
    }
}

} // namespace
} // namespace tovik::bridge

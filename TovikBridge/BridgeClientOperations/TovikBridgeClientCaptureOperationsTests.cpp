#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeCaptureBindingTesting.hpp"

namespace tovik::bridge {
namespace {

using automation::CaptureResult;
using automation::CaptureScalePreference;
using automation::CaptureVisualizerMode;
using automation::ElementDetectionResult;
using platform::testing::expectJsonEquals;
using testing::encoded;

template <typename T> T sample(const std::string& responseCase) {
    return platform::json::decode<T>(testing::responsePayloads().at(responseCase),
                                     platform::json::CoderOptions::bridge());
}

class TovikBridgeClientCaptureOperations : public testing::ScriptedOperationsTest {
protected:
    static std::string captureReply() {
        return encoded(TovikBridgeResponse::capture(sample<CaptureResult>("capture")));
    }
    static std::string detectionReply(bool stored = false) {
        const auto detection = sample<ElementDetectionResult>("elementDetection");
        return encoded(stored ? TovikBridgeResponse::detection(detection)
                              : TovikBridgeResponse::elementDetection(detection));
    }
};

TEST_F(TovikBridgeClientCaptureOperations, EachCaptureSendsItsRequestAndReturnsTheHostsCapture) {
    negotiateReceiptless();
    const CaptureResult expected = sample<CaptureResult>("capture");
    const auto none = CaptureVisualizerMode::none;
    const auto native = CaptureScalePreference::native;
    struct Row {
        const char* label;
        std::function<CaptureResult()> call;
        std::string request;
    };
    const std::vector<Row> rows{
        {"a screen chosen by the host", [&] { return client->captureScreen(std::nullopt, none, native); },
         R"({"captureScreen":{"_0":{"visualizerMode":{"none":{}},"scale":{"native":{}}}}})"},
        {"a screen by index",
         [&] { return client->captureScreen(1, CaptureVisualizerMode::screenshotFlash, native); },
         R"({"captureScreen":{"_0":{"displayIndex":1,"visualizerMode":{"screenshotFlash":{}},"scale":{"native":{}}}}})"},
        {"an application's window, no index",
         [&] {
             return client->captureWindow("TextEdit", std::nullopt, none, CaptureScalePreference::logical1x);
         },
         R"({"captureWindow":{"_0":{"appIdentifier":"TextEdit","visualizerMode":{"none":{}},"scale":{"logical1x":{}}}}})"},
        {"an application's window at an index",
         [&] { return client->captureWindow("TextEdit", 2, none, native); },
         R"({"captureWindow":{"_0":{"appIdentifier":"TextEdit","windowIndex":2,"visualizerMode":{"none":{}},)"
         R"("scale":{"native":{}}}}})"},
        {"the highest window number", [&] { return client->captureWindow(4294967295U, none, native); },
         R"({"captureWindow":{"_0":{"appIdentifier":"","windowId":4294967295,"visualizerMode":{"none":{}},)"
         R"("scale":{"native":{}}}}})"},
        {"the frontmost window",
         [&] { return client->captureFrontmost(CaptureVisualizerMode::watchCapture, native); },
         R"({"captureFrontmost":{"_0":{"visualizerMode":{"watchCapture":{}},"scale":{"native":{}}}}})"},
        {"an area", [&] { return client->captureArea(platform::Rect(1500, 100, 300, 200), none, native); },
         R"({"captureArea":{"_0":{"rect":[[1500,100],[300,200]],"visualizerMode":{"none":{}},"scale":{"native":{}}}}})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::optional<CaptureResult> result;
        expectJsonEquals(exchange(captureReply(), [&] { result = row.call(); }), row.request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->imageData, expected.imageData);
        EXPECT_EQ(result->metadata.mode(), expected.metadata.mode());
        EXPECT_EQ(result->metadata.size(), expected.metadata.size());

        // Every capture method reads its reply the same way. A capture that shows feedback
        // changes the screen, so a receiptless reply of another family may hide a capture that
        // happened: the core reports it as lost rather than as merely unexpected.
        const bool feedback = row.request.find(R"({"none":{}})") == std::string::npos;
        for (const std::string& other : {okReply(), detectionReply()}) {
            if (feedback) {
                const auto lost = thrown<DesktopActionFailure>([&] { exchange(other, [&] { row.call(); }); });
                EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
                EXPECT_NE(lost.message().find("Bridge response was lost after"), std::string::npos)
                    << lost.message();
                continue;
            }
            expectUnexpectedResponse(
                thrown<TovikBridgeErrorEnvelope>([&] { exchange(other, [&] { row.call(); }); }),
                "Unexpected capture response");
        }
        const auto refused = thrown<TovikBridgeErrorEnvelope>([&] {
            exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no screen recording"),
                     [&] { row.call(); });
        });
        EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(refused.message(), "no screen recording");
    }
}

TEST_F(TovikBridgeClientCaptureOperations, DetectionMethodsReturnTheHostsVerdictAndOnlyAFreshDetection) {
    negotiateReceiptless();
    const auto expected = sample<ElementDetectionResult>("elementDetection");
    automation::WindowContext context;
    context.applicationName = "Notes";
    context.windowID = 7;

    std::optional<automation::UIAutomationActionResult<ElementDetectionResult>> detected;
    expectJsonEquals(
        exchange(detectionReply(),
                 [&] {
                     detected = client->detectElementsWithOutcome({0x89, 0x50}, "S1", context, std::nullopt);
                 }),
        R"({"detectElements":{"_0":{"imageData":"iVA=","snapshotId":"S1",)"
        R"("windowContext":{"applicationName":"Notes","windowID":7}}}})");
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->payload.snapshotId, expected.snapshotId);
    EXPECT_EQ(detected->outcome, std::nullopt);
    EXPECT_EQ(detected->targetIdentity, std::nullopt);
    EXPECT_EQ(detected->selectedLeafEvidence, std::nullopt);

    std::optional<ElementDetectionResult> inspected;
    expectJsonEquals(
        exchange(detectionReply(),
                 [&] { inspected = client->inspectAccessibilityTree(std::nullopt, std::nullopt); }),
        R"({"inspectAccessibilityTree":{"_0":{}}})");
    ASSERT_TRUE(inspected);
    EXPECT_EQ(inspected->snapshotId, expected.snapshotId);

    const std::vector<std::pair<std::function<void()>, std::string>> methods{
        {[&] { client->detectElements({}, std::nullopt, std::nullopt, std::nullopt); },
         "Unexpected detectElements response"},
        {[&] { client->detectElementsWithOutcome({}, std::nullopt, std::nullopt, std::nullopt); },
         "Unexpected detectElements response"},
        {[&] { client->inspectAccessibilityTree(context, std::nullopt); },
         "Unexpected inspectAccessibilityTree response"},
        {[&] { client->inspectAccessibilityTreeWithOutcome(context, std::nullopt); },
         "Unexpected inspectAccessibilityTree response"},
    };
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        // A stored detection of a snapshot is another answer.
        expectUnexpectedResponse(
            thrown<TovikBridgeErrorEnvelope>([&] { exchange(detectionReply(true), call); }), text);
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] { exchange(captureReply(), call); }),
                                 text);
        // An error carrying an outcome is its canonical failure; one without is the envelope.
        const auto failure = thrown<DesktopActionFailure>([&] { exchange(refusalReply("not now"), call); });
        EXPECT_EQ(failure.message(), "not now");
        const auto envelope = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no window"), call); });
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::notFound);
    }
}

TEST_F(TovikBridgeClientCaptureOperations, ADetectionsOwnTimeOutReachesTheCoreForThatRequestOnly) {
    recordDeadlines(25);
    negotiateReceiptless();
    expectTimeout(
        [&] {
            exchange(detectionReply(), [&] { client->detectElements({}, std::nullopt, std::nullopt, 3); });
        },
        3);
    expectTimeout(
        [&] { exchange(detectionReply(), [&] { client->inspectAccessibilityTree(std::nullopt, 3); }); }, 3);
    expectTimeout(
        [&] {
            exchange(detectionReply(),
                     [&] { client->detectElements({}, std::nullopt, std::nullopt, std::nullopt); });
        },
        25);
    expectTimeout(
        [&] {
            exchange(captureReply(), [&] {
                client->captureFrontmost(CaptureVisualizerMode::none, CaptureScalePreference::native);
            });
        },
        25);
}

class TovikBridgeClientSignedCaptureOperations : public testing::SignedOperationsTest {
protected:
    // The description the client's verification of a signed reply ends with; empty when the
    // capture came back.
    std::string verdict(const automation::CaptureResult& reply, const std::function<CaptureResult()>& call) {
        std::optional<CaptureResult> received;
        try {
            signedExchange(SignedReply{TovikBridgeResponse::capture(reply)}, [&] { received = call(); });
        } catch (...) {
            return platform::localizedDescriptionOf(std::current_exception());
        }
        EXPECT_TRUE(received);
        if (received) {
            EXPECT_EQ(received->metadata.windowInfo(), reply.metadata.windowInfo());
            EXPECT_EQ(received->imageData, reply.imageData);
        }
        return {};
    }
};

TEST_F(TovikBridgeClientSignedCaptureOperations, ASignedCaptureReachesTheCallerOnlyWhenItAnswersTheRequest) {
    negotiateSigning();
    const auto native = CaptureScalePreference::native;
    const auto window = testing::windowCapture().result();
    EXPECT_EQ(verdict(window,
                      [&] {
                          return client->captureWindow("TextEdit", std::nullopt, CaptureVisualizerMode::none,
                                                       native);
                      }),
              "");
    // A capture with a visualiser is a mutation of its plan and travels projected; the reply
    // still arrives as the capture.
    EXPECT_EQ(verdict(window,
                      [&] {
                          return client->captureWindow("TextEdit", std::nullopt,
                                                       CaptureVisualizerMode::screenshotFlash, native);
                      }),
              "");
    EXPECT_EQ(verdict(testing::windowCapture(42).result(),
                      [&] { return client->captureWindow(42U, CaptureVisualizerMode::none, native); }),
              "");

    // The host signs what it captured; the client still holds the capture to its request.
    const std::string wrongIndex = verdict(
        window, [&] { return client->captureWindow("TextEdit", 0, CaptureVisualizerMode::none, native); });
    EXPECT_NE(wrongIndex.find("Bridge operation receipt does not match capture window index selector"),
              std::string::npos)
        << wrongIndex;
}

// A refused reply ends the operation session, so each refusal has a test of its own.
TEST_F(TovikBridgeClientSignedCaptureOperations, ASignedCaptureOfAnotherScaleIsRefused) {
    negotiateSigning();
    const auto window = testing::windowCapture().result();
    const std::string wrongScale = verdict(window, [&] {
        return client->captureWindow("TextEdit", std::nullopt, CaptureVisualizerMode::none,
                                     CaptureScalePreference::logical1x);
    });
    EXPECT_NE(wrongScale.find("Bridge operation receipt does not match capture capture scale"),
              std::string::npos)
        << wrongScale;
}

} // namespace
} // namespace tovik::bridge

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeHostActionFailure.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using automation::DesktopObservationContentDigest;
using automation::DesktopObservationRequest;
using automation::DesktopObservationResult;
using VerificationError = automation::DesktopObservationContentVerificationError;
using testing::encoded;

// An observation of the menu bar that writes both screenshots: what a host would report for
// it, consistent in every part the client's verification reads.
automation::DesktopObservationRequest menuBarObservation(bool includeImageData = false) {
    DesktopObservationRequest request{automation::DesktopObservationTargetRequest::menubar(), {}, {}, {}, {}};
    request.detection.mode = automation::DetectionMode::none;
    request.output.saveRawScreenshot = true;
    request.output.saveAnnotatedScreenshot = true;
    request.output.includeImageData = includeImageData;
    return request;
}

DesktopObservationResult menuBarResult(const std::string& pixels, const std::string& raw) {
    const platform::Rect bar(0, 0, 1440, 24);
    automation::CaptureDiagnostics diagnostics;
    diagnostics.nativeScale = 2;
    diagnostics.outputScale = 1;
    diagnostics.scaleSource = "display";
    diagnostics.finalPixelSize = platform::Size{1440, 24};
    diagnostics.engine = "ScreenCaptureKit";
    const automation::CaptureMetadata metadata(platform::Size{1440, 24}, automation::CaptureMode::area, std::nullopt,
                                               std::nullopt, std::nullopt, automation::DisplayInfo{0, std::nullopt, bar, 2},
                                               platform::Date::fromReferenceDateSeconds(700), diagnostics);
    DesktopObservationResult result{
        automation::ResolvedObservationTarget(automation::ResolvedObservationKind::menubar(), std::nullopt, std::nullopt,
                                              bar),
        automation::CaptureResult{platform::bytesOf(pixels), raw, metadata, std::nullopt},
        std::nullopt,
        std::nullopt,
        {},
        {},
        {},
        std::nullopt};
    result.files.rawScreenshotPath = raw;
    result.files.annotatedScreenshotPath = automation::ObservationOutputWriter::annotatedScreenshotPath(raw);
    return result;
}

class TovikBridgeClientObservationOperations : public testing::SignedOperationsTest {
protected:
    void allowInlinePixels() {
        TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
        flags.desktopObservationInlinePixelsEnabled = true;
        Testing::setInputCapabilities(*client, flags);
    }

    static DesktopObservationRequest request(bool includeImageData = false) { return menuBarObservation(includeImageData); }

    // The observation with `pixels` inline and its screenshot files in this test's directory.
    DesktopObservationResult observed(const std::string& pixels = "") const { return menuBarResult(pixels, raw); }
    // The same observation, its digest covering the pixels and both files as they are now.
    DesktopObservationResult digested(const std::string& pixels = "") const {
        return observed(pixels).withCaptureContentDigest(platform::bytesOf(rawContents),
                                                         platform::bytesOf(annotatedContents));
    }
    static std::string reply(const DesktopObservationResult& result) {
        return encoded(TovikBridgeResponse::desktopObservation(result));
    }

    void SetUp() override {
        platform::fs::writeFileAtomically(raw, platform::bytesOf(rawContents));
        platform::fs::writeFileAtomically(annotated, platform::bytesOf(annotatedContents));
    }

    const std::string raw = temp.path("raw.png");
    const std::string annotated = automation::ObservationOutputWriter::annotatedScreenshotPath(raw);
    const std::string rawContents = "raw screenshot bytes";
    const std::string annotatedContents = "annotated screenshot bytes";
};

TEST_F(TovikBridgeClientObservationOperations, AnUnsignedObservationIsCheckedAsFarAsItsDigestGoes) {
    negotiateReceiptless();
    allowInlinePixels();
    // Without a digest and without pixels it is accepted as a legacy result, files unread.
    std::optional<DesktopObservationResult> result;
    auto legacy = observed();
    const auto sent = exchange(reply(legacy), [&] { result = client->desktopObservation(request()); });
    EXPECT_EQ(testing::decodedRequest(sent).payload<TovikBridgeRequest::DesktopObservation>()->output.includeImageData,
              false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->files, legacy.files);
    EXPECT_EQ(result->captureContentDigest, std::nullopt);
    // With a digest, the files must be the ones it names.
    exchange(reply(digested()), [&] { result = client->desktopObservation(request()); });
    EXPECT_EQ(result->captureContentDigest, digested().captureContentDigest);

    struct Case {
        std::string name;
        DesktopObservationResult reply;
        bool includeImageData;
        std::function<void(const std::exception_ptr&)> expect;
    };
    const auto verification = [](VerificationError expected) {
        return [expected](const std::exception_ptr& error) {
            const auto* found = platform::errorAs<VerificationError>(error);
            ASSERT_NE(found, nullptr) << platform::localizedDescriptionOf(error);
            EXPECT_EQ(*found, expected);
        };
    };
    auto tampered = digested();
    tampered.files.annotatedScreenshotPath = raw;
    const std::vector<Case> cases = {
        // Requested pixels that did not come fail before any digest is looked at.
        {"no pixels", digested(), true,
         [](const std::exception_ptr& error) {
             const auto* found = platform::errorAs<TovikBridgeOperationReceiptError>(error);
             ASSERT_NE(found, nullptr) << platform::localizedDescriptionOf(error);
             EXPECT_EQ(*found, TovikBridgeOperationReceiptError::receiptMismatch("requested inline capture pixels"));
         }},
        {"pixels without digest", observed("pixels"), true, verification(VerificationError::missingDigest())},
        {"pixels not those digested", [&] {
             auto other = digested("pixels");
             other.capture.imageData = platform::bytesOf("pixelz");
             return other;
         }(), true, verification(VerificationError::digestMismatch())},
        {"annotated file not the digested one", tampered, false, verification(VerificationError::digestMismatch())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::exception_ptr error;
        try {
            exchange(reply(c.reply), [&] { client->desktopObservationWithOutcome(request(c.includeImageData)); });
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        c.expect(error);
    }
    // Pixels that are the digested ones pass.
    std::optional<automation::UIAutomationActionResult<DesktopObservationResult>> withPixels;
    exchange(reply(digested("pixels")), [&] { withPixels = client->desktopObservationWithOutcome(request(true)); });
    ASSERT_TRUE(withPixels);
    EXPECT_EQ(withPixels->payload.capture.imageData, platform::bytesOf("pixels"));
}

TEST_F(TovikBridgeClientObservationOperations, ASignedObservationsFilesMustMatchItsDigest) {
    negotiateSigning();
    // Signed and digested, the files as the host wrote them: the result comes with the receipt
    // behind it. An observation changes nothing, so no outcome travels with it.
    std::optional<automation::UIAutomationActionResult<DesktopObservationResult>> result;
    const auto sent = signedExchange({TovikBridgeResponse::desktopObservation(digested())},
                                     [&] { result = client->desktopObservationWithOutcome(request()); });
    EXPECT_EQ(unwrapped(sent).operation(), TovikBridgeOperation::desktopObservation);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload.captureContentDigest, digested().captureContentDigest);
    EXPECT_EQ(result->outcome, std::nullopt);
    ASSERT_TRUE(client->lastOperationReceipt());
    EXPECT_EQ(client->lastOperationReceipt()->payload.operation(), TovikBridgeOperation::desktopObservation);

    // The annotated file changed after the host digested it: the receipt still holds, the file
    // does not. With no outcome to keep, the verification error comes as it is.
    platform::fs::writeFileAtomically(annotated, platform::bytesOf("tampered annotation"));
    std::exception_ptr error;
    try {
        signedExchange({TovikBridgeResponse::desktopObservation(digested())},
                       [&] { client->desktopObservationWithOutcome(request()); });
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    const auto* found = platform::errorAs<VerificationError>(error);
    ASSERT_NE(found, nullptr) << platform::localizedDescriptionOf(error);
    EXPECT_EQ(*found, VerificationError::digestMismatch());
}

TEST_F(TovikBridgeClientObservationOperations, ASignedObservationWithoutDigestIsRefused) {
    negotiateSigning();
    // Even with no file and no pixels to check. The core's receipt check refuses such a reply
    // before the method's own would.
    auto bare = observed();
    bare.files = {};
    auto noFiles = request();
    noFiles.output.saveRawScreenshot = false;
    noFiles.output.saveAnnotatedScreenshot = false;
    std::exception_ptr error;
    try {
        signedExchange({TovikBridgeResponse::desktopObservation(bare)}, [&] { client->desktopObservation(noFiles); });
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    ASSERT_NE(platform::errorAs<TovikBridgeOperationReceiptError>(error), nullptr) << platform::localizedDescriptionOf(error);
    EXPECT_NE(platform::localizedDescriptionOf(error).find("capture-content digest"), std::string::npos)
        << platform::localizedDescriptionOf(error);
}

TEST_F(TovikBridgeClientObservationOperations, OtherRepliesThrowTheHostsEnvelopeOrTheMethodsOwnText) {
    negotiateReceiptless();
    for (const auto& call : std::vector<std::function<void()>>{[&] { client->desktopObservation(request()); },
                                                                [&] { client->desktopObservationWithOutcome(request()); }}) {
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] { exchange(okReply(), call); }),
                                 "Unexpected desktop observation response");
        const auto hosts = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no screen recording"), call); });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(hosts.message(), "no screen recording");
    }
}

// A host that could not observe says how: the failure is the canonical one for callers that
// judge actions, and the reply it came from stays whole for callers that report it as it came.
TEST_F(TovikBridgeClientObservationOperations, AHostsFailedObservationKeepsItsCodeAndRetrySafety) {
    negotiateReceiptless();
    struct Case {
        const char* name;
        TovikBridgeErrorCode code;
        DesktopActionFailure failure;
        bool retrySafe;
        bool mayHaveCompleted;
    };
    const Case cases[] = {
        {"time-out before anything was dispatched", TovikBridgeErrorCode::timeout,
         DesktopActionFailure::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                       "Operation timed out: Application PID 7 did not answer within 0.25s",
                                       std::nullopt, std::nullopt),
         true, false},
        {"refusal of a missing permission", TovikBridgeErrorCode::permissionDenied,
         DesktopActionFailure::refused(Outcome::Route::bridge, Outcome::RefusalReason::permissionDenied,
                                       "Screen recording is not granted", "Grant screen recording", std::nullopt),
         true, false},
        {"capture that may have been started", TovikBridgeErrorCode::internalError,
         DesktopActionFailure::indeterminate(Outcome::Route::bridge, std::nullopt,
                                             Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                                             "The capture did not report back", std::nullopt, "capture lost"),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TovikBridgeErrorEnvelope sent(c.code, c.failure);
        std::exception_ptr error;
        try {
            exchange(encoded(TovikBridgeResponse::error(sent)), [&] { client->desktopObservationWithOutcome(request()); });
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
        EXPECT_EQ(failure->outcome(), c.failure.outcome());
        EXPECT_EQ(failure->message(), c.failure.message());
        const auto* fromHost = platform::errorAs<TovikBridgeHostActionFailure>(error);
        ASSERT_NE(fromHost, nullptr) << platform::localizedDescriptionOf(error);
        const TovikBridgeErrorEnvelope& reply = fromHost->hostReply();
        EXPECT_EQ(reply.errorCode(), c.code);
        EXPECT_EQ(reply.message(), c.failure.message());
        ASSERT_TRUE(reply.actionOutcome());
        EXPECT_EQ(reply.actionOutcome()->retrySafe(), c.retrySafe);
        EXPECT_EQ(reply.actionOutcome()->mutationDispatched(), c.mayHaveCompleted);
        EXPECT_EQ(reply.operationMayHaveCompleted(), c.mayHaveCompleted);
        EXPECT_EQ(reply.actionFailureHint(), c.failure.hint());
    }
}

// The observation waits for the host's whole observing time; the transport sees the deadline.
class TovikBridgeClientObservationTimeouts : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override {
        recordDeadlines(25);
        negotiateReceiptless();
    }

    void expectTimeout(std::optional<double> overall, double seconds) {
        auto request = menuBarObservation();
        request.timeout.overall = overall;
        ScriptedOperationsTest::expectTimeout(
            [&] {
                auto observed = menuBarResult("", temp.path("none.png"));
                observed.files = {};
                exchange(encoded(TovikBridgeResponse::desktopObservation(observed)),
                         [&] { client->desktopObservation(request); });
            },
            seconds);
    }
};

TEST_F(TovikBridgeClientObservationTimeouts, TheLongerOfTheClientsTimeOutAndTheObservationWithAMargin) {
    expectTimeout(10, 25);
    expectTimeout(30, 35);
    expectTimeout(std::nullopt, 25);
    // A time-out that is no number is never hidden by the client's: nothing is sent.
    for (const double overall : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto request = menuBarObservation();
        request.timeout.overall = overall;
        const auto refused = thrown<platform::PosixError>([&] { client->desktopObservation(request); });
        EXPECT_EQ(refused.errorNumber(), EINVAL);
    }
}

} // namespace
} // namespace tovik::bridge

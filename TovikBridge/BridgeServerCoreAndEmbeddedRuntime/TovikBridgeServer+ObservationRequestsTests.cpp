#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Target = DesktopObservationTargetRequest;

// Records every capture it is asked for and answers with one fixed result.
class CaptureRecorder final : public ScreenCaptureServiceProtocol {
public:
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;

    std::vector<std::string> calls;
    CaptureResult answer = fakes::observedWindow42("captured").capture;

    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override {
        return record("screen " + (displayIndex ? std::to_string(*displayIndex) : "-"), visualizerMode, scale);
    }
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        return record("app '" + appIdentifier + "' " + (windowIndex ? std::to_string(*windowIndex) : "-"),
                      visualizerMode, scale);
    }
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override {
        return record("window " + std::to_string(windowID), visualizerMode, scale);
    }
    CaptureResult captureFrontmost(CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        return record("frontmost", visualizerMode, scale);
    }
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                              CaptureScalePreference scale) override {
        return record("area " + std::to_string(rect.width()), visualizerMode, scale);
    }
    bool hasScreenRecordingPermission() override { return true; }

private:
    CaptureResult record(std::string call, CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) {
        calls.push_back(call + " " + std::string(platform::rawValue(visualizerMode)) + " " +
                        std::string(platform::rawValue(scale)));
        return answer;
    }
};

std::string sha256Hex(const std::string& text) {
    return platform::crypto::hexEncode(platform::crypto::SHA256::hash(std::string_view(text)));
}

class ObservationRequests : public ::testing::Test {
protected:
    std::shared_ptr<TovikBridgeServer> serverWith(TovikBridgeServer::HostCapabilities capabilities = {},
                                                  std::optional<TovikBridgeHostIdentity> identity = std::nullopt) {
        // The host derives both tags itself: inline pixels from an allowed observation, ownership
        // from services that own ScreenCaptureKit as well.
        const bool ownership = capabilities.contains("screenCaptureKitProcessOwnership");
        services->screenCaptureKitOwnership = ownership;
        auto parameters = fakes::serverParameters(services, temp);
        if (ownership || capabilities.contains("desktopObservationInlinePixels"))
            parameters.allowedOperations = {TovikBridgeOperation::desktopObservation};
        parameters.hostIdentity = std::move(identity);
        parameters.screenCaptureKitOwnerClaimProvider = [this] {
            ++claims;
            if (claimFails) throw TovikError::captureFailed("lease taken");
            return receipt;
        };
        auto server = fakes::makeServer(std::move(parameters));
        for (const auto& tag : capabilities) EXPECT_TRUE(server->hostCapabilities().contains(tag)) << tag;
        EXPECT_EQ(server->hostCapabilities().contains("screenCaptureKitProcessOwnership"), ownership);
        return server;
    }

    TovikBridgeHandledResponse observe(TovikBridgeServer& server, const DesktopObservationRequest& request,
                                       bool attested = false) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server.handleDesktopObservationRequest(Request::desktopObservation(request)); });
    }

    static const DesktopObservationResult& observedPayload(const TovikBridgeHandledResponse& handled) {
        const auto* observed = handled.response.as<Response::DesktopObservation>();
        EXPECT_NE(observed, nullptr);
        if (observed == nullptr) throw std::logic_error("no observation");
        return observed->value;
    }

    // The error answered inside a handled response.
    static TovikBridgeErrorEnvelope answeredError(const TovikBridgeHandledResponse& handled) {
        const auto* error = handled.response.as<Response::Error>();
        EXPECT_NE(error, nullptr);
        if (error == nullptr) throw std::logic_error("no error response");
        return error->value;
    }

    platform::testing::TempDir temp;
    std::shared_ptr<fakes::ObservationServices> services = std::make_shared<fakes::ObservationServices>();
    std::shared_ptr<fakes::PlainObservation> plain = std::make_shared<fakes::PlainObservation>();
    std::shared_ptr<fakes::ActionAwareObservation> aware = std::make_shared<fakes::ActionAwareObservation>();
    std::shared_ptr<CaptureRecorder> capture = std::make_shared<CaptureRecorder>();
    std::int64_t claims = 0;
    bool claimFails = false;
    TovikBridgeServer::OwnerReceipt receipt{1, 4242, 9001, std::nullopt, std::nullopt};

    void SetUp() override {
        services->observation = plain;
        services->capture = capture;
    }
};

TEST_F(ObservationRequests, CapturesReachTheCaptureServiceWithTheirArgumentsAndAnswerItsResult) {
    const auto server = serverWith();
    struct Case {
        const char* json;
        const char* call;
    };
    const Case cases[] = {
        {R"({"captureScreen":{"_0":{"displayIndex":2,"visualizerMode":{"none":{}},"scale":{"native":{}}}}})",
         "screen 2 none native"},
        {R"({"captureScreen":{"_0":{"visualizerMode":{"screenshotFlash":{}},"scale":{"logical1x":{}}}}})",
         "screen - screenshotFlash logical1x"},
        {R"({"captureFrontmost":{"_0":{"visualizerMode":{"none":{}},"scale":{"native":{}}}}})", "frontmost none native"},
        {R"({"captureArea":{"_0":{"rect":[[0,0],[300,200]],"visualizerMode":{"none":{}},"scale":{"logical1x":{}}}}})",
         "area 300.000000 none logical1x"},
        // The id wins over the application, whose index is never consulted.
        {R"({"captureWindow":{"_0":{"appIdentifier":"Notes","windowIndex":3,"windowId":42,"visualizerMode":{"none":{}},"scale":{"native":{}}}}})",
         "window 42 none native"},
        {R"({"captureWindow":{"_0":{"appIdentifier":"Notes","windowIndex":3,"visualizerMode":{"none":{}},"scale":{"native":{}}}}})",
         "app 'Notes' 3 none native"},
        // Whitespace is content.
        {R"({"captureWindow":{"_0":{"appIdentifier":" ","visualizerMode":{"none":{}},"scale":{"native":{}}}}})",
         "app ' ' - none native"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        capture->calls.clear();
        const auto request = platform::json::decode<Request>(c.json, platform::json::CoderOptions::bridge());
        const auto handled = server->handleAuthorized(request, std::nullopt, PermissionsStatus{});
        const auto* answered = handled.response.as<Response::Capture>();
        ASSERT_NE(answered, nullptr);
        EXPECT_EQ(answered->value.imageData, platform::bytesOf("captured"));
        fakes::expectPlainRead(handled);
        EXPECT_EQ(capture->calls, std::vector<std::string>{c.call});
    }
}

TEST_F(ObservationRequests, AWindowCaptureIsRefusedForAnIdOutOfRangeOrWithoutAnyTarget) {
    const auto server = serverWith();
    struct Case {
        std::string payload;
        std::string message;
    };
    const std::string range = "captureWindow windowId must be between 1 and 4294967295";
    const Case cases[] = {
        {R"("appIdentifier":"Notes","windowId":0)", range},
        {R"("appIdentifier":"Notes","windowId":-1)", range},
        {R"("appIdentifier":"Notes","windowId":4294967296)", range},
        {R"("appIdentifier":"")", "captureWindow requires appIdentifier or windowId"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto request = platform::json::decode<Request>(
            R"({"captureWindow":{"_0":{)" + c.payload + R"(,"visualizerMode":{"none":{}},"scale":{"native":{}}}}})",
            platform::json::CoderOptions::bridge());
        const auto envelope = fakes::thrownEnvelope([&] { (void)server->handleCaptureRequest(request); },
                                                    TovikBridgeOperation::captureWindow);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), c.message);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
    EXPECT_TRUE(capture->calls.empty());
    const auto other = fakes::thrownEnvelope(
        [&] { (void)server->handleCaptureRequest(fakes::sampleRequest("listSnapshots")); }, TovikBridgeOperation::listSnapshots);
    EXPECT_EQ(other.message(), "Unexpected request for operation listSnapshots");
}

TEST_F(ObservationRequests, RefusalsBeforeTheObservationClaimNothingAndObserveNothing) {
    struct Case {
        const char* name;
        std::function<void(DesktopObservationRequest&)> shape;
        TovikBridgeServer::HostCapabilities capabilities;
        std::string message;
    };
    const auto screen = [](DesktopObservationRequest& request) { request.target = Target::screen(std::nullopt); };
    const Case cases[] = {
        {"inline pixels without the tag",
         [&](DesktopObservationRequest& request) {
             screen(request);
             request.output.includeImageData = true;
             // Refused before the web-focus check could refuse it.
             request.target = Target::allScreens();
             request.detection.mode = DetectionMode::accessibility;
             request.detection.allowWebFocusFallback = true;
         },
         {}, "Bridge host does not support desktopObservationInlinePixels"},
        {"a relative output path",
         [&](DesktopObservationRequest& request) {
             screen(request);
             request.output.path = "shots/inspect.png";
         },
         {"screenCaptureKitProcessOwnership"}, "Desktop observation output path must be an absolute file path."},
        {"an output path holding a NUL",
         [&](DesktopObservationRequest& request) {
             screen(request);
             request.output.path = std::string("/tmp/a\0b.png", 12);
         },
         {"screenCaptureKitProcessOwnership"}, "Desktop observation output path must be an absolute file path."},
        {"a path with a leading blank",
         [&](DesktopObservationRequest& request) {
             screen(request);
             request.output.path = " /tmp/inspect.png";
         },
         {"screenCaptureKitProcessOwnership"}, "Desktop observation output path must be an absolute file path."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        claims = 0;
        const auto server = serverWith(c.capabilities, TovikBridgeHostIdentity(4242, 9001, "h", "1", "1", std::nullopt,
                                                                               std::nullopt));
        DesktopObservationRequest request = fakes::observationOfWindow42();
        c.shape(request);
        const auto envelope = fakes::thrownEnvelope([&] { observe(*server, request, true); },
                                                    TovikBridgeOperation::desktopObservation);
        EXPECT_EQ(envelope.message(), c.message);
        EXPECT_EQ(envelope.errorCode(), c.message.starts_with("Bridge host") ? TovikBridgeErrorCode::operationNotSupported
                                                                            : TovikBridgeErrorCode::invalidRequest);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(claims, 0);
        EXPECT_TRUE(plain->requests.empty());
    }
}

TEST_F(ObservationRequests, AbsoluteHomeRelativeAndBlankOutputPathsAreObserved) {
    const auto server = serverWith();
    for (const char* path : {"/tmp/inspect.png", "~/inspect.png", "~", "   ", ""}) {
        SCOPED_TRACE(path);
        DesktopObservationRequest request = fakes::observationOfWindow42();
        request.output.path = path;
        (void)observe(*server, request);
    }
    EXPECT_EQ(plain->requests.size(), 5U);
}

TEST_F(ObservationRequests, ScreenCaptureKitFirstOnlyForABackgroundAutomaticScreenObservationOfTheHostsOwnLease) {
    const TovikBridgeHostIdentity host(4242, 9001, "h", "1", "1", std::nullopt, std::nullopt);
    const TovikBridgeServer::HostCapabilities owning{"screenCaptureKitProcessOwnership"};
    struct Case {
        const char* name;
        std::function<void(DesktopObservationRequest&)> shape;
        TovikBridgeServer::HostCapabilities capabilities;
        std::optional<TovikBridgeHostIdentity> identity;
        TovikBridgeServer::OwnerReceipt receipt;
        bool claimFails;
        std::int64_t claims;
        bool preferred;
    };
    const auto screen = [](DesktopObservationRequest& request) { request.target = Target::screen(1); };
    const TovikBridgeServer::OwnerReceipt own{1, 4242, 9001, std::nullopt, std::nullopt};
    const Case cases[] = {
        {"own receipt", screen, owning, host, own, false, 1, true},
        {"screen without index", [](DesktopObservationRequest& r) { r.target = Target::screen(std::nullopt); }, owning,
         host, own, false, 1, true},
        {"another process's receipt", screen, owning, host, {1, 4243, 9001, std::nullopt, std::nullopt}, false, 1, false},
        {"another generation's receipt", screen, owning, host, {1, 4242, 9002, std::nullopt, std::nullopt}, false, 1, false},
        {"a host without start identity still claims", screen, owning,
         TovikBridgeHostIdentity(4242, std::nullopt, "h", "1", "1", std::nullopt, std::nullopt), own, false, 1, false},
        {"no host identity still claims", screen, owning, std::nullopt, own, false, 1, false},
        {"a failed claim is dropped", screen, owning, host, own, true, 1, false},
        {"without the ownership tag", screen, {}, host, own, false, 0, false},
        {"frontmost", [](DesktopObservationRequest& r) { r.target = Target::frontmost(); }, owning, host, own, false, 0,
         false},
        {"foreground focus",
         [&](DesktopObservationRequest& r) {
             screen(r);
             r.capture.focus = CaptureFocus::foreground;
         },
         owning, host, own, false, 0, false},
        {"automatic focus",
         [&](DesktopObservationRequest& r) {
             screen(r);
             r.capture.focus = CaptureFocus::auto_;
         },
         owning, host, own, false, 0, false},
        {"modern engine",
         [&](DesktopObservationRequest& r) {
             screen(r);
             r.capture.engine = CaptureEnginePreference::modern;
         },
         owning, host, own, false, 0, false},
        {"legacy engine",
         [&](DesktopObservationRequest& r) {
             screen(r);
             r.capture.engine = CaptureEnginePreference::legacy;
         },
         owning, host, own, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        claims = 0;
        receipt = c.receipt;
        claimFails = c.claimFails;
        const auto server = serverWith(c.capabilities, c.identity);
        DesktopObservationRequest request = fakes::observationOfWindow42();
        c.shape(request);
        EXPECT_EQ(server->prefersScreenCaptureKitFirst(request), c.preferred);
        EXPECT_EQ(claims, c.claims);
    }
}

TEST_F(ObservationRequests, APopoverThatMayOpenNeedsAnActionAwareService) {
    const auto server = serverWith();
    DesktopObservationRequest opening = fakes::observationOfWindow42();
    opening.target = Target::menubarPopover({"Wi-Fi"}, MenuBarPopoverOpenOptions{});
    try {
        (void)observe(*server, opening);
        ADD_FAILURE() << "observed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Menu-bar popover opening requires an action-result-aware observation service.");
        EXPECT_EQ(failure.hint(), "Update the runtime host before retrying this conditional background mutation.");
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::local);
    }
    EXPECT_TRUE(plain->requests.empty());

    // Without open options the plain service observes it; an action-aware one observes both.
    DesktopObservationRequest looking = opening;
    looking.target = Target::menubarPopover({"Wi-Fi"}, std::nullopt);
    (void)observe(*server, looking);
    EXPECT_EQ(plain->requests.size(), 1U);
    services->observation = aware;
    aware->outcome = Outcome::dispatchedUnverified(Outcome::Route::local,
                                                   Outcome::Delivery{Outcome::Delivery::Mechanism::capturePipeline,
                                                                     Outcome::Delivery::Mode::background},
                                                   Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                   Outcome::DispatchUnitCount::one());
    (void)observe(*server, opening);
    EXPECT_EQ(aware->requests.size(), 1U);
}

TEST_F(ObservationRequests, PixelsLeftHomeStillCarryTheDigestOfTheFullImage) {
    const auto server = serverWith({"desktopObservationInlinePixels"});
    for (const bool inline_ : {false, true}) {
        SCOPED_TRACE(inline_);
        DesktopObservationRequest request = fakes::observationOfWindow42();
        request.output.includeImageData = inline_;
        const auto handled = observe(*server, request);
        const DesktopObservationResult& answered = observedPayload(handled);
        EXPECT_EQ(answered.capture.imageData, inline_ ? platform::bytesOf("window pixels") : platform::Bytes{});
        ASSERT_TRUE(answered.captureContentDigest);
        EXPECT_EQ(answered.captureContentDigest->captureImageSHA256, sha256Hex("window pixels"));
        fakes::expectPlainRead(handled);
    }
}

TEST_F(ObservationRequests, InlinePixelsAndAttestedSemanticsBindTheResultFacetByFacet) {
    const auto server = serverWith({"desktopObservationInlinePixels"});
    // A provider that observed window 43 instead.
    plain->result = [] {
        auto result = fakes::observedWindow42();
        result.target = ResolvedObservationTarget(ResolvedObservationKind::windowID(43), result.target.app(),
                                                  WindowIdentity{43, "Other", fakes::kObservedBounds, 0},
                                                  fakes::kObservedBounds, result.target.detectionContext(),
                                                  std::nullopt, std::vector<SelectorResolutionProof>{});
        return result;
    };
    struct Case {
        bool inline_;
        bool attested;
        bool bound;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
        SCOPED_TRACE(std::to_string(c.inline_) + " " + std::to_string(c.attested));
        DesktopObservationRequest request = fakes::observationOfWindow42();
        request.output.includeImageData = c.inline_;
        if (!c.bound) {
            EXPECT_NO_THROW((void)observe(*server, request, c.attested));
            continue;
        }
        const auto envelope = fakes::thrownEnvelope([&] { (void)observe(*server, request, c.attested); },
                                                    TovikBridgeOperation::desktopObservation);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(envelope.message(),
                  "The desktop observation provider returned inconsistent response evidence: application window ID "
                  "selector.");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
}

TEST_F(ObservationRequests, TheFourWaysAnObservationFinishes) {
    const auto server = serverWith();
    const Outcome::Delivery background{Outcome::Delivery::Mechanism::capturePipeline, Outcome::Delivery::Mode::background};
    const Outcome dispatched = Outcome::dispatchedUnverified(
        Outcome::Route::local, background, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Outcome::DispatchUnitCount::one());
    const auto identity = fakes::observedWindow42Identity();
    const auto foreground = [](DesktopObservationRequest request) {
        request.capture.focus = CaptureFocus::foreground;
        return request;
    };
    const DesktopObservationRequest readOnly = fakes::observationOfWindow42();
    const DesktopObservationRequest mutating = foreground(readOnly);

    // Plain, read-only: the response alone.
    fakes::expectPlainRead(observe(*server, readOnly));

    // Plain, mutating: the host's own outcome, mode from the focus, disposition from the target.
    struct PlainCase {
        const char* name;
        DesktopObservationRequest request;
        Outcome::Delivery::Mode mode;
        Disposition disposition;
    };
    DesktopObservationRequest area = readOnly;
    area.target = Target::area(platform::Rect(0, 0, 100, 100));
    area.capture.focus = CaptureFocus::auto_;
    DesktopObservationRequest byID = readOnly;
    byID.target = Target::windowID(42);
    byID.capture.focus = CaptureFocus::foreground;
    for (const PlainCase& c : {PlainCase{"pid, foreground", mutating, Outcome::Delivery::Mode::foreground,
                                         Disposition::responseResolved()},
                               PlainCase{"area, automatic focus", area, Outcome::Delivery::Mode::foreground,
                                         Disposition::global()},
                               PlainCase{"window id", byID, Outcome::Delivery::Mode::foreground,
                                         Disposition::responseResolved()}}) {
        SCOPED_TRACE(c.name);
        const auto handled = observe(*server, c.request);
        ASSERT_TRUE(handled.mutation);
        EXPECT_EQ(handled.mutation->outcome,
                  Outcome::dispatchedUnverified(Outcome::Route::local,
                                                Outcome::Delivery{Outcome::Delivery::Mechanism::capturePipeline, c.mode},
                                                Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                Outcome::DispatchUnitCount::one()));
        EXPECT_EQ(handled.mutation->target, c.disposition);
        EXPECT_FALSE(handled.readTargetIdentity);
    }

    services->observation = aware;

    // Action-aware, mutating, without an outcome: indeterminate, it may have dispatched.
    aware->outcome = std::nullopt;
    try {
        (void)observe(*server, mutating);
        ADD_FAILURE() << "answered";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "The desktop observation provider returned without a canonical action outcome.");
        EXPECT_EQ(failure.hint(), "Observe the target before retrying and update the runtime host.");
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    }

    // Action-aware, mutating: the provider's outcome, its target, or the table's disposition.
    struct AwareCase {
        const char* name;
        Outcome outcome;
        std::optional<DesktopTargetIdentity> target;
        bool failed;
        Disposition disposition;
    };
    const Outcome refused = Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest);
    for (const AwareCase& c :
         {AwareCase{"dispatched", dispatched, identity, false, Disposition::handlerResolved(identity)},
          AwareCase{"suspected no-op", Outcome::suspectedNoop(Outcome::Route::local, background, std::nullopt),
                    std::nullopt, false, Disposition::responseResolved()},
          AwareCase{"refused", refused, identity, true, Disposition::handlerResolved(identity)}}) {
        SCOPED_TRACE(c.name);
        aware->outcome = c.outcome;
        aware->target = c.target;
        const auto handled = observe(*server, mutating);
        ASSERT_TRUE(handled.mutation);
        EXPECT_EQ(handled.mutation->outcome, c.outcome);
        EXPECT_EQ(handled.mutation->target, c.disposition);
        EXPECT_FALSE(handled.readTargetIdentity);
        if (!c.failed) {
            EXPECT_TRUE(handled.response.is<Response::DesktopObservation>());
            continue;
        }
        const auto envelope = answeredError(handled);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(envelope.message(), "The desktop observation provider reported a non-success action outcome.");
        EXPECT_EQ(envelope.actionFailureHint(), "Follow the canonical outcome before retrying.");
        ASSERT_TRUE(envelope.actionOutcome());
        EXPECT_EQ(envelope.actionOutcome()->outcome().route(), Outcome::Route::bridge);
        EXPECT_EQ(envelope.actionTargetReceipt(), (DesktopActionTargetReceipt{812, 777, 42}));
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }

    // Action-aware, read-only: no mutation; the provider's target as the read's.
    aware->target = identity;
    aware->outcome = std::nullopt;
    auto handled = observe(*server, readOnly);
    EXPECT_FALSE(handled.mutation);
    EXPECT_EQ(handled.readTargetIdentity, identity);
    aware->outcome = Outcome::confirmedNoChange(Outcome::Route::local);
    handled = observe(*server, readOnly);
    EXPECT_TRUE(handled.response.is<Response::DesktopObservation>());
    EXPECT_EQ(handled.readTargetIdentity, identity);
}

TEST_F(ObservationRequests, AReadOnlyObservationThatDispatchedIsAnsweredWithItsFailure) {
    const auto server = serverWith();
    services->observation = aware;
    const auto identity = fakes::observedWindow42Identity();
    aware->target = identity;
    const Outcome::Delivery background{Outcome::Delivery::Mechanism::capturePipeline, Outcome::Delivery::Mode::background};
    struct Case {
        const char* name;
        Outcome outcome;
        std::string message;
        Outcome::State answeredState;
    };
    const Case cases[] = {
        {"suspected no-op", Outcome::suspectedNoop(Outcome::Route::local, background, Outcome::DispatchUnitCount::one()),
         "Read-only desktop observation returned a non-success or dispatching outcome.", Outcome::State::suspectedNoop},
        {"confirmed change", Outcome::confirmedChange(Outcome::Route::local, background, Outcome::DispatchUnitCount::one()),
         "Read-only desktop observation contradicted its no-dispatch contract.", Outcome::State::indeterminate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aware->outcome = c.outcome;
        const auto handled = observe(*server, fakes::observationOfWindow42());
        EXPECT_FALSE(handled.mutation);
        EXPECT_EQ(handled.readTargetIdentity, identity);
        const auto envelope = answeredError(handled);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(envelope.message(), c.message);
        EXPECT_EQ(envelope.actionFailureHint(), "Observe the target before retrying and update the runtime host.");
        ASSERT_TRUE(envelope.actionOutcome());
        EXPECT_EQ(envelope.actionOutcome()->outcome().state(), c.answeredState);
        EXPECT_EQ(envelope.actionOutcome()->outcome().route(), Outcome::Route::bridge);
        EXPECT_EQ(envelope.actionTargetReceipt(), (DesktopActionTargetReceipt{812, 777, 42}));
        EXPECT_TRUE(envelope.operationMayHaveCompleted());
    }
}

TEST_F(ObservationRequests, DispatchSendsObservationsHereAndOtherCasesAreInvalid) {
    const auto server = serverWith();
    const auto handled = server->handleAuthorized(Request::desktopObservation(fakes::observationOfWindow42()),
                                                  std::nullopt, PermissionsStatus{});
    EXPECT_TRUE(handled.response.is<Response::DesktopObservation>());
    EXPECT_EQ(plain->requests, std::vector<DesktopObservationRequest>{fakes::observationOfWindow42()});
    const auto envelope = fakes::thrownEnvelope(
        [&] { (void)server->handleDesktopObservationRequest(fakes::sampleRequest("listSnapshots")); },
        TovikBridgeOperation::listSnapshots);
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(envelope.message(), "Unexpected request for operation listSnapshots");
}

} // namespace
} // namespace tovik::bridge

/*
 * Feeds bodies and ready-made requests to an in-process server built on fake services, then
 * decodes the replies to check codes, messages, outcome fields and log lines. The fixture shares
 * one window fake with its server, so a test can make listings unwritable or check that no listing
 * took place. The last test builds a second server around a daemon fake that holds two requests in
 * the same call, to show that neither sees the other's context.
 */
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAttestedRoadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"

namespace tovik::bridge {
namespace {

using Op = TovikBridgeOperation;
using Code = TovikBridgeErrorCode;
using RefusalReason = DesktopActionOutcome::RefusalReason;

// Matches a whole message, not a part of one. The messages are kept in a local so that both
// iterators come from the same sequence.
bool logged(const platform::testing::LogCapture& log, const std::string& line) {
    const auto messages = log.messages();
    return std::find(messages.begin(), messages.end(), line) != messages.end();
}

// Peers of this process are read through the real process seam.
struct IntakeTest : bridge::testing::AuthorityTest {
    // Must stay declared above server: members are initialized in order, and the server's
    // initializer reads this pointer.
    std::shared_ptr<fakes::ListingWindows> windows = std::make_shared<fakes::ListingWindows>();
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    std::shared_ptr<TovikBridgeServer> server = [this] {
        auto parameters =
            fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp);
        // Every operation is allowed and every permission reported as granted, so the refusals
        // these tests look at have to come from further along the road.
        parameters.allowedOperations = fakes::everyOperation();
        parameters.permissionStatusEvaluator = [](bool) {
            return automation::PermissionsStatus{true, true, true, true};
        };
        return fakes::makeServer(std::move(parameters));
    }();

    // Goes in through the decoder, for tests about the body itself. The other tests start at
    // handleDecoded or later with a request already built.
    platform::Bytes handle(std::string_view body) {
        return server->decodeAndHandle(platform::bytesOf(body), peer);
    }
};

TEST_F(IntakeTest, BodiesThatDoNotDecodeAreAnsweredInTheirOwnForms) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    // The mark is written as bytes before otherwise ordinary JSON. The last hex escape ends at the
    // brace; a hex digit in its place would be read as part of the escape.
    const auto bom = fakes::errorIn(handle("\xEF\xBB\xBF{\"listWindows\":{}}"));
    EXPECT_EQ(bom.errorCode(), Code::invalidRequest);
    EXPECT_EQ(bom.message(), "Bridge request JSON must use UTF-8 without a byte-order mark");
    EXPECT_TRUE(logged(log, "bridge request failed code=invalidRequest"));

    // Well-formed JSON with an unknown operation gets past the preflight and fails in the decoder,
    // so it takes the general answer. The details must still tell the client something.
    const auto unknown = fakes::errorIn(handle(R"({"notAnOperation":{}})"));
    EXPECT_EQ(unknown.errorCode(), Code::decodingFailed);
    EXPECT_EQ(unknown.message(), "Failed to decode request");
    ASSERT_TRUE(unknown.details().has_value());
    EXPECT_FALSE(unknown.details()->empty());
    EXPECT_TRUE(logged(log, "bridge request decoding failed"));
    // Neither body got as far as the window service.
    EXPECT_EQ(windows->lists, 0);
}

TEST_F(IntakeTest, PlainRequestsAreRoutedAndTheirErrorsAnsweredInLegacyForm) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    const auto listed = platform::json::decode<TovikBridgeResponse>(
        platform::stringOf(server->handleDecoded(fakes::sampleRequest("listWindows"), peer)),
        platform::json::CoderOptions::bridge());
    ASSERT_NE(listed.as<TovikBridgeResponse::Windows>(), nullptr);

    // A routed mutation refused before dispatch reaches the client without the outcome fields.
    const auto focus = fakes::errorIn(server->handleDecoded(fakes::sampleRequest("focusWindow"), peer));
    EXPECT_FALSE(focus.actionOutcome().has_value());
    EXPECT_FALSE(focus.operationMayHaveCompleted());
    // The expected line is built from the code in the reply, which ties log and reply together
    // without fixing which code the refusal has.
    EXPECT_TRUE(
        logged(log, "bridge request failed code=" + std::string(platform::rawValue(focus.errorCode()))));
}

TEST_F(IntakeTest, AnAnswerThatCannotBeWrittenSaysWhetherTheRequestMayHaveRun) {
    // A read whose answer cannot be written is a plain decoding failure.
    windows->unwritable = true;
    // The handler succeeds and only the encoding fails. As listWindows changes nothing, the error
    // goes through answerFailure to its last fallback, which is where the decoding text comes
    // from.
    const auto read = fakes::errorIn(server->handleDecoded(fakes::sampleRequest("listWindows"), peer));
    EXPECT_EQ(read.errorCode(), Code::decodingFailed);
    EXPECT_EQ(read.message(), "Failed to decode request");
    EXPECT_FALSE(read.operationMayHaveCompleted());

    // After a mutation's handler ran, the same failure cannot claim that nothing happened.
    const auto mutation = fakes::sampleRequest("moveWindow");
    // The rest depends on this: a request that could not change the desktop would take the read
    // branch of encodePlainAnswer.
    ASSERT_TRUE(mutation.mayMutateDesktop());
    // The unwritable listing is passed off as the answer to moveWindow. That makes encoding fail
    // for a mutating request without moving a window.
    const auto listing = server->route(fakes::sampleRequest("listWindows"), peer);
    const auto answered = fakes::errorIn(server->encodePlainAnswer(mutation, listing));
    EXPECT_EQ(answered.errorCode(), Code::internalError);
    EXPECT_TRUE(answered.operationMayHaveCompleted());
    EXPECT_FALSE(answered.actionOutcome().has_value()) << "legacy form";

    // Called directly, the envelope has not yet been put in legacy form, so the outcome that the
    // encoded reply above lacks can be examined here.
    const auto direct = TovikBridgeServer::postDispatchFailure(
        TovikBridgeErrorEnvelope(Code::invalidRequest, "Set value result does not match its request"),
        mutation);
    EXPECT_EQ(direct.errorCode(), Code::internalError);
    EXPECT_EQ(direct.message(), "Set value result does not match its request");
    EXPECT_TRUE(direct.operationMayHaveCompleted());
    ASSERT_TRUE(direct.actionOutcome().has_value());
    EXPECT_FALSE(direct.actionOutcome()->refusalReason().has_value()) << "not a refusal: it may have run";
}

TEST_F(IntakeTest, CapacityRefusalsDispatchNothing) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    // Goes through the encoder, so the legacy envelope is checked as a client would receive it.
    const auto plain =
        fakes::errorIn(server->encodeAdmissionRefusal(fakes::sampleRequest("listApplications"), peer));
    EXPECT_EQ(plain.errorCode(), Code::serverBusy);
    EXPECT_EQ(plain.message(), "Bridge request capacity is temporarily saturated");
    EXPECT_EQ(plain.details(), "The decoded request was refused before desktop dispatch.");
    // The capture takes in debug lines as well, so the refusal must be silent at that level too.
    EXPECT_TRUE(log.messages().empty()) << "no line of its own";

    // No context is bound here, so this is the legacy branch. The error has to arrive inside a
    // projected response, in the same shape as the request.
    const auto projected = TovikBridgeServer::admissionRefusalResponse(TovikBridgeRequest::projectedAction(
        TovikBridgeProjectedActionRequest{fakes::sampleRequest("focusWindow")}));
    const auto* wrapped = projected.as<TovikBridgeResponse::ProjectedAction>();
    ASSERT_NE(wrapped, nullptr);
    const auto* inner = wrapped->value->response.as<TovikBridgeResponse::Error>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->value.errorCode(), Code::serverBusy);

    // The flag is bound only while the lambda runs, which is enough because the envelope is built
    // inside it. The response is read without being encoded, so the outcome and the hint are still
    // present.
    const auto attested =
        TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [] {
            return TovikBridgeServer::admissionRefusalResponse(fakes::sampleRequest("focusWindow"));
        });
    // Refers into attested, which therefore has to stay alive for the checks below.
    const auto& envelope = attested.as<TovikBridgeResponse::Error>()->value;
    ASSERT_TRUE(envelope.actionOutcome().has_value());
    EXPECT_EQ(envelope.actionOutcome()->refusalReason(), RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(envelope.actionFailureHint(), "Reconnect the Bridge session before retrying.");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_EQ(windows->lists, 0);
}

TEST_F(IntakeTest, TheAttestedRoadWithoutReceiptsIsRefusedInLegacyForm) {
    // The attested road on a listener without receipts refuses before any claim.
    const auto attested = TovikBridgeRequest::attestedOperation(TovikBridgeAttestedOperationRequest{
        platform::UUID::random(), platform::UUID::random(), TovikBridgeOperationSessionSequence(0),
        platform::UUID::random(), platform::UUID::random(), TovikBridgeOperationProcessIdentity{1, 1, "a"},
        fakes::sampleRequest("listWindows")});
    // Both entry points must give the same answer. For the second this means that missing receipt
    // support outranks the capacity refusal: the code is operationNotSupported, not serverBusy.
    for (const auto& bytes :
         {server->handleDecoded(attested, peer), server->encodeAdmissionRefusal(attested, peer)}) {
        const auto refusal = fakes::errorIn(bytes);
        EXPECT_EQ(refusal.errorCode(), Code::operationNotSupported);
        EXPECT_EQ(refusal.message(), "This Bridge listener does not support attested operation receipts");
    }
    EXPECT_EQ(windows->lists, 0);
}

TEST_F(IntakeTest, AProjectedActionIsRoutedAndAnsweredProjected) {
    // The window service refuses the focus before dispatch; the refusal comes back projected.
    const auto bytes =
        server->handleDecoded(TovikBridgeRequest::projectedAction(
                                  TovikBridgeProjectedActionRequest{fakes::sampleRequest("focusWindow")}),
                              peer);
    const auto response = platform::json::decode<TovikBridgeResponse>(platform::stringOf(bytes),
                                                                      platform::json::CoderOptions::bridge());
    // Two layers are unwrapped: the projected response outside, and the error it carries inside.
    const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>();
    ASSERT_NE(projected, nullptr);
    const auto* refusal = projected->value->response.as<TovikBridgeResponse::Error>();
    ASSERT_NE(refusal, nullptr);
    // The exact code is left open; what matters is that the action was not turned away as
    // unsupported.
    EXPECT_NE(refusal->value.errorCode(), Code::operationNotSupported);
    EXPECT_FALSE(refusal->value.operationMayHaveCompleted());
}

// What one status read saw of its request's context, before and after it waited.
struct IntakeContextSighting {
    bool attested = false;
    std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities;
    bool attestedAfterWait = false;
    std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilitiesAfterWait;
};

// Holds every status read until `expected` reads are inside it at once.
class IntakeHoldingDaemon final : public TovikDaemonControlProviding {
public:
    // The number must match the requests a test sends together. With 2 expected and only one sent,
    // that read would wait out the whole deadline and allInside would turn false.
    explicit IntakeHoldingDaemon(std::int64_t expected) : together_(expected) {}

    // Reads the request context once on entry and again after the wait, so a value replaced by the
    // other request in the meantime shows up as a difference within one sighting.
    TovikDaemonStatus currentDaemonStatus() override {
        IntakeContextSighting sighting;
        sighting.attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
        sighting.capabilities = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
        // Counting down before waiting lets the last arrival release the others; the other way
        // round, both would wait for a count that nobody makes. The wait is the left operand of
        // the &&, so it runs even when the flag is already false.
        together_.countDown();
        // Only bounds a broken build: both requests are expected inside before either goes on.
        allInside_ = together_.wait(platform::Deadline::afterSeconds(60)) && allInside_;
        // By now the other request has been inside this method with its own context. Context held
        // in one shared place could show that request's values here.
        sighting.attestedAfterWait = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
        sighting.capabilitiesAfterWait = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
        {
            // Both requests may leave the wait together, so adding to the vector needs the lock.
            // It covers only the push and is never held while waiting.
            const std::lock_guard lock(mutex_);
            sightings_.push_back(sighting);
        }
        TovikDaemonStatus status;
        status.running = true;
        return status;
    }
    bool requestDaemonStop() override { return false; }

    bool allInside() const { return allInside_; }
    // Returns a copy made under the lock, so the caller can go through it without holding the
    // mutex.
    std::vector<IntakeContextSighting> sightings() const {
        const std::lock_guard lock(mutex_);
        return sightings_;
    }

private:
    platform::Latch together_;
    std::atomic<bool> allInside_{true};
    // Mutable because the const sightings() has to lock it.
    mutable std::mutex mutex_;
    std::vector<IntakeContextSighting> sightings_;
};

// An attested and a plain request are suspended in the same service at the same time; each
// still sees only its own request's context, before and after the other ran on.
TEST_F(IntakeTest, InterleavedAttestedAndPlainRequestsKeepTheirOwnContext) {
    // Two is the one attested and the one plain request sent below.
    const auto daemon = std::make_shared<IntakeHoldingDaemon>(2);
    auto parameters = fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp);
    parameters.allowedOperations = fakes::everyOperation();
    parameters.daemonControl = daemon;
    // A server of its own, since the fixture's server was built without this daemon.
    const auto held = fakes::makeServer(std::move(parameters));

    const auto authority = make();
    // The capabilities belong to the session, so the attested request should see exactly these
    // values and the plain one, which names no session, none at all.
    TovikBridgeNegotiatedSessionCapabilities negotiated;
    negotiated.protocolVersion = TovikBridgeProtocolVersion{1, 43};
    negotiated.setValueVerification = true;
    const auto session = authority->createSession(platform::UUID::random(), peer, negotiated, std::nullopt);
    const TovikBridgeOperationSessionSequence sequence(0);
    // Names the listener instance and the session created above, together with the authority bound
    // in serve; the test without receipts sent random identifiers and was refused.
    const auto attested = TovikBridgeRequest::attestedOperation(
        fakes::attestedRequest(authority->attestation().listenerInstanceID, session, sequence,
                               fakes::sampleRequest("daemonStatus")));
    const auto plain = fakes::sampleRequest("daemonStatus");

    // Served as the host serves them: each on its own task, on the main domain, with the
    // listener's authority bound.
    const auto serve = [&](TovikBridgeRequest request) {
        // The request is moved into the task, while everything else is captured by reference.
        // Those locals stay valid because both tasks are waited for before the test ends.
        return platform::Task<platform::Bytes>::detached([&, request = std::move(request)] {
            return TovikBridgeRequestContext::operationReceiptAuthority().withValue(authority, [&] {
                return platform::MainActor::run([&] { return held->handleDecoded(request, peer); });
            });
        });
    };
    // Both tasks start before either result is asked for. Waiting for the first answer at once
    // would leave its request alone at the latch until the deadline.
    auto attestedTask = serve(attested);
    auto plainTask = serve(plain);
    const auto attestedAnswer = platform::json::decode<TovikBridgeResponse>(
        platform::stringOf(attestedTask.value()), platform::json::CoderOptions::bridge());
    const auto plainAnswer = platform::json::decode<TovikBridgeResponse>(
        platform::stringOf(plainTask.value()), platform::json::CoderOptions::bridge());

    // Without this check the context checks below could pass for two requests that simply ran one
    // after the other.
    EXPECT_TRUE(daemon->allInside()) << "both requests were inside the service together";
    // The attested reply wraps the ordinary one, so the daemon status is looked for inside it; the
    // plain reply carries it directly.
    const auto* signedAnswer = attestedAnswer.as<TovikBridgeResponse::AttestedOperation>();
    ASSERT_NE(signedAnswer, nullptr);
    EXPECT_NE(signedAnswer->value->response.as<TovikBridgeResponse::DaemonStatus>(), nullptr);
    EXPECT_NE(plainAnswer.as<TovikBridgeResponse::DaemonStatus>(), nullptr);

    const auto sightings = daemon->sightings();
    ASSERT_EQ(sightings.size(), 2u);
    // Either request may be recorded first, so the sightings are told apart by their flag and not
    // by position.
    const auto attestedSighting =
        std::find_if(sightings.begin(), sightings.end(), [](const auto& s) { return s.attested; });
    const auto plainSighting =
        std::find_if(sightings.begin(), sightings.end(), [](const auto& s) { return !s.attested; });
    // Both iterators are dereferenced below, so a missing sighting has to stop the test here.
    ASSERT_NE(attestedSighting, sightings.end());
    ASSERT_NE(plainSighting, sightings.end());
    EXPECT_TRUE(attestedSighting->attestedAfterWait);
    // The comparison is between optionals, so a context without capabilities fails it just as
    // wrong values would.
    EXPECT_EQ(attestedSighting->capabilities, std::optional(negotiated));
    EXPECT_EQ(attestedSighting->capabilitiesAfterWait, std::optional(negotiated));
    EXPECT_FALSE(plainSighting->attestedAfterWait);
    EXPECT_FALSE(plainSighting->capabilities.has_value());
    EXPECT_FALSE(plainSighting->capabilitiesAfterWait.has_value());
}

} // namespace
} // namespace tovik::bridge

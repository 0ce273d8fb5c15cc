// The client's agent execution calls against a scripted host that signs every reply.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionResponseValidationError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceDelivery.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

constexpr double kAgentCallTimeoutSeconds = 30;

// Fixture that joins a client, its negotiated session and the signed replies of a scripted host.
// SetUp only makes the client: a test has to call negotiateAt before its first exchange, and again
// after it replaces the client.
class TovikBridgeClientAgentExecutionOperations : public testing::SignedOperationsTest {
protected:
    void SetUp() override { client = makeClient(); }

    void negotiateAt(TovikBridgeProtocolVersion version, const std::vector<std::string>& capabilities) {
        // The grant is stored in the fixture, so negotiating again for a new client replaces the
        // one before.
        granted = negotiateAttested(session(), version, capabilities);
    }

    // A run of the request as this client's host would answer it: asked for by this very client.
    testing::AgentTraceBuilder run() const {
        testing::AgentTraceBuilder builder;
        // The peer is read from the current client, so a client must exist before run is called.
        // The first test compares the receipt's client with this same value.
        builder.peer = client->operationClientProcessIdentity();
        return builder;
    }

    static SignedReply traced(const TovikBridgeAgentExecutionTraceResponse& response) {
        return SignedReply{TovikBridgeResponse::agentExecutionTrace(response)};
    }

    // Runs `call` against a host that refuses the run before release, as the trace handler does: an
    // error carrying the refusal outcome, signed without a target since nothing was dispatched.
    void refusedBeforeRelease(const std::function<void()>& call) {
        // Both the thrown failure and the returned bundle are searched for this message later, so
        // its text and the expectations in the refusal test must change together.
        const auto failure = DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest,
            "Invalid Bridge Agent request: task must not begin with -",
            "Correct the coordination failure before starting another Agent execution.", std::nullopt,
            std::nullopt);
        const TovikBridgeResponse refusal = TovikBridgeResponse::error(
            TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, failure));
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string& wire, std::int64_t) {
            const auto request = testing::decodedRequest(wire);
            // Relies on the client wrapping what it sends in an attested operation, which is why
            // negotiateAt has to come before this helper; a bare request would give nothing to
            // dereference.
            const auto& attested = *request.as<TovikBridgeRequest::AttestedOperation>()->value;
            // Taken once and used twice, in the projected reply and in the signature call, so that
            // the two cannot contradict each other.
            const auto projection = failure.outcome().projection();
            TovikBridgeResponse inner = refusal;
            // A request sent as a projected action is answered in the same form, with the refusal
            // inside. Any other request gets the bare error.
            if (attested.request.is<TovikBridgeRequest::ProjectedAction>())
                inner = TovikBridgeResponse::projectedAction(
                    TovikBridgeProjectedActionResponse{refusal, projection});
            return signedReply(attested, inner, std::nullopt, std::nullopt, std::nullopt, projection);
        });
        // The call throws in one use of this helper and returns in the other, and the host must be
        // finished either way. The exception is passed on so that the test can catch and inspect
        // it.
        try {
            call();
        } catch (...) {
            host.finish();
            throw;
        }
        host.finish();
    }

    static void expectUnavailable(const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        // The text names 1.31 whichever condition failed: a 1.30 host and a 1.31 host without the
        // capability tag must both give this message.
        EXPECT_EQ(envelope.message(), "Bridge protocol 1.31 signed Agent execution is unavailable");
        EXPECT_EQ(envelope.details(),
                  "The host must advertise and enable agentExecutionTrace before launch.");
        // Nothing was sent, so the error must not hint that the run may have completed, and it has
        // no action outcome to report.
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.actionOutcome(), std::nullopt);
    }
};

TEST_F(TovikBridgeClientAgentExecutionOperations, ReturnsTheValidatedTraceWithItsSignedBundle) {
    // Protocol 1.31 and the capability tag are both needed; the last test takes away one at a
    // time.
    negotiateAt({1, 31}, {"agentExecutionTrace"});
    const auto builder = run();
    const auto response = builder.build();
    std::optional<TovikBridgeAgentExecutionTraceDelivery> delivery;
    // The exchange returns what the client put on the wire, which is unwrapped below to compare
    // the carried request with the one given.
    const auto sent = signedExchange(traced(response), [&] {
        delivery = client->agentExecutionTraceWithReceipt(builder.request, kAgentCallTimeoutSeconds);
    });
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->response, response);
    EXPECT_NO_THROW(delivery->receiptBundle.validateIntegrity());
    EXPECT_EQ(delivery->receiptBundle.receipt.payload.operation(), TovikBridgeOperation::agentExecutionTrace);
    // Ties the receipt to the client that asked, not merely to the kind of operation.
    EXPECT_EQ(delivery->receiptBundle.receipt.payload.client(), builder.peer);
    // The request travels unchanged, as an attested operation.
    const auto* carried = unwrapped(sent).as<TovikBridgeRequest::AgentExecutionTrace>();
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->value, builder.request);

    // The short form returns the response alone. It runs on the session negotiated above, so this
    // also shows that one session can serve a second exchange.
    std::optional<TovikBridgeAgentExecutionTraceResponse> only;
    signedExchange(traced(response),
                   [&] { only = client->agentExecutionTrace(builder.request, kAgentCallTimeoutSeconds); });
    EXPECT_EQ(only, response);
}

// The receipt's own check of the bound trace refuses it: the run was dispatched, so its effect is
// unknown, and the session it came on ends.
TEST_F(TovikBridgeClientAgentExecutionOperations, RefusesATraceOfAnotherTask) {
    const auto builder = run();
    auto response = builder.build();
    // Only the task digest is changed and the rest of the trace stays as built, so the refusal can
    // be put down to this field.
    response.taskSHA256 = TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf("another task"));
    for (const bool bundleOnly : {false, true}) {
        SCOPED_TRACE(bundleOnly ? "bundle call" : "trace call");
        // The refusal in the first pass ends its session, so each pass needs a new client and a
        // new negotiation.
        client = makeClient();
        negotiateAt({1, 31}, {"agentExecutionTrace"});
        std::optional<TovikBridgeOperationReceiptBundle> bundle;
        const auto failure = thrown<DesktopActionFailure>([&] {
            signedExchange(traced(response), [&] {
                if (bundleOnly)
                    bundle =
                        client->agentExecutionTraceReceiptBundle(builder.request, kAgentCallTimeoutSeconds);
                else
                    client->agentExecutionTraceWithReceipt(builder.request, kAgentCallTimeoutSeconds);
            });
        });
        // Matters for the bundle call: a host's own error is returned in a bundle, but a receipt
        // that fails its check must not be handed out at all.
        EXPECT_FALSE(bundle);
        EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::responseLost);
        // Looks for part of the cause text; value_or turns a missing cause into a failed
        // expectation with a readable message instead of an exception.
        EXPECT_NE(failure.causeDescription().value_or("").find(
                      "Bridge Agent terminal evidence is incomplete or contradictory"),
                  std::string::npos)
            << failure.causeDescription().value_or("");
    }
    // The same trace read by the call itself refuses with the validation error.
    EXPECT_THROW(response.validate(builder.request), TovikBridgeAgentExecutionResponseValidationError);
}

TEST_F(TovikBridgeClientAgentExecutionOperations, ARefusedRunThrowsWhileItsBundleIsReturned) {
    negotiateAt({1, 31}, {"agentExecutionTrace"});
    const auto request = run().request;
    const auto failure = thrown<DesktopActionFailure>([&] {
        refusedBeforeRelease(
            [&] { client->agentExecutionTraceWithReceipt(request, kAgentCallTimeoutSeconds); });
    });
    EXPECT_EQ(failure.message(), "Invalid Bridge Agent request: task must not begin with -")
        << failure.causeDescription().value_or("");
    // The state must be refused, in contrast to the lost response of the previous test: here the
    // host answered that it had dispatched nothing.
    EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);

    // The same client and session are used again, so a refusal by the host, unlike a bad receipt,
    // leaves the session usable.
    std::optional<TovikBridgeOperationReceiptBundle> bundle;
    refusedBeforeRelease(
        [&] { bundle = client->agentExecutionTraceReceiptBundle(request, kAgentCallTimeoutSeconds); });
    ASSERT_TRUE(bundle);
    EXPECT_NO_THROW(bundle->validateIntegrity());
    EXPECT_EQ(bundle->receipt.payload.operation(), TovikBridgeOperation::agentExecutionTrace);
    // Searching the canonical response bytes shows that the bundle holds the refusal itself and
    // not just a receipt for some answer.
    const std::string answered = platform::stringOf(bundle->canonicalResponse);
    EXPECT_NE(answered.find("task must not begin with -"), std::string::npos) << answered;

    // What the calls hand back is the bundle the reply carries; a reply that comes without one
    // (the send pipeline refuses it first) is refused by name.
    TovikBridgeTransportReply reply{TovikBridgeResponse::ok()};
    const auto missing =
        thrown<TovikBridgeOperationReceiptError>([&] { agentExecutionTerminalBundle(reply); });
    EXPECT_EQ(missing.localizedDescription(),
              "Bridge operation receipt does not match the required terminal bundle");
    // Only the bundle is added and the response stays a plain Ok, so the missing bundle alone
    // caused the failure above. The helper returns the bundle as it is, although it came from a
    // refused run.
    reply.operationReceiptBundle = bundle;
    EXPECT_EQ(agentExecutionTerminalBundle(reply), *bundle);
}

TEST_F(TovikBridgeClientAgentExecutionOperations, NothingIsSentToAHostWithoutTheOperation) {
    struct Row {
        std::string label;
        TovikBridgeProtocolVersion version;
        std::vector<std::string> capabilities;
    };
    // Each row breaks one condition and keeps the other: 1.30 with the tag, then 1.31 without it.
    // A check that looked at only one of them would let one of the rows through.
    const std::vector<Row> rows = {
        {"protocol 1.30", {1, 30}, {"agentExecutionTrace"}},
        {"no capability tag", {1, 31}, {}},
    };
    const auto request = run().request;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The negotiated version and capabilities belong to a client's session, so each row starts
        // with a new client.
        client = makeClient();
        negotiateAt(row.version, row.capabilities);
        // No host listens now: anything sent would fail on the connection instead.
        expectUnavailable(thrown<TovikBridgeErrorEnvelope>(
            [&] { client->agentExecutionTraceWithReceipt(request, kAgentCallTimeoutSeconds); }));
        // The trace call, its short form and the bundle call are each tried, so none of them can
        // skip the check. The bundle call must throw here as well, because without a reply there
        // is no bundle to return.
        expectUnavailable(thrown<TovikBridgeErrorEnvelope>(
            [&] { client->agentExecutionTrace(request, kAgentCallTimeoutSeconds); }));
        expectUnavailable(thrown<TovikBridgeErrorEnvelope>(
            [&] { client->agentExecutionTraceReceiptBundle(request, kAgentCallTimeoutSeconds); }));
    }
}

} // namespace
} // namespace tovik::bridge

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/LogCapture.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"

namespace tovik::bridge {
namespace {

using Op = TovikBridgeOperation;
using Code = TovikBridgeErrorCode;
using RefusalReason = DesktopActionOutcome::RefusalReason;

bool logged(const platform::testing::LogCapture& log, const std::string& line) {
    const auto messages = log.messages();
    return std::find(messages.begin(), messages.end(), line) != messages.end();
}

// Peers of this process are read through the real process seam.
struct IntakeTest : bridge::testing::AuthorityTest {
    std::shared_ptr<fakes::ListingWindows> windows = std::make_shared<fakes::ListingWindows>();
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    std::shared_ptr<TovikBridgeServer> server = [this] {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp);
        parameters.allowedOperations = fakes::everyOperation();
        parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        return fakes::makeServer(std::move(parameters));
    }();

    platform::Bytes handle(std::string_view body) {
        return server->decodeAndHandle(platform::bytesOf(body), peer);
    }
};

TEST_F(IntakeTest, BodiesThatDoNotDecodeAreAnsweredInTheirOwnForms) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    const auto bom = fakes::errorIn(handle("\xEF\xBB\xBF{\"listWindows\":{}}"));
    EXPECT_EQ(bom.errorCode(), Code::invalidRequest);
    EXPECT_EQ(bom.message(), "Bridge request JSON must use UTF-8 without a byte-order mark");
    EXPECT_TRUE(logged(log, "bridge request failed code=invalidRequest"));

    const auto unknown = fakes::errorIn(handle(R"({"notAnOperation":{}})"));
    EXPECT_EQ(unknown.errorCode(), Code::decodingFailed);
    EXPECT_EQ(unknown.message(), "Failed to decode request");
    ASSERT_TRUE(unknown.details().has_value());
    EXPECT_FALSE(unknown.details()->empty());
    EXPECT_TRUE(logged(log, "bridge request decoding failed"));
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
    EXPECT_TRUE(logged(log, "bridge request failed code=" + std::string(platform::rawValue(focus.errorCode()))));

}

TEST_F(IntakeTest, AnAnswerThatCannotBeWrittenSaysWhetherTheRequestMayHaveRun) {
    // A read whose answer cannot be written is a plain decoding failure.
    windows->unwritable = true;
    const auto read = fakes::errorIn(server->handleDecoded(fakes::sampleRequest("listWindows"), peer));
    EXPECT_EQ(read.errorCode(), Code::decodingFailed);
    EXPECT_EQ(read.message(), "Failed to decode request");
    EXPECT_FALSE(read.operationMayHaveCompleted());

    // After a mutation's handler ran, the same failure cannot claim that nothing happened.
    const auto mutation = fakes::sampleRequest("moveWindow");
    ASSERT_TRUE(mutation.mayMutateDesktop());
    const auto listing = server->route(fakes::sampleRequest("listWindows"), peer);
    const auto answered = fakes::errorIn(server->encodePlainAnswer(mutation, listing));
    EXPECT_EQ(answered.errorCode(), Code::internalError);
    EXPECT_TRUE(answered.operationMayHaveCompleted());
    EXPECT_FALSE(answered.actionOutcome().has_value()) << "legacy form";

    const auto direct = TovikBridgeServer::postDispatchFailure(
        TovikBridgeErrorEnvelope(Code::invalidRequest, "Set value result does not match its request"), mutation);
    EXPECT_EQ(direct.errorCode(), Code::internalError);
    EXPECT_EQ(direct.message(), "Set value result does not match its request");
    EXPECT_TRUE(direct.operationMayHaveCompleted());
    ASSERT_TRUE(direct.actionOutcome().has_value());
    EXPECT_FALSE(direct.actionOutcome()->refusalReason().has_value()) << "not a refusal: it may have run";
}

TEST_F(IntakeTest, CapacityRefusalsDispatchNothing) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    const auto plain = fakes::errorIn(server->encodeAdmissionRefusal(fakes::sampleRequest("listApplications"), peer));
    EXPECT_EQ(plain.errorCode(), Code::serverBusy);
    EXPECT_EQ(plain.message(), "Bridge request capacity is temporarily saturated");
    EXPECT_EQ(plain.details(), "The decoded request was refused before desktop dispatch.");
    EXPECT_TRUE(log.messages().empty()) << "no line of its own";

    const auto projected = TovikBridgeServer::admissionRefusalResponse(TovikBridgeRequest::projectedAction(
        TovikBridgeProjectedActionRequest{fakes::sampleRequest("focusWindow")}));
    const auto* wrapped = projected.as<TovikBridgeResponse::ProjectedAction>();
    ASSERT_NE(wrapped, nullptr);
    const auto* inner = wrapped->value->response.as<TovikBridgeResponse::Error>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->value.errorCode(), Code::serverBusy);

    const auto attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
        true, [] { return TovikBridgeServer::admissionRefusalResponse(fakes::sampleRequest("focusWindow")); });
    const auto& envelope = attested.as<TovikBridgeResponse::Error>()->value;
    ASSERT_TRUE(envelope.actionOutcome().has_value());
    EXPECT_EQ(envelope.actionOutcome()->refusalReason(), RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(envelope.actionFailureHint(), "Reconnect the Bridge session before retrying.");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_EQ(windows->lists, 0);
}

TEST_F(IntakeTest, WrappedRoadsWithoutTheirHostSupportAreRefusedInLegacyForm) {
    // The attested road on a listener without receipts refuses before any claim.
    const auto attested = TovikBridgeRequest::attestedOperation(TovikBridgeAttestedOperationRequest{
        platform::UUID::random(), platform::UUID::random(), TovikBridgeOperationSessionSequence(0),
        platform::UUID::random(), platform::UUID::random(), TovikBridgeOperationProcessIdentity{1, 1, "a"},
        fakes::sampleRequest("listWindows")});
    for (const auto& bytes : {server->handleDecoded(attested, peer), server->encodeAdmissionRefusal(attested, peer)}) {
        const auto refusal = fakes::errorIn(bytes);
        EXPECT_EQ(refusal.errorCode(), Code::operationNotSupported);
        EXPECT_EQ(refusal.message(), "This Bridge listener does not support attested operation receipts");
    }
    const auto projected = fakes::errorIn(server->handleDecoded(
        TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{fakes::sampleRequest("focusWindow")}),
        peer));
    EXPECT_EQ(projected.errorCode(), Code::operationNotSupported);
    EXPECT_EQ(projected.message(), "Operation focusWindow is not supported by this host");
    EXPECT_EQ(windows->lists, 0);
}

} // namespace
} // namespace tovik::bridge

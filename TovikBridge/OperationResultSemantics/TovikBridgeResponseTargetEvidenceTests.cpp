#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace Semantics = TovikBridgeOperationResultSemantics;
using Response = TovikBridgeResponse;
using Source = Semantics::ResponseTargetEvidenceSource;
using Evidence = automation::DesktopTargetIdentity::Evidence;
using Outcome = DesktopActionOutcome;

const json::CoderOptions bridge = json::CoderOptions::bridge();

Response decode(const std::string& text) { return json::decode<Response>(text, bridge); }
Response sample(const std::string& name) {
    return decode("{\"" + name + "\":{\"_0\":" + testing::responsePayloads().at(name) + "}}");
}
std::string text(const Response& response) { return json::encode(response, bridge); }
Response projected(const Response& inner, const std::string& outcome) {
    return decode(R"({"projectedAction":{"_0":{"response":)" + text(inner) + R"(,"outcome":)" + outcome + "}}}");
}
Response attested(const Response& inner) {
    return decode(R"({"attestedOperation":{"_0":{"response":)" + text(inner) +
                  R"(,"receipt":)" + testing::receiptJson() + "}}}");
}

Semantics::OperationDescriptor descriptor(Semantics::WindowResponseProofPolicy proof) {
    Semantics::OperationDescriptor result = Semantics::operationDescriptor(TovikBridgeOperation::moveWindow);
    result.windowResponseProof = proof;
    return result;
}
const Semantics::OperationDescriptor kNoProof = descriptor(Semantics::WindowResponseProofPolicy::none);
const Semantics::OperationDescriptor kPostMutation =
    descriptor(Semantics::WindowResponseProofPolicy::postMutationState);

automation::WindowMutationIdentity windowIdentity() {
    return json::decode<automation::WindowMutationIdentity>(testing::windowIdentityJson(), bridge);
}

DesktopActionFailure failureWithReceipt(std::optional<std::int64_t> windowID) {
    const Outcome dispatched = Outcome::dispatchedUnverified(
        Outcome::Route::bridge, {Outcome::Delivery::Mechanism::accessibilityAction, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
    return *DesktopActionFailure::make(dispatched, "m", std::nullopt, std::nullopt, std::nullopt,
                                       DesktopActionTargetReceipt{900, 77, windowID}, std::nullopt, std::nullopt);
}

Response errorWithReceipt(std::optional<std::int64_t> windowID) {
    return Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, failureWithReceipt(windowID)));
}

TEST(TovikBridgeResponseTargetEvidence, AnErrorWithATargetReceiptSpeaksWhateverTheSource) {
    const Evidence expected(900, automation::ApplicationProcessIdentity{900, 77}, 7, std::nullopt, std::nullopt,
                            std::nullopt);
    for (const Source source : platform::allCases<Source>()) {
        SCOPED_TRACE(std::string(platform::rawValue(source)));
        EXPECT_EQ(errorWithReceipt(7).operationTargetEvidence(kNoProof, source), std::vector{expected});
        EXPECT_TRUE(sample("error").operationTargetEvidence(kNoProof, source).empty());
    }
    const Evidence processOnly(900, automation::ApplicationProcessIdentity{900, 77}, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt);
    EXPECT_EQ(errorWithReceipt(std::nullopt).operationTargetEvidence(kNoProof, Source::none),
              std::vector{processOnly});
    // Wrappers answer for the response they carry.
    EXPECT_EQ(projected(errorWithReceipt(7), testing::projectionJson()).operationTargetEvidence(kNoProof, Source::none),
              std::vector{expected});
    EXPECT_EQ(attested(errorWithReceipt(7)).operationTargetEvidence(kNoProof, Source::none), std::vector{expected});
}

TEST(TovikBridgeResponseTargetEvidence, AWindowSpeaksOnlyWhenItsStateNeedNotBeProvenAfterwards) {
    automation::ServiceWindowInfo window =
        json::decode<automation::ServiceWindowInfo>(testing::responsePayloads().at("window"), bridge);
    window.mutationIdentity = windowIdentity();
    const Response response = Response::window(window);
    const Evidence expected(412, windowIdentity().processIdentity(), window.windowID, windowIdentity(), window.bounds,
                            std::nullopt);
    EXPECT_EQ(response.operationTargetEvidence(kNoProof, Source::window), std::vector{expected});
    EXPECT_TRUE(response.operationTargetEvidence(kPostMutation, Source::window).empty());
    EXPECT_TRUE(response.operationTargetEvidence(kNoProof, Source::application).empty());
    EXPECT_TRUE(Response::window(std::nullopt).operationTargetEvidence(kNoProof, Source::window).empty());
    EXPECT_EQ(attested(response).operationTargetEvidence(kNoProof, Source::window), std::vector{expected});
}

TEST(TovikBridgeResponseTargetEvidence, EachSuccessCaseSpeaksUnderItsOwnSourceOnly) {
    const Response application = sample("application");
    const Evidence applicationEvidence(412, automation::ApplicationProcessIdentity{412, 18446744073709551615ULL},
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(application.operationTargetEvidence(kNoProof, Source::application), std::vector{applicationEvidence});
    EXPECT_TRUE(application.operationTargetEvidence(kNoProof, Source::window).empty());

    const Response termination = sample("exactWindowHeldPointerTermination");
    const auto& receipt = termination.as<Response::ExactWindowHeldPointerTermination>()->value->receipt;
    const Evidence terminationEvidence(receipt.windowIdentity.ownerProcessIdentifier,
                                       receipt.windowIdentity.processIdentity(), receipt.windowIdentity.windowID,
                                       receipt.windowIdentity, receipt.windowBounds, std::nullopt);
    EXPECT_EQ(termination.operationTargetEvidence(kNoProof, Source::heldPointerTermination),
              std::vector{terminationEvidence});
    EXPECT_TRUE(Response::exactWindowHeldPointerTermination(std::nullopt)
                    .operationTargetEvidence(kNoProof, Source::heldPointerTermination)
                    .empty());

    const Response prepared = sample("preparedDialogAction");
    const auto& target = prepared.as<Response::PreparedDialogAction>()->value.target;
    EXPECT_EQ(prepared.operationTargetEvidence(kNoProof, Source::preparedDialog),
              std::vector{Evidence(automation::DesktopTargetIdentity(target))});
    EXPECT_TRUE(prepared.operationTargetEvidence(kNoProof, Source::dialog).empty());

    // Browser and agent payloads are kept unread here: they contribute nothing.
    for (const std::string name : {"browserStatus", "browserToolResponse", "agentExecutionTrace"})
        for (const Source source : {Source::browserConnection, Source::agentProcess}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(sample(name).operationTargetEvidence(kNoProof, source).empty());
        }
    EXPECT_TRUE(Response::ok().operationTargetEvidence(kNoProof, Source::window).empty());
}

TEST(TovikBridgeOperationReceiptSemantics, OutcomeAndEnvelopeAreReadAtTheirOwnLevel) {
    namespace Receipt = TovikBridgeOperationReceiptSemantics;
    const Response error = errorWithReceipt(7);
    const auto errorOutcome = error.as<Response::Error>()->value.actionOutcome();
    ASSERT_TRUE(errorOutcome);
    EXPECT_EQ(Receipt::outcome(error), errorOutcome);
    EXPECT_EQ(Receipt::errorEnvelope(error)->message(), "m");

    // A projection reports its own outcome, not the one of the error it carries, but the
    // envelope is the inner one.
    const Response wrapped = projected(error, testing::projectionJson());
    const auto projection = json::decode<Outcome::Projection>(testing::projectionJson(), bridge);
    EXPECT_EQ(Receipt::outcome(wrapped), projection);
    EXPECT_NE(Receipt::outcome(wrapped), errorOutcome);
    EXPECT_EQ(Receipt::errorEnvelope(wrapped)->actionTargetReceipt(), (DesktopActionTargetReceipt{900, 77, 7}));

    const Response withoutOutcome = decode(R"({"projectedAction":{"_0":{"response":{"ok":{}}}}})");
    EXPECT_EQ(Receipt::outcome(withoutOutcome), std::nullopt);
    EXPECT_EQ(Receipt::errorEnvelope(withoutOutcome), std::nullopt);
    // An attested response is not looked into.
    EXPECT_EQ(Receipt::outcome(attested(error)), std::nullopt);
    EXPECT_EQ(Receipt::errorEnvelope(attested(error)), std::nullopt);
    EXPECT_EQ(Receipt::outcome(Response::ok()), std::nullopt);
}

} // namespace
} // namespace tovik::bridge

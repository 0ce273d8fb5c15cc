/*
 * Runs the client's literalInsert against scripted replies and checks both the request it sends
 * and the way each kind of answer surfaces. SetUp negotiates a receiptless session first, and the
 * insert helper then pairs one reply with one call. One test covers the success path; the other
 * separates answers that prove nothing was dispatched from those after which the text may already
 * be in place.
 */
#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::expectJsonEquals;
using testing::encoded;

const std::string literalInsertSnapshotId = "ps1_0123456789abcdef0123456789abcdef";

class TovikBridgeClientLiteralInsertOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }

    // When the call throws, the exception passes through here, so sent stays unwritten and the
    // empty optional is never dereferenced; the failure test relies on that by wrapping this
    // helper in thrown.
    automation::LiteralInsertResult insert(const std::string& reply, std::string* sent = nullptr) {
        std::optional<automation::LiteralInsertResult> result;
        const auto request =
            exchange(reply, [&] { result = client->literalInsert(literalInsertSnapshotId, "Bye \"now\""); });
        if (sent != nullptr)
            *sent = request;
        return *result;
    }
};

TEST_F(TovikBridgeClientLiteralInsertOperations, SendsTheSnapshotAndTextAndReturnsTheHostsResultWhole) {
    // Filled in throughout, even with an error beside "completed", so that a value lost on the way
    // back shows up as a difference in the final comparison.
    const automation::LiteralInsertResult answered(
        "completed",
        DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local,
            {DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
             DesktopActionOutcome::Delivery::Mode::foreground},
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::make(1)),
        automation::LiteralInsertReceipt(4194305, 101, std::uint64_t{77}), true, "restored", "released",
        "observed", true, automation::LiteralInsertError("CLIPBOARD_RESTORE_FAILED", "kept", "look", "why"));
    std::string sent;
    const auto result = insert(encoded(TovikBridgeResponse::literalInsert(answered)), &sent);
    expectJsonEquals(sent, R"({"literalInsert":{"_0":{"snapshot":")" + literalInsertSnapshotId +
                               R"(","text":"Bye \"now\""}}})");
    // Both sides go through the same encoder and options, which compares the results as they would
    // appear on the wire.
    expectJsonEquals(platform::json::encode(result, platform::json::CoderOptions::bridge()),
                     platform::json::encode(answered, platform::json::CoderOptions::bridge()));
}

TEST_F(TovikBridgeClientLiteralInsertOperations,
       TheHostsRefusalArrivesAsItsFailureAndAnyOtherAnswerMayHaveInserted) {
    const auto refused = thrown<DesktopActionFailure>(
        [&] { insert(refusalReply("Operation literalInsert is not supported")); });
    // A refusal guarantees that no mutation went out, unlike the lost response further down, whose
    // state says one did.
    EXPECT_EQ(refused.message(), "Operation literalInsert is not supported");
    EXPECT_FALSE(refused.outcome().dispatchState().mutationDispatched());

    const auto hosts = thrown<TovikBridgeErrorEnvelope>(
        [&] { insert(testing::errorReply(TovikBridgeErrorCode::notFound, "no such snapshot")); });
    EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::notFound);
    EXPECT_EQ(hosts.message(), "no such snapshot");

    // The client core already takes a reply of another family for a lost response.
    const auto lost = thrown<DesktopActionFailure>([&] { insert(okReply()); });
    EXPECT_TRUE(lost.outcome().dispatchState().mutationDispatched());

    // These replies go straight to the static converter, since insert would end in the lost
    // response shown above. The converter's own error must still admit that the operation may have
    // completed.
    for (const auto& other : {TovikBridgeResponse::ok(), TovikBridgeResponse::bool_(true)}) {
        const auto unexpected =
            thrown<TovikBridgeErrorEnvelope>([&] { TovikBridgeClient::literalInsertResult(other); });
        EXPECT_EQ(unexpected.errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(unexpected.message(), "Unexpected literal insertion response");
        EXPECT_TRUE(unexpected.operationMayHaveCompleted());
        EXPECT_EQ(unexpected.details(), std::nullopt);
        EXPECT_EQ(unexpected.permission(), std::nullopt);
        EXPECT_EQ(unexpected.kind(), std::nullopt);
        EXPECT_EQ(unexpected.context(), std::nullopt);
    }
}

} // namespace
} // namespace tovik::bridge

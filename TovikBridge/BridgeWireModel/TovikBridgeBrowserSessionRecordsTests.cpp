/*
 * Checks the JSON form of the session records, the fixed strings and order of the session error
 * contexts, and the refusals a provider inherits when it implements only the required part of the
 * interface. The coding tests share one fixed claim id whose text can be compared exactly. The
 * provider test calls each optional operation on a minimal provider and inspects the error
 * envelope it throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionControlRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionErrorContext.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionBootstrapProviding.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;

TEST(TovikBridgeBrowserSessionRecords, CodeTheirFieldsWithAbsentOnesLeftOut) {
    // Given in lower case on purpose: the expected JSON below has it in upper case, so the test
    // also fixes the letter case written on the wire.
    const auto claim = *platform::UUID::make("c0ffee00-1234-4567-89ab-cdef01234567");
    const TovikBridgeBrowserSessionBootstrapRequest bare{std::nullopt, claim};
    // With no bundle the key is missing altogether, not null.
    expectJsonEquals(json::encode(bare, bridge), R"({"claimID":"C0FFEE00-1234-4567-89AB-CDEF01234567"})");
    // The round trip shows that the missing key reads back as an absent bundle.
    EXPECT_EQ(json::decode<TovikBridgeBrowserSessionBootstrapRequest>(json::encode(bare, bridge), bridge),
              bare);

    // The digest is filled in so that its optional key appears in the JSON under test.
    const TovikBridgeBrowserSessionBootstrapResponse response{platform::UUID::random(), claim,
                                                              std::string(64, 'a')};
    testing::expectKeyRules<TovikBridgeBrowserSessionBootstrapResponse>(
        json::encode(response, bridge), {"sessionID", "claimID"}, {"targetReceiptSHA256"});

    const TovikBridgeBrowserSessionControlRequest control{claim, TovikBridgeBrowserSessionControlAction::end};
    // The empty second list says that neither key may be left out; the struct's default action
    // does not make `action` optional in JSON.
    testing::expectKeyRules<TovikBridgeBrowserSessionControlRequest>(json::encode(control, bridge),
                                                                     {"sessionID", "action"}, {});
    // Wrong case is refused just like an unknown word, so "END" and "Disconnect" fail alongside
    // "stop".
    for (const char* action : {"END", "Disconnect", "stop"}) {
        SCOPED_TRACE(action);
        testing::expectDecodeFails<TovikBridgeBrowserSessionControlRequest>(
            std::string(R"({"sessionID":"C0FFEE00-1234-4567-89AB-CDEF01234567","action":")") + action +
            "\"}");
    }
    EXPECT_EQ(platform::fromRawValue<TovikBridgeBrowserSessionControlAction>(std::string_view("disconnect")),
              TovikBridgeBrowserSessionControlAction::disconnect);
    // A direct lookup reports a mismatch as an empty optional, while the decoder turns the same
    // mismatch into a failure.
    EXPECT_EQ(platform::fromRawValue<TovikBridgeBrowserSessionControlAction>(std::string_view("End")),
              std::nullopt);
}

TEST(TovikBridgeBrowserSessionRecords, NameTheFourSessionContextsInTheOrderOfTheirTerminalFailures) {
    namespace Context = TovikBridgeBrowserSessionErrorContext;
    // Compared as literal text because these strings travel in error envelopes, where a changed
    // spelling would no longer match what the other side looks for.
    EXPECT_EQ(Context::invalid, "browser_session:invalid");
    EXPECT_EQ(Context::ended, "browser_session:ended");
    EXPECT_EQ(Context::wrongOwner, "browser_session:wrong_owner");
    EXPECT_EQ(Context::hostGenerationChanged, "browser_session:host_generation_changed");
    const auto failures = platform::allCases<TovikBridgeBrowserSessionTerminalFailure>();
    // Must hold before the indexing below, which reads up to position 3.
    ASSERT_EQ(failures.size(), 4u);
    // The first and last positions are checked, so moving either end of the list breaks the test.
    EXPECT_EQ(failures[0], TovikBridgeBrowserSessionTerminalFailure::invalidSession);
    EXPECT_EQ(failures[3], TovikBridgeBrowserSessionTerminalFailure::hostGenerationChanged);
}

// A provider that offers only what it must: every other requirement keeps its refusing default.
class MinimalBrowserSessionProvider final : public TovikBridgeBrowserSessionBootstrapProviding {
public:
    bool supportsBrowserSessionBootstrap() const override { return true; }
    void bootstrapBrowserSession(const TovikBridgeBrowserSessionBootstrapContext&) override {}
    bool cleanUpBrowserSession(const platform::UUID&) override { return true; }
};

TEST(TovikBridgeBrowserSessionBootstrapProviding, ItsOptionalRequirementsRefuseWithTheirOwnTexts) {
    MinimalBrowserSessionProvider provider;
    const platform::UUID session = platform::UUID::random();
    // Default-built values are enough, since the calls are expected to refuse whatever they are
    // given.
    const TovikBridgeBrowserConnectionReceipt receipt;
    const TovikBridgeBrowserExecuteRequest request("click", {});
    // Each row pairs an exact message with a call that should throw it. The lambdas capture by
    // reference, so the provider and arguments above have to outlive the loop.
    const struct {
        const char* message;
        std::function<void()> call;
    } rows[] = {
        {"This Bridge provider cannot authorize an epoch-bound browser handoff",
         [&] { (void)provider.authorizeBrowserConnectionHandoff(receipt); }},
        {"This Bridge provider does not implement scoped browser status",
         [&] { (void)provider.browserSessionStatus(session, "stable"); }},
        {"This Bridge provider does not implement scoped browser connect",
         [&] { (void)provider.browserSessionConnect(session, std::nullopt, std::nullopt); }},
        {"This Bridge provider does not implement scoped browser execution",
         [&] { (void)provider.browserSessionExecute(session, request, receipt); }},
        {"This Bridge provider does not implement scoped browser disconnect",
         [&] { provider.disconnectBrowserSession(session); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        try {
            row.call();
            // Reached only when the call returns normally. It records a failure without ending the
            // test, so the remaining rows still run.
            ADD_FAILURE() << "did not refuse";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            // The code is the same for all rows, so the message alone tells which operation was
            // refused. Details and context stay empty.
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
            EXPECT_EQ(envelope.message(), row.message);
            EXPECT_EQ(envelope.details(), std::nullopt);
            EXPECT_EQ(envelope.context(), std::nullopt);
            // A refusal comes before any work, so the envelope must not suggest that the operation
            // may have taken effect.
            EXPECT_FALSE(envelope.operationMayHaveCompleted());
        }
    }
    // Discarding is the exception among the defaults: it accepts an id that was never authorized
    // and returns quietly, so cleanup code can call it on any provider.
    EXPECT_NO_THROW(provider.discardBrowserConnectionHandoffAuthorization(session));
}

} // namespace
} // namespace tovik::bridge

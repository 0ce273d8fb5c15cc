#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/SimulatedClientProcessesTesting.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::expectJsonEquals;
using testing::encoded;

class TovikBridgeClientTypingOperations : public testing::ScriptedOperationsTest {
protected:
    static automation::WindowMutationIdentity window() {
        return automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt};
    }
    const platform::Rect bounds{{10, 20}, {300, 200}};
    const std::vector<TypeAction> actions{TypeAction::clear(), TypeAction::text("hi")};
    const automation::FocusedElementIdentity focused{
        812, 42, "AXTextField", std::nullopt, std::nullopt, platform::Rect{{20, 30}, {50, 10}}};
};

TEST_F(TovikBridgeClientTypingOperations, PixelFocusTypingNeedsAnAttestingHost) {
    negotiateReceiptless();
    const automation::ExactWindowPixelFocusTypeRequest request{
        platform::Point{50, 60}, actions, TypingCadence::fixed(0), "ps1_0123", window(), bounds};
    const auto refused =
        thrown<DesktopActionFailure>([&] { client->typeActionsByFocusingPixelWithOutcome(request); });
    EXPECT_EQ(refused.message(), "type actions requires an attested exact-target result.");
    EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    EXPECT_EQ(refused.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    EXPECT_TRUE(refused.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
}

// Each typing method on a host that attests nothing and projects no outcome: what it sends, and
// that its one success comes back as the host wrote it, the host's failures are thrown as they
// came, and a reply of another family is never read as an answer.
TEST_F(TovikBridgeClientTypingOperations, EveryUnpinnedMethodSendsItsRequestAndMeetsItsRepliesAlike) {
    testing::SimulatedClientProcesses processes;
    const std::int32_t live = processes.launched();
    const auto start = testing::SimulatedClientProcesses::startOf(live);
    ASSERT_TRUE(start);
    const std::int32_t gone = processes.quit();
    ASSERT_FALSE(testing::SimulatedClientProcesses::startOf(gone));
    negotiateReceiptless();

    // A plain key: no composite delivery is needed, so every overload may travel to this host.
    const std::vector<TypeAction> keys{TypeAction::key(SpecialKey::return_)};
    const std::string typed =
        R"("actions":[{"kind":"key","key":"return"}],"cadence":{"kind":"fixed","milliseconds":0})";
    const std::string windowFields =
        R"("expectedWindowIdentity":{"windowID":42,"ownerProcessIdentifier":812,)"
        R"("ownerProcessStartIdentity":9000},"expectedWindowBounds":[[10,20],[300,200]])";
    const automation::TypeResult counted{2, 3, std::nullopt};
    struct Row {
        std::string name;
        std::function<automation::UIAutomationActionResult<automation::TypeResult>()> call;
        TovikBridgeOperation operation;
        std::string request;
    };
    const std::vector<Row> rows = {
        {"untargeted",
         [&] { return client->typeActionsWithOutcome(keys, TypingCadence::fixed(0), std::string("s1")); },
         TovikBridgeOperation::typeActions, R"({"typeActions":{"_0":{)" + typed + R"(,"snapshotId":"s1"}}})"},
        {"process the client sees",
         [&] { return client->typeActionsWithOutcome(keys, TypingCadence::fixed(0), std::nullopt, live); },
         TovikBridgeOperation::targetedTypeActions,
         R"({"targetedTypeActions":{"_0":{)" + typed + R"(,"targetProcessIdentifier":)" +
             std::to_string(live) + R"(,"expectedProcessIdentity":{"processIdentifier":)" +
             std::to_string(live) + R"(,"processStartIdentity":)" + std::to_string(*start) + "}}}}"},
        {"process that quit",
         [&] { return client->typeActionsWithOutcome(keys, TypingCadence::fixed(0), std::nullopt, gone); },
         TovikBridgeOperation::targetedTypeActions,
         R"({"targetedTypeActions":{"_0":{)" + typed + R"(,"targetProcessIdentifier":)" +
             std::to_string(gone) + "}}}"},
        {"process generation",
         [&] {
             return client->typeActionsWithOutcome(keys, TypingCadence::fixed(0), std::nullopt,
                                                   automation::ApplicationProcessIdentity{812, 9000});
         },
         TovikBridgeOperation::targetedTypeActions,
         R"({"targetedTypeActions":{"_0":{)" + typed +
             R"(,"targetProcessIdentifier":812,"expectedProcessIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})"},
        {"window identity",
         [&] {
             return client->typeActionsWithOutcome(keys, TypingCadence::fixed(0), std::nullopt, window(),
                                                   bounds);
         },
         TovikBridgeOperation::exactWindowTargetedTypeActions,
         R"({"exactWindowTargetedTypeActions":{"_0":{)" + typed + "," + windowFields + "}}}"},
        {"keyboard target",
         [&] {
             return client->typeActionsWithOutcome(
                 keys, TypingCadence::fixed(0), std::nullopt,
                 automation::ExactWindowKeyboardTarget{window(), bounds, focused});
         },
         TovikBridgeOperation::exactWindowTargetedTypeActions,
         R"({"exactWindowTargetedTypeActions":{"_0":{)" + typed + "," + windowFields +
             R"(,"expectedFocusedElement":{"processIdentifier":812,"windowID":42,"role":"AXTextField",)"
             R"("frame":[[20,30],[50,10]]}}}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<automation::UIAutomationActionResult<automation::TypeResult>> result;
        const auto sent =
            exchange(encoded(TovikBridgeResponse::typeResult(counted)), [&] { result = row.call(); });
        expectJsonEquals(sent, row.request);
        EXPECT_EQ(testing::decodedRequest(sent).operation(), row.operation);
        ASSERT_TRUE(result);
        // Not bound to an exact target: the count comes back without outcome or target, and a
        // count without special keys keeps that field absent.
        EXPECT_EQ(result->payload, counted);
        EXPECT_EQ(result->payload.specialKeyPresses, std::nullopt);
        EXPECT_EQ(result->outcome, std::nullopt);
        EXPECT_EQ(result->targetIdentity, std::nullopt);

        const auto canonical = thrown<DesktopActionFailure>(
            [&] { exchange(refusalReply("host refused"), [&] { row.call(); }); });
        EXPECT_EQ(canonical.message(), "host refused");
        EXPECT_EQ(canonical.outcome().refusalReason(),
                  DesktopActionOutcome::RefusalReason::runtimeIncompatible);
        const auto plain = thrown<TovikBridgeErrorEnvelope>([&] {
            exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no field"), [&] { row.call(); });
        });
        EXPECT_EQ(plain.errorCode(), TovikBridgeErrorCode::notFound);
        EXPECT_EQ(plain.message(), "no field");
        // An `ok` is no count: the response of the typing counts as lost.
        const auto lost = thrown<DesktopActionFailure>([&] { exchange(okReply(), [&] { row.call(); }); });
        EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(lost.outcome().evidence(), DesktopActionOutcome::Evidence::responseLost);
    }

    // Plain text answers `ok`; a count is not its answer.
    std::optional<automation::UIAutomationActionResult<>> done;
    const auto sent = exchange(okReply(), [&] {
        done = client->typeWithOutcome("abc", std::string("e1"), true, 25, std::string("s1"));
    });
    expectJsonEquals(
        sent,
        R"({"type":{"_0":{"text":"abc","target":"e1","clearExisting":true,"typingDelay":25,"snapshotId":"s1"}}})");
    EXPECT_EQ(testing::decodedRequest(sent).operation(), TovikBridgeOperation::type);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome, std::nullopt);
    EXPECT_EQ(done->targetIdentity, std::nullopt);
    const auto lost = thrown<DesktopActionFailure>([&] {
        exchange(encoded(TovikBridgeResponse::typeResult(counted)),
                 [&] { client->typeWithOutcome("abc", std::nullopt, false, 0, std::nullopt); });
    });
    EXPECT_EQ(lost.outcome().evidence(), DesktopActionOutcome::Evidence::responseLost);
}

// Clearing and text are delivered as composite edits in the background: only a host that returns
// truthful composite receipts is sent them; the foreground run needs no such host.
TEST_F(TovikBridgeClientTypingOperations, BackgroundEditsNeedACompositeReceiptHost) {
    negotiateReceiptless();
    const std::vector<std::function<void()>> background = {
        [&] { client->typeActionsWithOutcome(actions, TypingCadence::fixed(0), std::nullopt, 2147483000); },
        [&] {
            client->typeActionsWithOutcome(actions, TypingCadence::fixed(0), std::nullopt,
                                           automation::ApplicationProcessIdentity{812, 9000});
        },
        [&] {
            client->typeActionsWithOutcome(actions, TypingCadence::fixed(0), std::nullopt, window(), bounds);
        },
        [&] {
            client->typeActionsWithOutcome(actions, TypingCadence::fixed(0), std::nullopt,
                                           automation::ExactWindowKeyboardTarget{window(), bounds, focused});
        },
    };
    for (std::size_t i = 0; i < background.size(); ++i) {
        SCOPED_TRACE(i);
        const auto refused = thrown<DesktopActionFailure>(background[i]);
        EXPECT_EQ(refused.message(),
                  "This Bridge host cannot return truthful composite background typing receipts.");
        EXPECT_EQ(refused.hint(), "Update and relaunch Tovik before retrying background typing.");
        EXPECT_EQ(refused.outcome().route(), DesktopActionOutcome::Route::bridge);
        EXPECT_EQ(refused.outcome().refusalReason(),
                  DesktopActionOutcome::RefusalReason::runtimeIncompatible);
        EXPECT_TRUE(refused.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    }
    const auto sent =
        exchange(encoded(TovikBridgeResponse::typeResult(automation::TypeResult{2, 3, 1})),
                 [&] { client->typeActionsWithOutcome(actions, TypingCadence::fixed(0), std::nullopt); });
    EXPECT_EQ(testing::decodedRequest(sent).operation(), TovikBridgeOperation::typeActions);
}

class TovikBridgeClientSignedTypingOperations : public testing::SignedOperationsTest {
protected:
    void SetUp() override { negotiateSigning({"compositeTypeDelivery"}); }
    // A receipt names a window only with the bounds it was captured at.
    automation::WindowMutationIdentity window() const {
        return automation::WindowMutationIdentity{42, 812, 9000, bounds, std::nullopt};
    }
    const platform::Rect bounds{{10, 20}, {300, 200}};
};

// Pixel focus is bound to its exact window: the request travels unchanged and a signed success
// comes back with the window the host attested.
TEST_F(TovikBridgeClientSignedTypingOperations, PixelFocusTypingReturnsTheAttestedWindow) {
    const automation::ExactWindowPixelFocusTypeRequest request{platform::Point{50, 60},
                                                               {TypeAction::clear(), TypeAction::text("hi")},
                                                               TypingCadence::fixed(0),
                                                               "ps1_0123",
                                                               window(),
                                                               bounds};
    const automation::TypeResult counted{2, 4, 2};
    std::optional<automation::UIAutomationActionResult<automation::TypeResult>> result;
    // The click and four keys: select-all and delete, then the two characters.
    const auto composite = Outcome::dispatchedUnverified(
        Outcome::Route::bridge,
        Outcome::Delivery{Outcome::Delivery::Mechanism::composite, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::make(5));
    const auto sent = signedExchange(
        {TovikBridgeResponse::typeResult(counted), composite, testing::exactWindowTarget(window(), bounds)},
        [&] { result = client->typeActionsByFocusingPixelWithOutcome(request); });
    const auto* carried = unwrapped(sent).payload<TovikBridgeRequest::ExactWindowPixelFocusType>();
    ASSERT_NE(carried, nullptr);
    // Carried unchanged.
    const auto wire = [](const automation::ExactWindowPixelFocusTypeRequest& typed) {
        return platform::json::encode(typed, platform::json::CoderOptions::bridge());
    };
    EXPECT_EQ(wire(carried->request), wire(request));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload, counted);
    EXPECT_EQ(result->outcome, composite);
    EXPECT_EQ(result->targetIdentity, testing::exactWindowTarget(window(), bounds));
}

} // namespace
} // namespace tovik::bridge

// The plain interaction forms against the scripted host: each sends exactly what its twin
// sends and drops the verdict; the forms with their own request read their own replies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::expectJsonEquals;
using testing::encoded;

const automation::ClickTarget kPlainTarget = automation::ClickTarget::elementId("e1");
const platform::Rect kPlainBounds{{10, 20}, {300, 200}};

std::string plainRequestJson(const TovikBridgeRequest& request) {
    return platform::json::encode(request, platform::json::CoderOptions::bridge());
}

automation::WindowMutationIdentity plainWindow() {
    return automation::WindowMutationIdentity{42, 812, 9000, kPlainBounds, std::nullopt};
}

class TovikBridgeClientPlainInteractionOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }
};

TEST_F(TovikBridgeClientPlainInteractionOperations, EachPlainFormSendsWhatItsTwinSends) {
    const std::vector<TypeAction> actions{TypeAction::text("hi")};
    const auto cadence = TypingCadence::fixed(0);
    const automation::ApplicationProcessIdentity pinned{812, 9000};
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    const auto typed = encoded(TovikBridgeResponse::typeResult(automation::TypeResult{2, 2, std::nullopt}));
    struct Row {
        std::string name;
        std::function<void()> plain;
        std::function<void()> twin;
        std::string reply;
    };
    const std::vector<Row> rows = {
        {"click", [&] { client->click(kPlainTarget, ClickType::single, "s1"); },
         [&] { client->clickWithOutcome(kPlainTarget, ClickType::single, "s1"); }, okReply()},
        {"click by pid", [&] { client->click(kPlainTarget, ClickType::right, std::nullopt, self); },
         [&] { client->clickWithOutcome(kPlainTarget, ClickType::right, std::nullopt, self); }, okReply()},
        {"click pinned", [&] { client->click(kPlainTarget, ClickType::single, std::nullopt, pinned); },
         [&] { client->clickWithOutcome(kPlainTarget, ClickType::single, std::nullopt, pinned); }, okReply()},
        {"click window",
         [&] { client->click(kPlainTarget, ClickType::single, std::nullopt, plainWindow(), kPlainBounds); },
         [&] {
             client->clickWithOutcome(kPlainTarget, ClickType::single, std::nullopt, plainWindow(),
                                      kPlainBounds);
         },
         okReply()},
        {"type", [&] { client->type("hi", std::string("e1"), true, 5, "s1"); },
         [&] { client->typeWithOutcome("hi", std::string("e1"), true, 5, "s1"); }, okReply()},
        {"type actions", [&] { EXPECT_EQ(client->typeActions(actions, cadence, "s1").keyPresses, 2); },
         [&] { client->typeActionsWithOutcome(actions, cadence, "s1"); }, typed},
        {"hotkey", [&] { client->hotkey("cmd+c", 50); }, [&] { client->hotkeyWithOutcome("cmd+c", 50); },
         okReply()},
        {"hotkey pinned", [&] { client->hotkey("cmd+c", 50, pinned); },
         [&] { client->hotkeyWithOutcome("cmd+c", 50, pinned); }, okReply()},
        {"hotkey window", [&] { client->hotkey("cmd+c", 50, plainWindow(), kPlainBounds); },
         [&] { client->hotkeyWithOutcome("cmd+c", 50, plainWindow(), kPlainBounds); }, okReply()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto plain = exchange(row.reply, row.plain);
        expectJsonEquals(plain, exchange(row.reply, row.twin));
    }
}

TEST_F(TovikBridgeClientPlainInteractionOperations, APlainFormRethrowsWhatItsTwinThrows) {
    // An element mutation needs an attesting host: refused before anything is sent.
    const auto refusal = thrown<DesktopActionFailure>(
        [&] { client->setValue("e1", automation::UIElementValue::string("3"), std::nullopt); });
    EXPECT_EQ(refusal.message(),
              thrown<DesktopActionFailure>([&] {
                  client->setValueWithOutcome("e1", automation::UIElementValue::string("3"), std::nullopt);
              }).message());
    EXPECT_EQ(
        thrown<DesktopActionFailure>([&] { client->performAction("e1", "AXPress", std::nullopt); }).message(),
        thrown<DesktopActionFailure>([&] {
            client->performActionWithOutcome("e1", "AXPress", std::nullopt);
        }).message());

    // A canonical failure still reaches the caller of a form that returns only the payload.
    const auto failed = thrown<DesktopActionFailure>([&] {
        exchange(refusalReply("host refused"), [&] {
            client->typeActions({TypeAction::text("hi")}, TypingCadence::fixed(0), std::nullopt);
        });
    });
    EXPECT_EQ(failed.message(), "host refused");
}

TEST_F(TovikBridgeClientPlainInteractionOperations, GesturesSendTheirArgumentsAndReadTheirOwnReplies) {
    const auto profile = automation::MouseMovementProfile::linear();
    expectJsonEquals(
        exchange(okReply(),
                 [&] {
                     client->swipe({1, 2}, {3, 4}, 200, 10, profile);
                 }),
        R"({"swipe":{"_0":{"from":[1,2],"to":[3,4],"duration":200,"steps":10,"profile":{"kind":"linear"}}}})");
    const TovikBridgeDragRequest drag{{1, 2}, {3, 4}, 300, 12, std::string("shift"), std::nullopt, profile};
    std::optional<automation::UIAutomationActionResult<>> dragged;
    const auto sentDrag = exchange(okReply(), [&] { dragged = client->dragWithOutcome(drag); });
    expectJsonEquals(sentDrag, plainRequestJson(TovikBridgeRequest::drag(drag)));
    EXPECT_EQ(dragged->targetIdentity, std::nullopt);
    expectJsonEquals(exchange(okReply(), [&] { client->drag(drag); }), sentDrag);

    const auto sentMove = exchange(okReply(), [&] { client->moveMouse({5, 6}, 100, 4, profile); });
    expectJsonEquals(sentMove, plainRequestJson(TovikBridgeRequest::moveMouse(
                                   TovikBridgeMoveMouseRequest{{5, 6}, 100, 4, profile})));
    expectJsonEquals(exchange(okReply(),
                              [&] {
                                  client->moveMouseWithOutcome({5, 6}, 100, 4, profile);
                              }),
                     sentMove);

    struct Unexpected {
        std::string text;
        std::function<void()> call;
    };
    for (const auto& row :
         std::vector<Unexpected>{{"Unexpected drag response", [&] { client->dragWithOutcome(drag); }},
                                 {"Unexpected cursor move response", [&] {
                                      client->moveMouseWithOutcome({5, 6}, 100, 4, profile);
                                  }}}) {
        // The client core counts a reply of another family to a mutation as lost; a host's
        // plain envelope passes unchanged.
        const auto plain = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "gone"), row.call); });
        EXPECT_EQ(plain.message(), "gone") << row.text;
    }
}

// A gesture is a mutation whose only success is `ok`: a reply of any other case never reaches
// the method's own unexpected-response text, since the client core already counts it as a lost
// response to a dispatched request. A host's plain envelope reaches the caller unchanged.
TEST_F(TovikBridgeClientPlainInteractionOperations, AGestureAnsweredWithAnotherCaseMayHaveRun) {
    const auto profile = automation::MouseMovementProfile::linear();
    const TovikBridgeDragRequest drag{{1, 2}, {3, 4}, 300, 12, std::nullopt, std::nullopt, profile};
    struct Row {
        std::string operation;
        std::function<void()> call;
    };
    const std::vector<Row> rows = {
        {"swipe", [&] { client->swipe({1, 2}, {3, 4}, 200, 10, profile); }},
        {"drag", [&] { client->dragWithOutcome(drag); }},
        {"moveMouse", [&] { client->moveMouseWithOutcome({5, 6}, 100, 4, profile); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        const auto lost = thrown<DesktopActionFailure>(
            [&] { exchange(encoded(TovikBridgeResponse::bool_(true)), row.call); });
        EXPECT_EQ(lost.message(), "Bridge response was lost after " + row.operation +
                                      " was dispatched; outcome is indeterminate; do not retry");
        EXPECT_EQ(lost.causeDescription(), "Receiptless Bridge response family did not match the requested operation");
        EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(lost.outcome().evidence(), DesktopActionOutcome::Evidence::responseLost);
        EXPECT_EQ(lost.outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);

        const auto plain = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "gone"), row.call); });
        EXPECT_EQ(plain.errorCode(), TovikBridgeErrorCode::notFound);
        EXPECT_EQ(plain.message(), "gone");
    }
}

TEST_F(TovikBridgeClientPlainInteractionOperations, TheFocusedElementIsAskedForTheGenerationTheClientSees) {
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    const auto start = automation::SystemIdentityResolver::processStartIdentity(self);
    ASSERT_TRUE(start);
    const std::int32_t gone = 2147483000;
    ASSERT_FALSE(automation::SystemIdentityResolver::processStartIdentity(gone));

    std::optional<automation::UIFocusInfo> focused = automation::UIFocusInfo{};
    const auto none = encoded(TovikBridgeResponse::focusedElement(std::nullopt));
    expectJsonEquals(exchange(none, [&] { focused = client->getFocusedElement(gone); }),
                     R"({"getFocusedElement":{"_0":{"targetProcessIdentifier":2147483000}}})");
    EXPECT_EQ(focused, std::nullopt);

    automation::UIFocusInfo field;
    field.role = "AXTextField";
    field.processId = self;
    const auto sent = exchange(encoded(TovikBridgeResponse::focusedElement(field)),
                               [&] { focused = client->getFocusedElement(self); });
    expectJsonEquals(sent,
                     plainRequestJson(TovikBridgeRequest::getFocusedElement(TovikBridgeFocusedElementRequest{
                         self, automation::ApplicationProcessIdentity{self, *start}})));
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->role, "AXTextField");

    expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>(
                                 [&] { exchange(okReply(), [&] { client->getFocusedElement(self); }); }),
                             "Unexpected getFocusedElement response");
    const auto envelope = thrown<TovikBridgeErrorEnvelope>(
        [&] { exchange(refusalReply("no focus"), [&] { client->getFocusedElement(self); }); });
    EXPECT_EQ(envelope.message(), "no focus");
}

TEST_F(TovikBridgeClientPlainInteractionOperations, AWaitRunsUnderTheClientsOwnTimeOut) {
    recordDeadlines(25);
    negotiateReceiptless();
    const automation::WaitForElementResult missing(false, std::nullopt, 30, {});
    std::optional<automation::WaitForElementResult> waited;
    expectTimeout(
        [&] {
            const auto sent = exchange(encoded(TovikBridgeResponse::waitResult(missing)),
                                       [&] { waited = client->waitForElement(kPlainTarget, 30, "s1"); });
            expectJsonEquals(sent, plainRequestJson(TovikBridgeRequest::waitForElement(
                                       TovikBridgeWaitRequest{kPlainTarget, 30, "s1"})));
        },
        25);
    ASSERT_TRUE(waited);
    EXPECT_FALSE(waited->found);
    expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] {
                                 exchange(okReply(),
                                          [&] { client->waitForElement(kPlainTarget, 1, std::nullopt); });
                             }),
                             "Unexpected waitForElement response");
}

} // namespace
} // namespace tovik::bridge

#include <gtest/gtest.h>
#include <unistd.h>

#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using automation::ClickTarget;
using platform::testing::expectJsonEquals;
using testing::encoded;

class TovikBridgeClientStatusOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }
};

TEST_F(TovikBridgeClientStatusOperations, ExpectedRepliesAreReturnedAsTheHostWroteThem) {
    automation::PermissionsStatus status;
    const auto request = exchange(
        encoded(TovikBridgeResponse::permissionsStatus(automation::PermissionsStatus{true, false, false, true})),
        [&] { status = client->permissionsStatus(); });
    expectJsonEquals(request, R"({"permissionsStatus":{}})");
    EXPECT_TRUE(status.screenRecording);
    EXPECT_FALSE(status.accessibility);
    EXPECT_FALSE(status.appleScript);
    EXPECT_TRUE(status.postEvent);

    bool stopped = true;
    expectJsonEquals(exchange(boolReply(false), [&] { stopped = client->daemonStop(); }), R"({"daemonStop":{}})");
    EXPECT_FALSE(stopped);
    // The conditional stop names its process and counts as a stop.
    const auto conditional = exchange(boolReply(true), [&] { stopped = client->daemonStop(812); });
    expectJsonEquals(conditional, R"({"daemonStopIf":{"_0":{"expectedPID":812}}})");
    EXPECT_EQ(testing::decodedRequest(conditional).operation(), TovikBridgeOperation::daemonStop);
    EXPECT_TRUE(stopped);
    bool granted = false;
    expectJsonEquals(exchange(boolReply(true), [&] { granted = client->requestPostEventPermission(); }),
                     R"({"requestPostEventPermission":{}})");
    EXPECT_TRUE(granted);
}

TEST_F(TovikBridgeClientStatusOperations, OtherRepliesThrowTheHostsEnvelopeOrTheMethodsOwnText) {
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->permissionsStatus(); }, "Unexpected permissions response"},
        {[&] { client->daemonStatus(); }, "Unexpected daemon status response"},
        {[&] { client->daemonStop(); }, "Unexpected daemon stop response"},
        {[&] { client->daemonStop(7); }, "Unexpected daemon stop response"},
    };
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        const auto unexpected = thrown<TovikBridgeErrorEnvelope>([&] { exchange(encoded(TovikBridgeResponse::int_(3)), call); });
        expectUnexpectedResponse(unexpected, text);
        const auto hosts = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no events"), call); });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(hosts.message(), "no events");
    }
    // The permission request changes the system: the core itself refuses a reply of another
    // family as a lost response, so it never passes for an answer.
    const auto lost = thrown<DesktopActionFailure>(
        [&] { exchange(encoded(TovikBridgeResponse::int_(3)), [&] { client->requestPostEventPermission(); }); });
    EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
    // An `ok` is no status.
    expectUnexpectedResponse(
        thrown<TovikBridgeErrorEnvelope>([&] { exchange(okReply(), [&] { client->daemonStatus(); }); }),
        "Unexpected daemon status response");
}

class TovikBridgeClientClickOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }

    static automation::WindowMutationIdentity window() {
        return automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt};
    }
    const ClickTarget target = ClickTarget::elementId("e1");
};

TEST_F(TovikBridgeClientClickOperations, EachClickSendsItsOwnRequest) {
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    const auto start = automation::SystemIdentityResolver::processStartIdentity(self);
    ASSERT_TRUE(start);
    // A process id no process holds.
    const std::int32_t gone = 2147483000;
    ASSERT_FALSE(automation::SystemIdentityResolver::processStartIdentity(gone));

    struct Case {
        std::string name;
        std::function<void()> call;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"plain", [&] { client->clickWithOutcome(target, ClickType::single, std::string("s1")); },
         R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single","snapshotId":"s1"}}})"},
        {"process gone", [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt, gone); },
         R"({"targetedClick":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
         R"("targetProcessIdentifier":2147483000}}})"},
        {"live process", [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt, self); },
         R"({"targetedClick":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
         R"("targetProcessIdentifier":)" + std::to_string(self) + R"(,"expectedProcessIdentity":{"processIdentifier":)" +
             std::to_string(self) + R"(,"processStartIdentity":)" + std::to_string(*start) + "}}}}"},
        {"pinned", [&] {
             client->clickWithOutcome(target, ClickType::double_, std::nullopt,
                                      automation::ApplicationProcessIdentity{812, 9000});
         },
         R"({"targetedClick":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"double",)"
         R"("targetProcessIdentifier":812,"expectedProcessIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectJsonEquals(exchange(okReply(), c.call), c.request);
    }
}

TEST_F(TovikBridgeClientClickOperations, TheAccessibilityValuePolicyIsSentOnlyWhereTheHostCanHonourIt) {
    const platform::Rect bounds{{10, 20}, {300, 200}};
    const auto byWindow = [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt, window(), bounds); };

    auto sent = testing::decodedRequest(exchange(okReply(), byWindow));
    const auto* click = sent.payload<TovikBridgeRequest::TargetedClick>();
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->allowsAccessibilityValueDelivery, std::nullopt);
    // The window click is its own operation, pinned to the whole identity and bounds.
    EXPECT_EQ(sent.operation(), TovikBridgeOperation::exactWindowTargetedClick);
    EXPECT_EQ(click->targetWindowID, 42);
    EXPECT_EQ(click->targetProcessIdentifier, 812);
    EXPECT_EQ(click->expectedWindowIdentity, window());
    EXPECT_EQ(click->expectedWindowBounds, bounds);
    EXPECT_EQ(click->expectedProcessIdentity, std::nullopt);

    // An explicit policy on a host without the capability never leaves the client.
    const auto refused = thrown<DesktopActionFailure>([&] {
        client->clickWithOutcome(target, ClickType::single, std::nullopt, automation::ExactWindowClickEvidence{window(), bounds},
                                 false);
    });
    EXPECT_EQ(refused.message(), "This Bridge host cannot honor an explicit accessibility-value click policy.");

    TovikBridgeClientInputCapabilities capable;
    capable.targetedClickAccessibilityValueDeliveryEnabled = true;
    Testing::setInputCapabilities(*client, capable);
    sent = testing::decodedRequest(exchange(okReply(), byWindow));
    EXPECT_EQ(sent.payload<TovikBridgeRequest::TargetedClick>()->allowsAccessibilityValueDelivery, true);
    sent = testing::decodedRequest(exchange(okReply(), [&] {
        client->clickWithOutcome(target, ClickType::single, std::nullopt, automation::ApplicationProcessIdentity{812, 9000},
                                 false);
    }));
    EXPECT_EQ(sent.payload<TovikBridgeRequest::TargetedClick>()->allowsAccessibilityValueDelivery, false);
    EXPECT_EQ(sent.operation(), TovikBridgeOperation::targetedClick);
}

TEST_F(TovikBridgeClientClickOperations, RepliesBecomeResultsOrTheirFailures) {
    std::optional<automation::UIAutomationActionResult<>> result;
    exchange(okReply(), [&] { result = client->clickWithOutcome(target, ClickType::single, std::nullopt); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, std::nullopt);
    EXPECT_EQ(result->targetIdentity, std::nullopt);

    const auto canonical = thrown<DesktopActionFailure>(
        [&] { exchange(refusalReply("host refused"), [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt); }); });
    EXPECT_EQ(canonical.message(), "host refused");
    EXPECT_EQ(canonical.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);

    const auto plain = thrown<TovikBridgeErrorEnvelope>([&] {
        exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no element"),
                 [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt); });
    });
    EXPECT_EQ(plain.errorCode(), TovikBridgeErrorCode::notFound);
    EXPECT_EQ(plain.message(), "no element");

    // A reply of another family is never taken for a click: the response counts as lost.
    const auto lost = thrown<DesktopActionFailure>([&] {
        exchange(encoded(TovikBridgeResponse::clickResult(automation::ClickResult{"button", std::nullopt})),
                 [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt); });
    });
    EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

class TovikBridgeClientHotkeyOperations : public testing::ScriptedOperationsTest {
protected:
    static automation::WindowMutationIdentity window() {
        return automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt};
    }
    const platform::Rect bounds{{10, 20}, {300, 200}};
};

TEST_F(TovikBridgeClientHotkeyOperations, EachOverloadPinsTheChordAsTightlyAsItsArguments) {
    negotiateReceiptless();
    expectJsonEquals(exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+c", 0); }),
                     R"({"hotkey":{"_0":{"keys":"cmd+c","holdDuration":0}}})");
    expectJsonEquals(exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+c", 50, 2147483000); }),
                     R"({"targetedHotkey":{"_0":{"keys":"cmd+c","holdDuration":50,"targetProcessIdentifier":2147483000}}})");
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    const auto pinned = testing::decodedRequest(exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+c", 0, self); }));
    EXPECT_EQ(pinned.payload<TovikBridgeRequest::TargetedHotkey>()->expectedProcessIdentity,
              (automation::ApplicationProcessIdentity{self, *automation::SystemIdentityResolver::processStartIdentity(self)}));

    // The window overload sends no focused element, claim or preparation, and on a host that
    // attests nothing it still sends: it is not bound to an exact target.
    const auto exact = testing::decodedRequest(
        exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+v", 0, window(), bounds); }));
    const auto* payload = exact.payload<TovikBridgeRequest::ExactWindowTargetedHotkey>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->expectedWindowIdentity, window());
    EXPECT_EQ(payload->expectedWindowBounds, bounds);
    EXPECT_EQ(payload->expectedFocusedElement, std::nullopt);
    EXPECT_EQ(payload->clipboardClaim, std::nullopt);
    EXPECT_EQ(payload->backgroundPreparation, std::nullopt);
}

TEST_F(TovikBridgeClientHotkeyOperations, AClipboardGuardedPasteNeedsAnAttestingHost) {
    const automation::UIAutomationTarget::ExactWindow target(window(), bounds, std::nullopt);
    const auto claim = *automation::GeneralPasteboardWriteClaim::make(7);
    // Before any handshake the core decides: no session can carry it.
    const auto unsent = thrown<DesktopActionFailure>(
        [&] { client->hotkeyWithOutcome("cmd+v", 0, target, claim, std::nullopt); });
    EXPECT_NE(unsent.message(), "clipboard-guarded exact-window paste requires an attested exact-target result.");
    EXPECT_TRUE(unsent.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());

    // After a handshake with a host that attests nothing, the method refuses on its own.
    negotiateReceiptless();
    const auto refused = thrown<DesktopActionFailure>(
        [&] { client->hotkeyWithOutcome("cmd+v", 0, target, claim, std::nullopt); });
    EXPECT_EQ(refused.message(), "clipboard-guarded exact-window paste requires an attested exact-target result.");
    EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    EXPECT_EQ(refused.causeDescription(), std::nullopt);
    EXPECT_EQ(refused.standardErrorCode(), std::nullopt);
    EXPECT_EQ(refused.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    EXPECT_EQ(refused.outcome().route(), DesktopActionOutcome::Route::bridge);
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

class TovikBridgeClientScrollOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }

    static automation::ScrollRequest scroll(bool foreground, std::optional<platform::Point> point = std::nullopt,
                                            std::optional<std::string> element = std::nullopt) {
        const automation::UIAutomationTarget::ExactWindow window(
            automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt}, platform::Rect{{0, 0}, {100, 100}},
            std::nullopt);
        return automation::ScrollRequest(ScrollDirection::down, 3, std::move(element), point, false, 0, std::nullopt,
                                         foreground ? std::nullopt : std::optional(window), foreground);
    }
};

TEST_F(TovikBridgeClientScrollOperations, OnlyTheForegroundScrollTravelsToAHostThatAttestsNothing) {
    std::optional<automation::UIAutomationActionResult<>> result;
    const auto sent = exchange(okReply(), [&] { result = client->scrollWithOutcome(scroll(true)); });
    EXPECT_EQ(testing::decodedRequest(sent).operation(), TovikBridgeOperation::scroll);
    // Not bound to an exact target: a success without one is returned as it is.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->targetIdentity, std::nullopt);

    // No host listens for these: the gate refuses before any connection.
    const auto background = thrown<DesktopActionFailure>([&] { client->scrollWithOutcome(scroll(false)); });
    EXPECT_EQ(background.message(), "scroll requires an attested exact-target result.");
    EXPECT_EQ(background.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    const automation::ForegroundModifierClickRequest modifierClick{
        platform::Point{5, 5}, ClickType::single, {}, "s1",
        automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt}, platform::Rect{{0, 0}, {100, 100}}};
    const auto modifier = thrown<DesktopActionFailure>([&] { client->foregroundModifierClickWithOutcome(modifierClick); });
    EXPECT_EQ(modifier.message(), "foreground modifier-click requires an attested exact-target result.");
    EXPECT_EQ(modifier.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
}

TEST_F(TovikBridgeClientScrollOperations, AnInvalidPointSelectorFailsBeforeTheGate) {
    const auto invalid = thrown<DesktopActionFailure>(
        [&] { client->scrollWithOutcome(scroll(false, platform::Point{1, 2}, std::string("e1"))); });
    EXPECT_NE(invalid.message(), "scroll requires an attested exact-target result.");
    EXPECT_TRUE(invalid.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

class TovikBridgeClientElementOperations : public testing::ScriptedOperationsTest {};

TEST_F(TovikBridgeClientElementOperations, ElementMutationsRefuseAHostThatCannotAttestTheirTarget) {
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->setValueWithOutcome("e1", automation::UIElementValue::string("x"), std::string("s1")); }, "setValue"},
        {[&] { client->performActionWithOutcome("e1", "AXPress", std::string("s1")); }, "performAction"},
        {[&] {
             client->selectText("e1", automation::TextSelectionRequest{"word", std::nullopt, std::nullopt},
                                std::string("s1"));
         },
         "selectText"},
    };
    // Before any handshake the core refuses: no session can carry them. No host listens.
    for (const auto& [call, label] : methods) {
        SCOPED_TRACE(label);
        const auto unsent = thrown<DesktopActionFailure>(call);
        EXPECT_TRUE(unsent.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
        EXPECT_NE(unsent.message(), label + " requires an attested exact-target result.");
    }
    negotiateReceiptless();
    for (const auto& [call, label] : methods) {
        SCOPED_TRACE(label);
        const auto refused = thrown<DesktopActionFailure>(call);
        EXPECT_EQ(refused.message(), label + " requires an attested exact-target result.");
        EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    }
}

} // namespace
} // namespace tovik::bridge

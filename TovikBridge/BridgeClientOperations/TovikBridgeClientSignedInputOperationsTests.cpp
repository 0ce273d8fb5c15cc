// The exact-target input methods against a host that signs every reply: the element actions,
// the modifier click, the background scroll and the clipboard-guarded paste.

#include <gtest/gtest.h>

#include <mutex>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::expectJsonEquals;

const platform::Rect kSignedInputBounds{{0, 0}, {100, 100}};

automation::WindowMutationIdentity signedInputWindow() {
    return automation::WindowMutationIdentity{42, 812, 9000, kSignedInputBounds, std::nullopt};
}

automation::DesktopTargetIdentity signedInputWindowTarget() {
    return testing::exactWindowTarget(signedInputWindow(), kSignedInputBounds);
}

// The window's owner as a bare process generation: no window receipt.
automation::DesktopTargetIdentity signedInputProcessTarget() {
    return automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{812, 9000});
}

// The window above and its bounds as the requests carry them.
const std::string kSignedInputWindowJson =
    R"({"windowID":42,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":9000,"capturedBounds":[[0,0],[100,100]]})";
const std::string kSignedInputBoundsJson = "[[0,0],[100,100]]";

const automation::TextSelectionRequest kSignedInputSelection{"world", std::nullopt, std::nullopt,
                                                             automation::TextSelectionType::text};

class TovikBridgeClientSignedInputOperations : public testing::SignedOperationsTest {
protected:
    void SetUp() override { freshSession(); }

    // A new client on a new attested session granting what these methods need: a reply the
    // client refuses as lost ends the session it came on.
    void freshSession() {
        client = makeClient();
        negotiateSigning();
        TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
        flags.clipboardGuardedExactWindowHotkeysEnabled = true;
        flags.requestPinnedExactWindowScrollReceiptEnabled = true;
        flags.foregroundModifierClickSnapshotLeaseEnabled = true;
        flags.setValueResultTargetBindingEnabled = true;
        flags.textSelectionEnabled = true;
        flags.processGenerationBoundElementMutationsEnabled = true;
        TovikBridgeClientTesting::setInputCapabilities(*client, flags);
    }

    // How the host's receipt names the target: as its own attribution gives it, as the whole
    // desktop, or not at all.
    enum class ReceiptTarget : std::uint8_t { attributed, global, absent };

    // What the host answers: the typed reply, the outcome it projects (none: the first that the
    // request's contract admits for a success), the target its handler reports and how the
    // receipt names it; or the bare reply without any receipt.
    struct HostReply {
        TovikBridgeResponse response;
        std::optional<Outcome> outcome{};
        std::optional<automation::DesktopTargetIdentity> handled{};
        ReceiptTarget receipt = ReceiptTarget::attributed;
        bool signs = true;
    };

    // What the host saw and answered for the last call.
    struct Heard {
        std::optional<TovikBridgeRequest> request; // as the method built it
        std::optional<Outcome> outcome;            // the outcome the host signed
        std::optional<platform::UUID> requestID;
    };

    // Runs `call` against a host answering its one request with `reply`; what the host heard is
    // in `heard()` afterwards, whether or not the call threw.
    void answer(const HostReply& reply, const std::function<void()>& call) {
        {
            const std::scoped_lock held(heard_->lock);
            heard_->last = Heard{};
        }
        testing::ScriptedBridgeHost host(socketPath,
                                         [&](const std::string& wire, std::int64_t) { return hostAnswer(wire, reply); });
        try {
            call();
        } catch (...) {
            host.finish();
            throw;
        }
        host.finish();
    }

    Heard heard() const {
        const std::scoped_lock held(heard_->lock);
        return heard_->last;
    }

    // The failure of a reply the client could not accept for the request last heard.
    void expectLost(const DesktopActionFailure& failure, TovikBridgeOperation operation, const std::string& cause) const {
        const auto last = heard();
        ASSERT_TRUE(last.requestID);
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::responseLost);
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), std::nullopt);
        EXPECT_EQ(failure.message(), "Bridge response was lost after " + std::string(platform::rawValue(operation)) +
                                         " was dispatched; outcome is indeterminate; do not retry; request_id=" +
                                         platform::text::lowercased(last.requestID->uuidString()));
        EXPECT_EQ(failure.causeDescription(), "Bridge operation receipt validation failed: " + cause +
                                                  "; host build host-build-7; client build " +
                                                  TovikBridgeConstants::buildIdentifier());
    }

    static std::string encodedRequest(const TovikBridgeRequest& request) {
        return platform::json::encode(request, platform::json::CoderOptions::bridge());
    }

private:
    std::string hostAnswer(const std::string& wire, const HostReply& reply) {
        const auto request = testing::decodedRequest(wire);
        const auto* carried = request.as<TovikBridgeRequest::AttestedOperation>();
        if (carried == nullptr) {
            ADD_FAILURE() << "unattested request " << wire;
            return "";
        }
        const TovikBridgeAttestedOperationRequest& attested = *carried->value;
        Heard seen{unwrapped(attested.request), std::nullopt, attested.requestID};
        const auto record = [&] {
            const std::scoped_lock held(heard_->lock);
            heard_->last = seen;
        };
        if (!reply.signs) {
            record();
            return testing::encoded(reply.response);
        }

        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
            attested.request, TovikBridgeOperationResultSemantics::contextVocabulary());
        TovikBridgeResponse inner = reply.response;
        std::optional<Outcome::Projection> projection;
        if (attested.request.is<TovikBridgeRequest::ProjectedAction>()) {
            seen.outcome = reply.outcome ? reply.outcome : admittedSuccess(plan, reply.response);
            EXPECT_TRUE(seen.outcome) << "no success outcome admitted for " << wire;
            if (seen.outcome) projection = seen.outcome->projection();
            inner = TovikBridgeResponse::projectedAction(TovikBridgeProjectedActionResponse{reply.response, projection});
        }
        record();

        std::optional<TovikBridgeOperationTargetReceipt> target;
        std::optional<automation::FocusedElementIdentity> focused;
        switch (reply.receipt) {
        case ReceiptTarget::attributed: {
            const auto resolved = attributedTarget(plan, inner, reply.handled);
            if (!resolved) return "";
            target = resolved->target;
            focused = resolved->focusedElement;
            break;
        }
        case ReceiptTarget::global:
            target = TovikBridgeOperationTargetReceipt::global();
            break;
        case ReceiptTarget::absent:
            break;
        }
        return signedReply(attested, inner, target, focused, std::nullopt, projection);
    }

    struct HeardState {
        mutable std::mutex lock;
        Heard last;
    };
    std::shared_ptr<HeardState> heard_ = std::make_shared<HeardState>();

protected:
    struct Method {
        std::string label;
        std::function<std::optional<automation::DesktopTargetIdentity>()> call;
        TovikBridgeResponse success;
    };

    std::vector<Method> methods() {
        const automation::UIAutomationTarget::ExactWindow exact(signedInputWindow(), kSignedInputBounds, std::nullopt);
        return {
            {"clipboard-guarded exact-window paste",
             [this, exact] {
                 return client->hotkeyWithOutcome("cmd+v", 0, exact, *automation::GeneralPasteboardWriteClaim::make(7),
                                                  std::nullopt)
                     .targetIdentity;
             },
             TovikBridgeResponse::ok()},
            {"scroll",
             [this, exact] {
                 return client
                     ->scrollWithOutcome(automation::ScrollRequest(ScrollDirection::down, 3, std::nullopt, std::nullopt,
                                                                   false, 0, std::nullopt, exact, false))
                     .targetIdentity;
             },
             TovikBridgeResponse::ok()},
        };
    }
};

// These requests pin their exact window themselves: the host's signed receipt names it whether
// or not its handler reports one, so a verified success always carries the attested target.
TEST_F(TovikBridgeClientSignedInputOperations, ASignedSuccessCarriesTheWindowTheRequestPinned) {
    for (const auto& method : methods()) {
        SCOPED_TRACE(method.label);
        for (const bool handled : {true, false}) {
            SCOPED_TRACE(handled);
            std::optional<automation::DesktopTargetIdentity> target;
            signedExchange({method.success, std::nullopt, handled ? std::optional(signedInputWindowTarget()) : std::nullopt},
                           [&] { target = method.call(); });
            EXPECT_EQ(target, signedInputWindowTarget());
        }
    }
}

// One element of a snapshot, by its id: each method sends its arguments unchanged (an absent
// snapshot stays absent) and returns the host's result with the signed outcome and target.
TEST_F(TovikBridgeClientSignedInputOperations, ElementActionsSendTheirArgumentsAndReturnTheSignedResult) {
    struct Case {
        std::string label;
        std::function<automation::UIAutomationActionResult<automation::ElementActionResult>()> call;
        automation::ElementActionResult result;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"setValue",
         [&] { return client->setValueWithOutcome("e1", automation::UIElementValue::string("hello"), std::string("s1")); },
         automation::ElementActionResult{"e1", "AXSetValue", std::nullopt, std::string("old"), std::string("hello")},
         R"({"setValue":{"_0":{"target":"e1","value":"hello","snapshotId":"s1"}}})"},
        {"performAction", [&] { return client->performActionWithOutcome("e2", "AXPress", std::nullopt); },
         automation::ElementActionResult{"e2", "AXPress"},
         R"({"performAction":{"_0":{"target":"e2","actionName":"AXPress"}}})"},
        {"selectText", [&] { return client->selectText("e3", kSignedInputSelection, std::string("s3")); },
         automation::ElementActionResult{"e3", "AXSelectedTextRange", std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, kSignedInputSelection.resolve("hello world")},
         R"({"selectText":{"_0":{"target":"e3","request":{"text":"world","selectionType":"text"},"snapshotId":"s3"}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<automation::UIAutomationActionResult<automation::ElementActionResult>> result;
        answer({TovikBridgeResponse::elementActionResult(c.result), std::nullopt, signedInputWindowTarget()},
               [&] { result = c.call(); });
        const auto last = heard();
        ASSERT_TRUE(last.request);
        expectJsonEquals(encodedRequest(*last.request), c.request);
        ASSERT_TRUE(result);
        // No value check of the client's own: a set-value result without verification passes.
        EXPECT_EQ(result->payload, c.result);
        EXPECT_EQ(result->outcome, last.outcome);
        EXPECT_EQ(result->targetIdentity, signedInputWindowTarget());
        EXPECT_EQ(result->selectedLeafEvidence, std::nullopt);
    }
}

// A value or an action may land anywhere in the process the host names; a selection is only
// proven inside an exact window, so a process-wide receipt leaves it indeterminate, attributed
// to that process.
TEST_F(TovikBridgeClientSignedInputOperations, OnlyTheSelectionInsistsOnAnExactWindow) {
    std::optional<automation::UIAutomationActionResult<automation::ElementActionResult>> result;
    answer({TovikBridgeResponse::elementActionResult(
                automation::ElementActionResult{"e1", "AXSetValue", std::nullopt, std::nullopt, std::string("hello")}),
            std::nullopt, signedInputProcessTarget()},
           [&] { result = client->setValueWithOutcome("e1", automation::UIElementValue::string("hello"), std::nullopt); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->targetIdentity, signedInputProcessTarget());
    result.reset();
    answer({TovikBridgeResponse::elementActionResult(automation::ElementActionResult{"e1", "AXPress"}), std::nullopt,
            signedInputProcessTarget()},
           [&] { result = client->performActionWithOutcome("e1", "AXPress", std::nullopt); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->targetIdentity, signedInputProcessTarget());

    const automation::ElementActionResult selected{"e1", "AXSelectedTextRange", std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, kSignedInputSelection.resolve("hello world")};
    const auto failure = thrown<DesktopActionFailure>([&] {
        answer({TovikBridgeResponse::elementActionResult(selected), std::nullopt, signedInputProcessTarget()},
               [&] { client->selectText("e1", kSignedInputSelection, std::nullopt); });
    });
    const auto signedOutcome = heard().outcome;
    ASSERT_TRUE(signedOutcome);
    EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
    EXPECT_EQ(failure.outcome().delivery(), signedOutcome->delivery());
    EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::completionUnknown);
    EXPECT_EQ(failure.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(failure.message(), "The selection host returned no exact-window target receipt.");
    EXPECT_EQ(failure.hint(), "Observe the target before retrying.");
    EXPECT_EQ(failure.causeDescription(), std::nullopt);
    EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{812, 9000, std::nullopt}));
}

TEST_F(TovikBridgeClientSignedInputOperations, TheModifierClickReturnsTheRestorationsTheHostReports) {
    const automation::ForegroundModifierClickRequest request{
        platform::Point{5, 6}, ClickType::single, {automation::PointerModifier::command, automation::PointerModifier::shift},
        "s1", signedInputWindow(), kSignedInputBounds};
    const automation::ForegroundModifierClickResult restorations{automation::SharedDesktopRestorationStatus::preservedNewerState,
                                                                 automation::SharedDesktopRestorationStatus::preservedNewerState};
    std::optional<automation::UIAutomationActionResult<automation::ForegroundModifierClickResult>> result;
    answer({TovikBridgeResponse::foregroundModifierClickResult(restorations)},
           [&] { result = client->foregroundModifierClickWithOutcome(request); });
    const auto last = heard();
    ASSERT_TRUE(last.request);
    expectJsonEquals(encodedRequest(*last.request),
                     R"({"foregroundModifierClick":{"_0":{"request":{"point":[5,6],"clickType":"single",)"
                     R"("modifiers":["command","shift"],"snapshotID":"s1","windowIdentity":)" +
                         kSignedInputWindowJson + R"(,"windowBounds":)" + kSignedInputBoundsJson + "}}}}");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload, restorations);
    EXPECT_EQ(result->outcome, last.outcome);
    EXPECT_EQ(result->targetIdentity, signedInputWindowTarget());
}

TEST_F(TovikBridgeClientSignedInputOperations, TheBackgroundScrollAndTheGuardedPasteSendTheirWindowPins) {
    const automation::UIAutomationTarget::ExactWindow exact(signedInputWindow(), kSignedInputBounds, std::nullopt);
    answer({TovikBridgeResponse::ok()}, [&] {
        client->scrollWithOutcome(automation::ScrollRequest(ScrollDirection::up, 2, std::string("e1"), std::nullopt, false,
                                                            0, std::string("s1"), exact, false));
    });
    ASSERT_TRUE(heard().request);
    expectJsonEquals(encodedRequest(*heard().request),
                     R"({"targetedScroll":{"_0":{"request":{"direction":"up","amount":2,"target":"e1","smooth":false,)"
                     R"("delay":0,"snapshotId":"s1","expectedWindow":{"identity":)" +
                         kSignedInputWindowJson + R"(,"bounds":)" + kSignedInputBoundsJson + R"(},"foreground":false}}}})");

    // Without a preparation the paste sends no such key and needs no preparing host.
    const auto claim = *automation::GeneralPasteboardWriteClaim::make(7);
    answer({TovikBridgeResponse::ok()}, [&] { client->hotkeyWithOutcome("cmd+v", 40, exact, claim, std::nullopt); });
    ASSERT_TRUE(heard().request);
    const std::string pasteFields = R"({"keys":"cmd+v","holdDuration":40,"expectedWindowIdentity":)" +
                                    kSignedInputWindowJson + R"(,"expectedWindowBounds":)" + kSignedInputBoundsJson +
                                    R"(,"clipboardClaim":{"changeCount":7})";
    expectJsonEquals(encodedRequest(*heard().request), R"({"exactWindowTargetedHotkey":{"_0":)" + pasteFields + "}}}");

    // A prepared paste carries the target's focused element and needs a preparing host.
    const automation::UIAutomationTarget::ExactWindow focused(
        signedInputWindow(), kSignedInputBounds,
        automation::FocusedElementIdentity{812, 42, "AXTextField", std::nullopt, std::string("name"),
                                           platform::Rect{{10, 10}, {20, 10}}});
    const auto preparation = automation::BackgroundWindowKeyboardPreparationMode::blankWindowChrome;
    const auto unprepared = thrown<DesktopActionFailure>(
        [&] { client->hotkeyWithOutcome("cmd+v", 40, focused, claim, preparation); });
    EXPECT_EQ(unprepared.message(), "The selected Bridge session cannot prepare a background window for clipboard-guarded paste.");
    TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
    flags.preparedClipboardGuardedExactWindowHotkeysEnabled = true;
    TovikBridgeClientTesting::setInputCapabilities(*client, flags);
    answer({TovikBridgeResponse::ok()}, [&] { client->hotkeyWithOutcome("cmd+v", 40, focused, claim, preparation); });
    ASSERT_TRUE(heard().request);
    expectJsonEquals(encodedRequest(*heard().request),
                     R"({"exactWindowTargetedHotkey":{"_0":)" + pasteFields +
                         R"(,"expectedFocusedElement":{"processIdentifier":812,"windowID":42,"role":"AXTextField",)"
                         R"("identifier":"name","frame":[[10,10],[20,10]]},"backgroundPreparation":"blankWindowChrome"}}})");
}

// Every exact-target method, one row per reply: a success is returned with its signed target;
// the host's canonical failure reaches the caller as that failure; and a reply that proves less
// than a signed success naming its target (unsigned, of another family, or with a receipt that
// names no target) is refused as lost by the client core before the method reads it. So neither
// the method's own text for an unexpected reply nor its missing-target failure is ever reached
// through the core: they stay the last guard.
TEST_F(TovikBridgeClientSignedInputOperations, ExactTargetRepliesThatProveLessThanASignedTargetNeverPassAsSuccess) {
    using Op = TovikBridgeOperation;
    const automation::UIAutomationTarget::ExactWindow exact(signedInputWindow(), kSignedInputBounds, std::nullopt);
    const automation::ElementActionResult pressed{"e1", "AXPress"};
    struct Family {
        std::string label;
        Op operation;
        std::function<std::optional<automation::DesktopTargetIdentity>()> call;
        TovikBridgeResponse success;
        TovikBridgeResponse otherFamily;
        // What the core names when a receipt says the whole desktop: a handler must name the
        // element's target, a request pins its own window.
        std::string globalMismatch;
    };
    const std::string handlerMismatch = "canonical target attribution evidence";
    const std::string pinnedMismatch = "canonical target attribution";
    const std::vector<Family> families = {
        {"setValue", Op::setValue,
         [&] {
             return client->setValueWithOutcome("e1", automation::UIElementValue::string("hello"), std::nullopt).targetIdentity;
         },
         TovikBridgeResponse::elementActionResult(
             automation::ElementActionResult{"e1", "AXSetValue", std::nullopt, std::nullopt, std::string("hello")}),
         TovikBridgeResponse::ok(), handlerMismatch},
        {"performAction", Op::performAction,
         [&] { return client->performActionWithOutcome("e1", "AXPress", std::nullopt).targetIdentity; },
         TovikBridgeResponse::elementActionResult(pressed), TovikBridgeResponse::ok(), handlerMismatch},
        {"selectText", Op::selectText,
         [&] { return client->selectText("e1", kSignedInputSelection, std::nullopt).targetIdentity; },
         TovikBridgeResponse::elementActionResult(
             automation::ElementActionResult{"e1", "AXSelectedTextRange", std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, kSignedInputSelection.resolve("hello world")}),
         TovikBridgeResponse::ok(), handlerMismatch},
        {"foreground modifier-click", Op::foregroundModifierClick,
         [&] {
             return client
                 ->foregroundModifierClickWithOutcome(automation::ForegroundModifierClickRequest{
                     platform::Point{5, 5}, ClickType::single, {automation::PointerModifier::option}, "s1",
                     signedInputWindow(), kSignedInputBounds})
                 .targetIdentity;
         },
         TovikBridgeResponse::foregroundModifierClickResult(automation::ForegroundModifierClickResult{}),
         TovikBridgeResponse::ok(), pinnedMismatch},
        {"scroll", Op::targetedScroll,
         [&] {
             return client
                 ->scrollWithOutcome(automation::ScrollRequest(ScrollDirection::down, 3, std::nullopt, std::nullopt, false,
                                                               0, std::nullopt, exact, false))
                 .targetIdentity;
         },
         TovikBridgeResponse::ok(), TovikBridgeResponse::elementActionResult(pressed), pinnedMismatch},
        {"clipboard-guarded exact-window paste", Op::exactWindowTargetedHotkey,
         [&] {
             return client
                 ->hotkeyWithOutcome("cmd+v", 0, exact, *automation::GeneralPasteboardWriteClaim::make(7), std::nullopt)
                 .targetIdentity;
         },
         TovikBridgeResponse::ok(), TovikBridgeResponse::elementActionResult(pressed), pinnedMismatch},
    };
    const std::string refusal = "the element is gone";
    const auto hostsRefusal = DesktopActionFailure::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                                            refusal, "capture again", std::nullopt);
    for (const auto& family : families) {
        SCOPED_TRACE(family.label);
        const std::string raw(platform::rawValue(family.operation));

        freshSession();
        std::optional<automation::DesktopTargetIdentity> target;
        answer({family.success, std::nullopt, signedInputWindowTarget()}, [&] { target = family.call(); });
        EXPECT_EQ(target, signedInputWindowTarget());
        const auto admitted = heard().outcome;
        ASSERT_TRUE(admitted);

        // `error` with a canonical outcome: the host's own failure, with nothing dispatched.
        freshSession();
        const auto refused = thrown<DesktopActionFailure>([&] {
            answer({TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, hostsRefusal)),
                    hostsRefusal.outcome(), std::nullopt, ReceiptTarget::absent},
                   family.call);
        });
        EXPECT_EQ(refused.outcome(), hostsRefusal.outcome());
        EXPECT_EQ(refused.message(), refusal);
        EXPECT_EQ(refused.hint(), "capture again");
        EXPECT_EQ(refused.targetReceipt(), std::nullopt);

        // `error` without a canonical outcome cannot be signed for a mutation: the host that
        // answers so answers unsigned, and its own account, that nothing was dispatched, is told.
        freshSession();
        const auto unsignedRefusal = thrown<DesktopActionFailure>([&] {
            answer({TovikBridgeResponse::error(
                        TovikBridgeErrorEnvelope(TovikBridgeErrorCode::permissionDenied, "no events")),
                    std::nullopt, std::nullopt, ReceiptTarget::attributed, false},
                   family.call);
        });
        EXPECT_TRUE(unsignedRefusal.outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_EQ(unsignedRefusal.outcome().refusalReason(), Outcome::RefusalReason::permissionDenied);
        EXPECT_EQ(unsignedRefusal.message(), "Bridge host at " + socketPath + " refused " + raw +
                                                 " without a signed receipt, and " + raw +
                                                 " was not dispatched: no events");

        // The success itself, unsigned: no receipt, so no target.
        freshSession();
        expectLost(thrown<DesktopActionFailure>([&] {
                       answer({family.success, std::nullopt, std::nullopt, ReceiptTarget::attributed, false}, family.call);
                   }),
                   family.operation,
                   "Bridge operation receipt does not match the required receipt envelope (received response family: " +
                       std::string(platform::rawValue(family.success.caseKey())) + ")");

        // A signed reply of another family.
        freshSession();
        expectLost(thrown<DesktopActionFailure>([&] {
                       answer({family.otherFamily, admitted, std::nullopt, ReceiptTarget::global}, family.call);
                   }),
                   family.operation, "Bridge operation receipt does not match operation response family");

        // A signed success whose receipt names the whole desktop: the nearest a host comes to
        // a success without target, since no receipt of a success can leave the target out.
        freshSession();
        expectLost(thrown<DesktopActionFailure>([&] {
                       answer({family.success, admitted, std::nullopt, ReceiptTarget::global}, family.call);
                   }),
                   family.operation, "Bridge operation receipt does not match " + family.globalMismatch);
    }
}

} // namespace
} // namespace tovik::bridge

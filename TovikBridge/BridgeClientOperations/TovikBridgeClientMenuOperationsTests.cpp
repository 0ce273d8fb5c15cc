/*
 * Plays scripted host replies to the client's menu calls and checks both the request each call
 * sends and the value or failure it hands back. One fixture talks to a host without receipts, the
 * other to a host that signs its replies, and a session must be negotiated before the first
 * exchange. In the signed fixture, a click by application name first looks the application up,
 * then sends a click pinned to the process and start identity found. Tables of callables drive the
 * same checks over several forms, and the result-returning ones write to one shared optional that
 * the tests clear between runs.
 */
#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedReceiptOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

using automation::ServiceApplicationInfo;
using Outcome = DesktopActionOutcome;
using platform::testing::expectJsonEquals;
using testing::encoded;

// There is no SetUp here, so each test must call negotiateReceiptless() itself before it exchanges
// anything.
class TovikBridgeClientMenuOperations : public testing::ScriptedOperationsTest {
protected:
    static std::string applicationReply(std::int32_t pid, std::optional<std::uint64_t> start) {
        ServiceApplicationInfo info;
        info.processIdentifier = pid;
        info.processStartIdentity = start;
        info.name = "Notes";
        return encoded(TovikBridgeResponse::application(info));
    }
    // Fills in the application name alone. That is enough to tell one reply from another, which
    // lets a test show that a value came from the latest exchange.
    static std::string menusReply(const std::string& name) {
        automation::MenuStructure menus;
        menus.application.name = name;
        return encoded(TovikBridgeResponse::menuStructure(menus));
    }
};

TEST_F(TovikBridgeClientMenuOperations, ReadsSendTheirRequestAndNameThemselvesForAnUnexpectedReply) {
    negotiateReceiptless();
    automation::MenuStructure menus;
    // exchange() queues the reply, runs the callable against it and returns the request that was
    // sent, so one statement covers both directions: the JSON is checked here and the decoded
    // value just after.
    expectJsonEquals(exchange(menusReply("Notes"), [&] { menus = client->listMenus("Notes"); }),
                     R"({"listMenus":{"_0":{"appIdentifier":"Notes"}}})");
    EXPECT_EQ(menus.application.name, "Notes");
    // The reply says "Mail" this time because `menus` still holds "Notes" from the call before;
    // with the same name, a call that returned nothing new would pass.
    expectJsonEquals(exchange(menusReply("Mail"), [&] { menus = client->listFrontmostMenus(); }),
                     R"({"listFrontmostMenus":{}})");
    EXPECT_EQ(menus.application.name, "Mail");

    automation::MenuExtraInfo extra;
    extra.title = "Wi-Fi";
    std::vector<automation::MenuExtraInfo> extras;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::menuExtras({extra})), [&] { extras = client->listMenuExtras(); }),
                     R"({"listMenuExtras":{}})");
    // ASSERT rather than EXPECT, since the next line indexes the vector and must not run when it
    // is empty.
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0].title, "Wi-Fi");

    std::vector<automation::MenuBarItemInfo> items;
    // The flag travels as the unlabelled argument: `true` here must arrive as "_0":true, while the
    // calls that take several values send them under names.
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::menuBarItems({automation::MenuBarItemInfo("File", 1, true)})),
                              [&] { items = client->listMenuBarItems(true); }),
                     R"({"listMenuBarItems":{"_0":true}})");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "File");

    // A frame the host cannot find is no error; an owner given travels, none stays absent.
    std::optional<platform::Rect> frame = platform::Rect{};
    // `frame` starts out holding a rectangle, so the nullopt check below passes only if the call
    // really assigned its empty answer.
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::rect(std::nullopt)),
                              [&] { frame = client->menuExtraOpenMenuFrame("Wi-Fi", std::nullopt); }),
                     R"({"menuExtraOpenMenuFrame":{"_0":{"title":"Wi-Fi"}}})");
    EXPECT_EQ(frame, std::nullopt);
    const platform::Rect open{{10, 0}, {200, 300}};
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::rect(open)),
                              [&] { frame = client->menuExtraOpenMenuFrame("Wi-Fi", 812); }),
                     R"({"menuExtraOpenMenuFrame":{"_0":{"title":"Wi-Fi","ownerPID":812}}})");
    EXPECT_EQ(frame, open);

    // Each read is paired with the text it must give for a reply of the wrong kind. The two menu
    // listings share one text, so the trace alone does not tell them apart when one fails.
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->listMenus("Notes"); }, "Unexpected menu list response"},
        {[&] { client->listFrontmostMenus(); }, "Unexpected menu list response"},
        {[&] { client->listMenuExtras(); }, "Unexpected menu extras response"},
        {[&] { client->menuExtraOpenMenuFrame("Wi-Fi", std::nullopt); }, "Unexpected menu frame response"},
        {[&] { client->listMenuBarItems(false); }, "Unexpected menu bar response"},
    };
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        // An ok reply is well formed but carries no menus, extras, items or frame, so the
        // complaint has to come from the client method itself.
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] { exchange(okReply(), call); }), text);
        // An error envelope is also not the reply the method wants, yet it must pass through with
        // the host's code and words instead of turning into the "Unexpected ..." text.
        const auto hosts = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no accessibility"), call); });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(hosts.message(), "no accessibility");
    }
}

TEST_F(TovikBridgeClientMenuOperations, AHostThatAttestsNothingGetsTheOlderRequestAndNoResultForm) {
    negotiateReceiptless();
    // The name goes out just as the caller gave it, with no lookup before it and no
    // expectedIdentity or deliveryMode in the payload. One scripted reply is therefore enough; the
    // signed fixture needs two for the same call.
    expectJsonEquals(exchange(okReply(), [&] { client->clickMenuItem("Notes", "File>New Note"); }),
                     R"({"clickMenuItem":{"_0":{"appIdentifier":"Notes","itemPath":"File>New Note"}}})");
    expectJsonEquals(exchange(okReply(), [&] { client->clickMenuItemByName("Notes", "New Note"); }),
                     R"({"clickMenuItemByName":{"_0":{"appIdentifier":"Notes","itemName":"New Note"}}})");
    expectJsonEquals(exchange(okReply(), [&] { client->clickMenuExtra("Wi-Fi"); }),
                     R"({"clickMenuExtra":{"_0":{"name":"Wi-Fi"}}})");
    // The older request fails as the host says.
    const auto hosts = thrown<TovikBridgeErrorEnvelope>([&] {
        exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no such item"),
                 [&] { client->clickMenuItem("Notes", "File>Gone"); });
    });
    EXPECT_EQ(hosts.message(), "no such item");

    // No host listens: the result forms refuse before anything, the application lookup included.
    const automation::ApplicationProcessIdentity identity{812, 9000};
    // Both overloads of each menu item click are listed, by name and by prepared request. Even a
    // caller that already supplies the process identity is refused here, so the refusal does not
    // depend on what is known about the target.
    const std::vector<std::pair<std::function<void()>, std::string>> forms = {
        {[&] { client->clickMenuItemResult("Notes", "File>New Note"); }, "menu item click"},
        {[&] { client->clickMenuItemByNameResult("Notes", "New Note"); }, "named menu item click"},
        {[&] { client->clickMenuItemResult(automation::MenuItemActionRequest("PID:812", "File>New Note", identity,
                                                                             Outcome::Delivery::Mode::background)); },
         "menu item click"},
        {[&] {
             client->clickMenuItemByNameResult(automation::MenuItemByNameActionRequest(
                 "PID:812", "New Note", identity, Outcome::Delivery::Mode::background));
         },
         "named menu item click"},
        {[&] { client->clickMenuExtraResult("Wi-Fi"); }, "menu extra click"},
    };
    for (const auto& [call, label] : forms) {
        SCOPED_TRACE(label);
        // The call runs outside exchange(), with no reply queued, so the failure has to arise
        // before any request is answered.
        const auto refused = thrown<DesktopActionFailure>(call);
        // The label is part of the expected message: "menu extra click" gives "menu extra click
        // requires an attested exact-target result." Changing a label in the table changes what is
        // expected here.
        EXPECT_EQ(refused.message(), label + " requires an attested exact-target result.");
        EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
        EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(refused.outcome().route(), Outcome::Route::bridge);
        // The client refuses by its own decision, so there is no underlying cause or host error
        // code to pass along.
        EXPECT_EQ(refused.causeDescription(), std::nullopt);
        EXPECT_EQ(refused.standardErrorCode(), std::nullopt);
    }
}

// The attested road: a host that signs every reply, so the clicks see their replies as the
// client core delivers them verified.
class TovikBridgeClientSignedMenuOperations : public testing::ScriptedReceiptOperationsTest {
protected:
    // Runs before each test, giving it a live signed session. A test that makes the client reject
    // a receipt loses that session and has to negotiate again before its next exchange.
    void SetUp() override { negotiateSigning(); }

    // `start` is a parameter so that one test can leave it out. The process number 4242 is
    // repeated in the expected JSON, in extraOwner() and in extraLeaves(), so they must change
    // together.
    static ServiceApplicationInfo menuApplication(std::optional<std::uint64_t> start) {
        ServiceApplicationInfo info;
        info.processIdentifier = 4242;
        info.processStartIdentity = start;
        info.name = "Notes";
        return info;
    }
    // The lookup of "Notes" as an attesting host answers it.
    static ScriptedReceipt foundMenuApplication() {
        // The second argument of provenApplication is the name that was asked for. It has to match
        // the "Notes" that the calls in byIdentifier() pass.
        return ScriptedReceipt{TovikBridgeResponse::application(provenApplication(menuApplication(9000), "Notes"))};
    }

    // The clicks by application identifier, with and without their result.
    struct ByIdentifier {
        std::string label;
        std::function<void()> call;
        std::string click;
        // False for the void forms, which leave `result` empty; the test then stops after checking
        // the requests.
        bool returnsResult;
    };
    std::vector<ByIdentifier> byIdentifier() {
        // The result form and the void form share one expected request, so on a signed session
        // they must send the same click. "Notes" has become "PID:4242" by then, with the 4242 and
        // 9000 of the lookup as its expected identity.
        const std::string byPath = R"({"clickMenuItem":{"_0":{"appIdentifier":"PID:4242","itemPath":"File>New Note",)"
                                   R"("expectedIdentity":{"processIdentifier":4242,"processStartIdentity":9000},)"
                                   R"("deliveryMode":"background"}}})";
        const std::string byName = R"({"clickMenuItemByName":{"_0":{"appIdentifier":"PID:4242","itemName":"New Note",)"
                                   R"("expectedIdentity":{"processIdentifier":4242,"processStartIdentity":9000},)"
                                   R"("deliveryMode":"background"}}})";
        // These callables run after this function has returned. They touch only members of the
        // fixture, through `this`; a new entry that used a local such as byPath inside its lambda
        // would hold a dangling reference.
        return {
            {"menu item click", [&] { result = client->clickMenuItemResult("Notes", "File>New Note"); }, byPath, true},
            {"named menu item click", [&] { result = client->clickMenuItemByNameResult("Notes", "New Note"); }, byName,
             true},
            {"void menu item click", [&] { client->clickMenuItem("Notes", "File>New Note"); }, byPath, false},
            {"void named menu item click", [&] { client->clickMenuItemByName("Notes", "New Note"); }, byName, false},
        };
    }

    // The menu extra's owner, as the host's handler names it, and the menu-bar item it chose.
    static automation::DesktopTargetIdentity extraOwner() {
        return automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{4242, 9000});
    }
    static std::vector<DesktopSelectedLeafEvidence> extraLeaves() {
        using Leaf = DesktopSelectedLeafEvidence;
        // The evidence names process 4242 with start 9000, the same pair as extraOwner(), because
        // the tests put both into one receipt.
        return {Leaf(Leaf::Kind::menuBarItem, "wi-fi", Leaf::MatchKind::exact,
                     DesktopActionTargetReceipt{4242, 9000, std::nullopt}, 2, "Wi-Fi", std::nullopt, "AXMenuBarItem",
                     std::nullopt, platform::Rect(1200, 0, 30, 24), Leaf::digestCandidateSet({"Clock", "Wi-Fi"}), 2, 1,
                     false)};
    }

    // The forms that send the click themselves, with what the host's receipt names beside it.
    struct Sending {
        std::string label;
        TovikBridgeOperation operation;
        std::function<void()> call;
        Outcome::Delivery delivery;
        // Empty for the menu item clicks, whose requests already carry the identity. The extra's
        // request holds only a title, so its receipt has to name the owner.
        std::optional<automation::DesktopTargetIdentity> handled;
        std::optional<std::vector<DesktopSelectedLeafEvidence>> leaves;
    };
    std::vector<Sending> sending() {
        // Captured by value in the lambdas below, since this local is gone by the time they are
        // called.
        const automation::ApplicationProcessIdentity identity{4242, 9000};
        const Outcome::Delivery background{Outcome::Delivery::Mechanism::accessibilityAction,
                                           Outcome::Delivery::Mode::background};
        // The menu item entries use the overloads that take a prepared request, so no lookup comes
        // first and each form needs just one scripted reply.
        return {
            {"menu item click", TovikBridgeOperation::clickMenuItem,
             [this, identity] {
                 result = client->clickMenuItemResult(automation::MenuItemActionRequest(
                     "PID:4242", "File>New Note", identity, Outcome::Delivery::Mode::background));
             },
             background, std::nullopt, std::nullopt},
            {"named menu item click", TovikBridgeOperation::clickMenuItemByName,
             [this, identity] {
                 result = client->clickMenuItemByNameResult(automation::MenuItemByNameActionRequest(
                     "PID:4242", "New Note", identity, Outcome::Delivery::Mode::background));
             },
             background, std::nullopt, std::nullopt},
            {"menu extra click", TovikBridgeOperation::clickMenuExtra,
             [this] { result = client->clickMenuExtraResult("Wi-Fi"); },
             Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction, Outcome::Delivery::Mode::foreground},
             extraOwner(), extraLeaves()},
        };
    }

    // Written by the callables of both tables. Reset it before each run, or a value from the
    // previous form could satisfy the checks of the next.
    std::optional<automation::UIAutomationActionResult<>> result;
};

TEST_F(TovikBridgeClientSignedMenuOperations, AClickByIdentifierPinsTheFoundGenerationInTheBackground) {
    for (const auto& form : byIdentifier()) {
        SCOPED_TRACE(form.label);
        result.reset();
        // The receipts are served in order: the lookup takes the first, the click the second.
        // Swapping them would answer the lookup with a bare ok.
        const auto sent = scriptedExchange({foundMenuApplication(), {TovikBridgeResponse::ok()}}, form.call);
        ASSERT_EQ(sent.size(), 2u);
        expectJsonEquals(wireForm(sent[0]), R"({"findApplication":{"_0":{"identifier":"Notes"}}})");
        // The core projects the click; what the method built is inside.
        ASSERT_TRUE(sent[1].is<TovikBridgeRequest::ProjectedAction>());
        expectJsonEquals(wireForm(unwrapped(sent[1])), form.click);
        // A result names the pinned generation and carries the host's outcome.
        if (!form.returnsResult)
            continue;
        ASSERT_TRUE(result);
        // extraOwner() serves here only because the found application has the same process and
        // start, 4242 and 9000.
        EXPECT_EQ(result->targetIdentity, extraOwner());
        ASSERT_TRUE(result->outcome);
        EXPECT_EQ(result->outcome->route(), Outcome::Route::bridge);
    }
}

TEST_F(TovikBridgeClientSignedMenuOperations, AMenuExtraClickTakesTheAttestedRoadWithItsTitleAlone) {
    for (const bool withResult : {true, false}) {
        SCOPED_TRACE(withResult);
        result.reset();
        // The reply itself is a plain ok; the owner and the chosen item travel in the receipt
        // beside it, and that is where the result checked below gets them.
        ScriptedReceipt clicked{TovikBridgeResponse::ok(), std::nullopt, extraOwner()};
        clicked.selectedLeaves = extraLeaves();
        const auto sent = scriptedExchange(clicked, [&] {
            if (withResult)
                result = client->clickMenuExtraResult("Wi-Fi");
            else
                client->clickMenuExtra("Wi-Fi");
        });
        expectJsonEquals(wireForm(unwrapped(sent)), R"({"clickMenuExtra":{"_0":{"name":"Wi-Fi"}}})");
        // The void form must leave the optional empty, so this holds in both passes: true with the
        // result form, false without.
        EXPECT_EQ(result.has_value(), withResult);
        if (result) {
            EXPECT_EQ(result->targetIdentity, extraOwner());
            EXPECT_EQ(result->selectedLeafEvidence, extraLeaves());
        }
    }
}

// An attesting host proves the generation of every application it finds: a lookup without one
// is no verified reply, so the click that would need it is never built, let alone sent.
TEST_F(TovikBridgeClientSignedMenuOperations, AnApplicationFoundWithoutItsGenerationIsNeverClicked) {
    for (const auto& form : byIdentifier()) {
        SCOPED_TRACE(form.label);
        // A refused receipt ends the session; each form starts on a fresh one.
        renegotiateSigning();
        // Filled inside the callable and checked after the exchange, because the requests sent are
        // wanted as well as the exception.
        std::optional<TovikBridgeOperationReceiptError> refused;
        // The host serves the lookup alone: a click request would find no one to answer it.
        const auto sent = scriptedExchange(
            {TovikBridgeResponse::application(provenApplication(menuApplication(std::nullopt), "Notes")), std::nullopt,
             std::nullopt, ReceiptTarget::global},
            [&] { refused = thrown<TovikBridgeOperationReceiptError>(form.call); });
        expectJsonEquals(wireForm(sent), R"({"findApplication":{"_0":{"identifier":"Notes"}}})");
        ASSERT_TRUE(refused);
        // as<>() gives a null pointer when the error is of another kind, so the assertion after it
        // guards the read of `what`.
        const auto* mismatch = refused->as<TovikBridgeOperationReceiptError::ReceiptMismatch>();
        ASSERT_NE(mismatch, nullptr);
        EXPECT_EQ(mismatch->what, "application response selector proof missing application selector proof");
    }
}

TEST_F(TovikBridgeClientSignedMenuOperations, AnErrorReplyReachesTheCallerAsTheHostsFailure) {
    for (const auto& form : sending()) {
        SCOPED_TRACE(form.label);
        // Turned away before anything moved: the receipt names no target.
        const auto refusal = DesktopActionFailure::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                                           "Menu item is gone", "Open the menu again", std::nullopt);
        std::optional<DesktopActionFailure> thrownFailure;
        // No form renegotiates in this test: a failure under a valid receipt leaves the session
        // usable, and the next exchange runs on it.
        scriptedExchange(failureReceipt(refusal), [&] { thrownFailure = thrown<DesktopActionFailure>(form.call); });
        ASSERT_TRUE(thrownFailure);
        EXPECT_EQ(thrownFailure->message(), "Menu item is gone");
        EXPECT_EQ(thrownFailure->hint(), "Open the menu again");
        EXPECT_EQ(thrownFailure->outcome(), refusal.outcome());
        EXPECT_EQ(thrownFailure->targetReceipt(), std::nullopt);

        // Pressed, then lost track of: the failure keeps the host's count and words.
        const auto lost = DesktopActionFailure::indeterminate(
                              Outcome::Route::bridge, form.delivery, Outcome::IndeterminateEvidence::completionUnknown,
                              Outcome::DispatchUnitCount::one(), "Menu did not close", "Look at the menu", std::nullopt)
                              .selectingLeaves(form.leaves);
        // Clears the refusal caught above, so that it cannot pass for the second failure if
        // nothing is thrown.
        thrownFailure.reset();
        // `handled` is empty for the menu item clicks, yet all three forms must end up with the
        // target 4242 and 9000 below: the menu items have it from the identity they sent, the
        // extra from its owner in the receipt.
        scriptedExchange(failureReceipt(lost, TovikBridgeErrorCode::internalError, form.handled),
                         [&] { thrownFailure = thrown<DesktopActionFailure>(form.call); });
        ASSERT_TRUE(thrownFailure);
        EXPECT_EQ(thrownFailure->message(), "Menu did not close");
        EXPECT_EQ(thrownFailure->outcome(), lost.outcome());
        // One unit says the press did go out. A caller can tell this from the refusal above, where
        // nothing was dispatched.
        EXPECT_EQ(thrownFailure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
        // Bound to the process the receipt attests.
        EXPECT_EQ(thrownFailure->targetReceipt(), (DesktopActionTargetReceipt{4242, 9000, std::nullopt}));
    }
}

// The client core takes the target only from the verified receipt, and a receipt that names no
// target where the click needs one is no verified reply: such a success never reaches the method
// as one, so it cannot be reported without its target.
TEST_F(TovikBridgeClientSignedMenuOperations, ASignedSuccessNamingNoTargetIsNeverASuccess) {
    for (const auto& form : sending()) {
        SCOPED_TRACE(form.label);
        // A refused receipt ends the session; each form starts on a fresh one.
        renegotiateSigning();
        result.reset();
        std::optional<DesktopActionFailure> lost;
        // The leaves are still supplied, so the menu extra's receipt lacks its owner and nothing
        // else; without them the check could fail for a different reason than the one expected
        // below.
        scriptedExchange({TovikBridgeResponse::ok(), std::nullopt, std::nullopt, ReceiptTarget::global, form.leaves},
                         [&] { lost = thrown<DesktopActionFailure>(form.call); });
        // The call throws before its assignment completes, so the optional stays as the reset left
        // it.
        EXPECT_FALSE(result);
        ASSERT_TRUE(lost);
        // A click the request pins must name that process; the extra's chosen item, its owner.
        expectLostResponse(*lost, form.operation,
                           form.leaves ? "selected-leaf target attribution" : "canonical target attribution");
    }
}

} // namespace
} // namespace tovik::bridge

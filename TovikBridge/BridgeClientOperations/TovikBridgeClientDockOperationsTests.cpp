/*
 * Checks the client's Dock calls over two kinds of session: one whose host attests nothing and one
 * whose host signs its replies. Reads return the decoded answer or an error naming the call. Item
 * actions go out as plain requests to the first host, while their result forms are refused there,
 * since they promise an attested target. With the signing host the same actions travel as
 * projected requests and return target, leaf and outcome. Hiding and showing the Dock have no
 * target, so their result forms work in both sessions.
 */
#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedReceiptOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using automation::DockItem;
using automation::DockItemType;
using Outcome = DesktopActionOutcome;
using platform::testing::expectJsonEquals;
using testing::encoded;

// Nothing is added to the scripted fixture; the derived class gives these tests a suite name of
// their own, apart from the signed suite below.
class TovikBridgeClientDockOperations : public testing::ScriptedOperationsTest {};

// Each read is checked three ways: a proper answer is decoded, an answer of another case becomes
// an error with the method's own text, and an error from the host passes through as sent.
TEST_F(TovikBridgeClientDockOperations, ReadsSendTheirRequestAndNameThemselvesForAnUnexpectedReply) {
    negotiateReceiptless();
    DockItem viewer;
    viewer.title = "Viewer";
    viewer.itemType = DockItemType::application;
    viewer.isRunning = false;
    std::vector<DockItem> items;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::dockItems({viewer})),
                              [&] { items = client->listDockItems(true); }),
                     R"({"listDockItems":{"_0":{"includeAll":true}}})");
    EXPECT_EQ(items, std::vector<DockItem>{viewer});
    bool hidden = false;
    expectJsonEquals(exchange(boolReply(true), [&] { hidden = client->isDockHidden(); }),
                     R"({"isDockHidden":{}})");
    EXPECT_TRUE(hidden);
    DockItem found;
    // The search text "view" goes to the host as typed, and the item titled "Viewer" comes back as
    // the host chose it. The client does no matching of its own here.
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::dockItem(viewer)),
                              [&] { found = client->findDockItem("view"); }),
                     R"({"findDockItem":{"_0":{"name":"view"}}})");
    EXPECT_EQ(found, viewer);

    // An answer without an item is a miss, not a reply of the wrong kind.
    const auto missing = thrown<TovikBridgeErrorEnvelope>([&] {
        exchange(encoded(TovikBridgeResponse::dockItem(std::nullopt)), [&] { client->findDockItem("Gone"); });
    });
    // The client makes this notFound itself, out of a well-formed reply holding no item. It has no
    // kind and does not claim that an operation may have completed, because a lookup changes
    // nothing.
    EXPECT_EQ(missing.errorCode(), TovikBridgeErrorCode::notFound);
    EXPECT_EQ(missing.message(), "Dock item not found");
    EXPECT_EQ(missing.kind(), std::nullopt);
    EXPECT_FALSE(missing.operationMayHaveCompleted());

    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->listDockItems(false); }, "Unexpected dock list response"},
        {[&] { client->isDockHidden(); }, "Unexpected dock state response"},
        {[&] { client->findDockItem("Mail"); }, "Unexpected dock find response"},
    };
    // A bare ok must not be read as a yes or no about the Dock, so it is tried in addition to the
    // rect reply used for all three reads below.
    expectUnexpectedResponse(
        thrown<TovikBridgeErrorEnvelope>([&] { exchange(okReply(), [&] { client->isDockHidden(); }); }),
        "Unexpected dock state response");
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] {
                                     // None of the three reads expects a rect, so one reply serves
                                     // as the wrong case for each of them.
                                     exchange(encoded(TovikBridgeResponse::rect(std::nullopt)), call);
                                 }),
                                 text);
        // This notFound carries the host's text "Dock not found", which differs from the client's
        // own "Dock item not found", so the check shows whose error arrived.
        const auto hosts = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "Dock not found"), call); });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::notFound);
        EXPECT_EQ(hosts.message(), "Dock not found");
    }
}

// A mutation's reply of another kind tells nothing of what the host did: the send pipeline
// reports it as lost before the method could call it unexpected.
TEST_F(TovikBridgeClientDockOperations, VisibilityAnsweredWithAnotherCaseIsALostResponse) {
    negotiateReceiptless();
    // One call is a result form and the other a plain one, so both styles are shown to report a
    // lost reply in the same way.
    for (const auto& [call, operation] : std::vector<std::pair<std::function<void()>, std::string>>{
             {[&] { client->hideDockResult(); }, "hideDock"}, {[&] { client->showDock(); }, "showDock"}}) {
        SCOPED_TRACE(operation);
        const auto lost =
            thrown<DesktopActionFailure>([&] { exchange(encoded(TovikBridgeResponse::bool_(true)), call); });
        EXPECT_EQ(lost.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(lost.outcome().evidence(), Outcome::Evidence::responseLost);
        // An error reply is an answer, not a lost one: the host's message reaches the caller in
        // the envelope and no indeterminate outcome is made up.
        const auto hosts = thrown<TovikBridgeErrorEnvelope>([&] {
            exchange(testing::errorReply(TovikBridgeErrorCode::internalError, "defaults failed"), call);
        });
        EXPECT_EQ(hosts.message(), "defaults failed");
    }
}

// Without attestation the client cannot tell which Dock item was acted on. The plain calls promise
// no such thing and are sent; the result forms do promise it and must refuse.
TEST_F(TovikBridgeClientDockOperations, AHostThatAttestsNothingGetsThePlainRequestAndNoResultForm) {
    negotiateReceiptless();
    expectJsonEquals(exchange(okReply(), [&] { client->launchDockItem("Viewer"); }),
                     R"({"launchDockItem":{"_0":{"appName":"Viewer"}}})");
    // With no menu item the key is left out of the request altogether; with "Options" it appears
    // as menuItem.
    expectJsonEquals(exchange(okReply(), [&] { client->rightClickDockItem("Viewer", std::nullopt); }),
                     R"({"rightClickDockItem":{"_0":{"appName":"Viewer"}}})");
    expectJsonEquals(exchange(okReply(), [&] { client->rightClickDockItem("Viewer", "Options"); }),
                     R"({"rightClickDockItem":{"_0":{"appName":"Viewer","menuItem":"Options"}}})");
    // Hiding and showing need no target: their result forms travel to this host too, and an
    // answer without an outcome gives a result without one.
    std::optional<DesktopActionResult<>> shown;
    expectJsonEquals(exchange(okReply(), [&] { shown = client->showDockResult(); }), R"({"showDock":{}})");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->outcome, std::nullopt);
    expectJsonEquals(exchange(okReply(), [&] { client->hideDock(); }), R"({"hideDock":{}})");

    // No host listens: the result forms of the item actions refuse before anything is sent.
    const std::vector<std::pair<std::function<void()>, std::string>> forms = {
        {[&] { client->launchDockItemResult("Viewer"); }, "Dock item launch"},
        {[&] { client->rightClickDockItemResult("Viewer", std::nullopt); }, "Dock item context click"},
    };
    for (const auto& [call, label] : forms) {
        SCOPED_TRACE(label);
        // The call runs without exchange around it, so the refusal has to come from the client
        // alone. The label opens the message, which tells the two refusals apart.
        const auto refused = thrown<DesktopActionFailure>(call);
        EXPECT_EQ(refused.message(), label + " requires an attested exact-target result.");
        EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
        EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(refused.outcome().route(), Outcome::Route::bridge);
    }
}

// The attested road: a host that signs every reply.
class TovikBridgeClientSignedDockOperations : public testing::ScriptedReceiptOperationsTest {
protected:
    // The signing handshake comes before each test body, since the calls choose the attested road
    // by what was negotiated.
    void SetUp() override { negotiateSigning(); }

    // The pair 77 and 5000 turns up again in the receipt inside viewerLeaf, so target and leaf
    // name the same process.
    static automation::DesktopTargetIdentity dockProcess() {
        return automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{77, 5000});
    }
    // Evidence for the picked item: the request text "viewer" is recorded as an exact match for
    // the title "Viewer", and the digest covers both candidates. The receipt has no window, as a
    // Dock item belongs to a process only.
    static std::vector<DesktopSelectedLeafEvidence> viewerLeaf() {
        using Leaf = DesktopSelectedLeafEvidence;
        return {Leaf(Leaf::Kind::dockItem, "viewer", Leaf::MatchKind::exact,
                     DesktopActionTargetReceipt{77, 5000, std::nullopt}, 0, "Viewer", std::nullopt,
                     "AXDockItem", "AXApplicationDockItem", platform::Rect(104, 846, 48, 48),
                     Leaf::digestCandidateSet({"Viewer", "Mail"}), 2, 1, false)};
    }

    // Filled by the two result forms and left empty by the plain ones; the loop clears it before
    // each form so that an earlier answer cannot pass for a new one.
    std::optional<automation::UIAutomationActionResult<>> result;
};

TEST_F(TovikBridgeClientSignedDockOperations, ItemActionsReturnTheAttestedDockTargetAndLeaf) {
    // A form pairs a call with the JSON it must send; returnsResult says whether the call also
    // stores an answer in result.
    struct Form {
        std::string label;
        std::function<void()> call;
        std::string wire;
        bool returnsResult;
    };
    const std::string launch = R"({"launchDockItem":{"_0":{"appName":"Viewer"}}})";
    const std::string click = R"({"rightClickDockItem":{"_0":{"appName":"Viewer"}}})";
    const std::vector<Form> forms = {
        {"launch result", [&] { result = client->launchDockItemResult("Viewer"); }, launch, true},
        {"launch", [&] { client->launchDockItem("Viewer"); }, launch, false},
        {"context click result", [&] { result = client->rightClickDockItemResult("Viewer", std::nullopt); },
         click, true},
        {"context click", [&] { client->rightClickDockItem("Viewer", std::nullopt); }, click, false},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.label);
        result.reset();
        // No outcome is scripted, only the target and the leaf. The result form must still come
        // back with an outcome on the bridge route.
        ScriptedReceipt launched{TovikBridgeResponse::ok(), std::nullopt, dockProcess()};
        launched.selectedLeaves = viewerLeaf();
        const auto sent = scriptedExchange(launched, form.call);
        // The attested road, not the plain request of a host that attests nothing.
        ASSERT_TRUE(sent.is<TovikBridgeRequest::ProjectedAction>());
        // The action is wrapped for the signing host, so it is unwrapped before the comparison;
        // inside, it equals the plain request of the other session.
        expectJsonEquals(wireForm(unwrapped(sent)), form.wire);
        EXPECT_EQ(result.has_value(), form.returnsResult);
        if (!result)
            continue;
        EXPECT_EQ(result->targetIdentity, dockProcess());
        EXPECT_EQ(result->selectedLeafEvidence, viewerLeaf());
        ASSERT_TRUE(result->outcome);
        EXPECT_EQ(result->outcome->route(), Outcome::Route::bridge);
    }
}

// Hiding the Dock has no target to attest, so only the outcome is scripted: a confirmed change
// with 2 units, which must come back with its state and count intact.
TEST_F(TovikBridgeClientSignedDockOperations, VisibilityReturnsTheHostsVerdictWithoutATarget) {
    using Delivery = Outcome::Delivery;
    const Delivery preferences{Delivery::Mechanism::nativeFramework, Delivery::Mode::background};
    const auto changed =
        Outcome::confirmedChange(Outcome::Route::bridge, preferences, Outcome::DispatchUnitCount::make(2));
    std::optional<DesktopActionResult<>> hidden;
    const auto sent =
        scriptedExchange({TovikBridgeResponse::ok(), changed}, [&] { hidden = client->hideDockResult(); });
    expectJsonEquals(wireForm(unwrapped(sent)), R"({"hideDock":{}})");
    ASSERT_TRUE(hidden && hidden->outcome);
    EXPECT_EQ(hidden->outcome->state(), Outcome::State::confirmedChange);
    EXPECT_EQ(hidden->outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));

    // The host's failure reaches the caller as its canonical failure.
    const auto partial = DesktopActionFailure::partial(
        Outcome::Route::bridge, preferences, Outcome::DispatchUnitCount::one(),
        "The Dock autohide preference was written, but Dock could not be restarted.",
        "Observe Dock visibility and restart Dock before retrying.", std::nullopt);
    std::optional<DesktopActionFailure> failed;
    // The exception is caught inside the exchange and kept in failed, so the scripted exchange can
    // finish before the checks run. Message and outcome must equal the partial failure the host
    // signed; a partial outcome tells the caller that one step did take effect.
    scriptedExchange(failureReceipt(partial, TovikBridgeErrorCode::internalError),
                     [&] { failed = thrown<DesktopActionFailure>([&] { client->showDock(); }); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message(), partial.message());
    EXPECT_EQ(failed->outcome(), partial.outcome());
}

} // namespace
} // namespace tovik::bridge

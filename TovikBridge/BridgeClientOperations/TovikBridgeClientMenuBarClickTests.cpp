/*
 * Exercises menu bar clicks by name, by index and by prepared request, against scripted hosts of
 * two kinds. With a receiptless host the plain forms send a bare selector and the result forms
 * refuse locally. With an attesting host a name or index is first resolved against a listing, and
 * the click then carries the chosen leaf's evidence; a prepared request skips that listing. Both
 * fixtures negotiate before any click, and the same three-item inventory feeds the listings and
 * the expected evidence.
 */
#include <gtest/gtest.h>

#include "TovikAutomationKit/AccessibilityReading/DesktopLeafSelectionError.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedReceiptOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using automation::ClickResult;
using automation::MenuBarItemInfo;
using Leaf = DesktopSelectedLeafEvidence;
using Outcome = DesktopActionOutcome;
using platform::testing::expectJsonEquals;
using testing::encoded;

// The host's inventory: Clock and Wi-Fi with their listed evidence, and a World Clock entry for which
// the host could prove nothing; the last two are Control Center's.
Leaf listedMenuBarLeaf(std::int64_t index, const std::string& title) {
    // The index drives the selector, the receipt and the frame together: index 1 gives selector
    // "1", 301 as the receipt's last number and a left edge of 1240. The digest covers the same
    // three titles for each leaf, so it has to follow any change to the inventory below.
    return Leaf(Leaf::Kind::menuBarItem, std::to_string(index), Leaf::MatchKind::index,
                DesktopActionTargetReceipt{4242, 9000, 300 + index}, index, title, std::nullopt,
                "AXStatusItem", std::string("cgs"),
                platform::Rect(1200.0 + 40.0 * static_cast<double>(index), 0, 30, 24),
                Leaf::digestCandidateSet({"Clock", "Wi-Fi", "World Clock"}), 3, 1, false);
}

// Each index equals the item's position in the list. The owners matter to the selection tests as
// well: "control" is ambiguous only because two items belong to Control Center.
std::vector<MenuBarItemInfo> listedMenuBarItems() {
    // Evidence is the last constructor argument and the owner the seventh; the empty optionals
    // between them hold the other positions.
    const auto item = [](const std::string& title, std::int64_t index, std::optional<Leaf> evidence,
                         std::optional<std::string> owner) {
        return MenuBarItemInfo(title, index, true, std::nullopt, std::nullopt, std::nullopt, std::move(owner),
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::move(evidence));
    };
    return {item("Clock", 0, listedMenuBarLeaf(0, "Clock"), std::nullopt),
            item("Wi-Fi", 1, listedMenuBarLeaf(1, "Wi-Fi"), "Control Center"),
            item("World Clock", 2, std::nullopt, "Control Center")};
}

class TovikBridgeClientReceiptlessMenuBarClicks : public testing::ScriptedOperationsTest {};

TEST_F(TovikBridgeClientReceiptlessMenuBarClicks,
       PlainClicksSendTheNameOrIndexAloneAndTakeTheHostsClickResult) {
    negotiateReceiptless();
    const ClickResult clicked{"Menu bar item: Clock", std::nullopt};
    ClickResult result;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::clickResult(clicked)),
                              [&] { result = client->clickMenuBarItem("Clock"); }),
                     R"({"clickMenuBarItemNamed":{"_0":{"name":"Clock"}}})");
    EXPECT_EQ(result.elementDescription, "Menu bar item: Clock");
    // Index 3 lies outside the three-item inventory, yet it is sent as given, because this path
    // asks for no listing that could contradict it.
    const ClickResult atPoint{"Menu bar item [3]: Wi-Fi", platform::Point{1215, 12}};
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::clickResult(atPoint)),
                              [&] { result = client->clickMenuBarItem(std::int64_t{3}); }),
                     R"({"clickMenuBarItemIndex":{"_0":{"index":3}}})");
    EXPECT_EQ(result.location, (platform::Point{1215, 12}));

    // A click answered with another case may still have clicked: the client core reports the
    // response as lost before the method sees it.
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { client->clickMenuBarItem("Clock"); },
                                            [&] { client->clickMenuBarItem(std::int64_t{3}); }}) {
        // The ok reply is well formed but belongs to another operation, so the client can't tell
        // whether the click happened and reports lost evidence instead of a refusal.
        const auto lost = thrown<DesktopActionFailure>([&] { exchange(okReply(), call); });
        EXPECT_EQ(lost.outcome().evidence(), Outcome::Evidence::responseLost);
    }
    // An error the host reports itself keeps its own envelope type and message and is not turned
    // into a DesktopActionFailure.
    const auto hosts = thrown<TovikBridgeErrorEnvelope>([&] {
        exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no such item"),
                 [&] { client->clickMenuBarItem("Gone"); });
    });
    EXPECT_EQ(hosts.message(), "no such item");

    // The result forms refuse before anything is sent.
    const std::vector<std::pair<std::function<void()>, std::string>> forms = {
        {[&] { client->clickMenuBarItemResult("Clock"); }, "named menu bar click"},
        {[&] { client->clickMenuBarItemResult(std::int64_t{0}); }, "indexed menu bar click"},
        {[&] {
             // A request built from an index is refused under the indexed label even though it
             // already carries evidence; what is lacking is the host's attestation, not the leaf.
             client->clickMenuBarItemResult(
                 automation::MenuBarItemActionRequest(0, listedMenuBarLeaf(0, "Clock")));
         },
         "indexed menu bar click"},
    };
    // The calls run outside exchange, with no reply scripted for them. The label forms the start
    // of the message, as in "named menu bar click requires an attested exact-target result."
    for (const auto& [call, label] : forms) {
        SCOPED_TRACE(label);
        const auto refused = thrown<DesktopActionFailure>(call);
        EXPECT_EQ(refused.message(), label + " requires an attested exact-target result.");
        EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
    }
}

// An attesting host: the result forms list the menu bar first and send the chosen leaf along.
class TovikBridgeClientAttestedMenuBarClicks : public testing::ScriptedReceiptOperationsTest {
protected:
    void SetUp() override { negotiateSigning(); }

    // The pair 4242 and 9000 is also the start of the receipt in each listed leaf, so the reply's
    // target and its leaf agree on the process.
    static automation::DesktopTargetIdentity owner() {
        return automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{4242, 9000});
    }
    static ScriptedReceipt listing() {
        return ScriptedReceipt{TovikBridgeResponse::menuBarItems(listedMenuBarItems())};
    }
    // Builds a reply the client accepts: an owner identity, attributed targeting and exactly one
    // selected leaf. The last test departs from the first two of these.
    static ScriptedReceipt clicked(const std::string& description, const Leaf& leaf) {
        return ScriptedReceipt{TovikBridgeResponse::clickResult(ClickResult{description, std::nullopt}),
                               std::nullopt, owner(), ReceiptTarget::attributed, std::vector<Leaf>{leaf}};
    }
    // Holds the outcome of the latest result-form call; a test that makes several calls overwrites
    // it, so it must be checked before the next one.
    std::optional<automation::UIAutomationActionResult<ClickResult>> result;
};

TEST_F(TovikBridgeClientAttestedMenuBarClicks, TheNamedPathRestatesTheEvidenceForItsSelector) {
    // "WiFi" and "Wi-Fi" meet once case and punctuation are folded, both giving "wifi". The listed
    // leaf, whose selector was "1" with an index match, is therefore restated with selector "wifi"
    // and a punctuationFolded match before it is sent.
    const auto restated =
        listedMenuBarLeaf(1, "Wi-Fi").selecting("wifi", Leaf::MatchKind::punctuationFolded, 1, false);
    // Replies are scripted in the order the requests are expected: the listing answers the first,
    // the click result the second.
    const auto sent = scriptedExchange({listing(), clicked("Menu bar item: WiFi", restated)},
                                       [&] { result = client->clickMenuBarItemResult("WiFi"); });
    // Asserted rather than expected, because sent[1] is read below and would be out of range if
    // the click had not gone out.
    ASSERT_EQ(sent.size(), 2U);
    expectJsonEquals(wireForm(unwrapped(sent[0])), R"({"listMenuBarItems":{"_0":true}})");
    const auto* named = unwrapped(sent[1]).as<TovikBridgeRequest::ClickMenuBarItemNamed>();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->value.name, "WiFi"); // as the caller wrote it
    EXPECT_EQ(named->value.expectedLeafEvidence, restated);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload.elementDescription, "Menu bar item: WiFi");
    EXPECT_EQ(result->targetIdentity, owner());
    // The leaf returned to the caller is the restated one, not the leaf as the inventory listed
    // it.
    EXPECT_EQ(result->selectedLeafEvidence, std::vector<Leaf>{restated});
}

TEST_F(TovikBridgeClientAttestedMenuBarClicks, TheIndexPathAndTheRequestFormSendTheListedEvidenceUnchanged) {
    const auto listed = listedMenuBarLeaf(1, "Wi-Fi");
    auto sent = scriptedExchange({listing(), clicked("Menu bar item [1]: Wi-Fi", listed)},
                                 [&] { result = client->clickMenuBarItemResult(std::int64_t{1}); });
    ASSERT_EQ(sent.size(), 2U);
    const auto* indexed = unwrapped(sent[1]).as<TovikBridgeRequest::ClickMenuBarItemIndex>();
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->value.index, 1);
    // No restating is needed here: the listed leaf already has selector "1" and an index match,
    // which is just what the caller asked for.
    EXPECT_EQ(indexed->value.expectedLeafEvidence, listed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload.elementDescription, "Menu bar item [1]: Wi-Fi");

    // The plain form on an attesting host keeps only the payload.
    ClickResult payload;
    // The plain overload is scripted with a listing too, as it resolves the index in the same way
    // before clicking.
    sent = scriptedExchange({listing(), clicked("Menu bar item [0]: Clock", listedMenuBarLeaf(0, "Clock"))},
                            [&] { payload = client->clickMenuBarItem(std::int64_t{0}); });
    EXPECT_EQ(payload.elementDescription, "Menu bar item [0]: Clock");

    // A request goes out as it is: by name when it has one, without a listing.
    const auto byName =
        listedMenuBarLeaf(0, "Clock").selecting("clock", Leaf::MatchKind::normalizedExact, 1, false);
    // One receipt in place of a list yields one request back, so the click has to be the first
    // thing sent.
    const auto single = scriptedExchange(clicked("Menu bar item: Clock", byName), [&] {
        result = client->clickMenuBarItemResult(
            automation::MenuBarItemActionRequest(std::string("Clock"), byName));
    });
    ASSERT_NE(unwrapped(single).as<TovikBridgeRequest::ClickMenuBarItemNamed>(), nullptr);
}

TEST_F(TovikBridgeClientAttestedMenuBarClicks, SelectionsTheInventoryCannotProveAreRefusedAfterTheListing) {
    struct Case {
        std::string label;
        std::function<void()> call;
        Outcome::RefusalReason reason;
        std::string message;
        std::string hint;
        // Filled only for the two index cases, where the message is worded for the menu bar and
        // the underlying selection error is kept as the cause.
        std::optional<std::string> cause;
    };
    // Goes with names that match no item or more than one; the next hint goes with items that were
    // found but have no evidence to send.
    const std::string exactName = "Use an exact current status-item name or list index.";
    const std::string update = "Refresh the menu bar inventory and update the Bridge host before retrying.";
    // Two matches make the request itself invalid, while no match or missing evidence makes the
    // target unavailable. "control" fits the start of "Control Center" and so reaches Wi-Fi and
    // World Clock, whereas "Center" comes after another word and reaches neither. Index 7 is past
    // the last index, 2. "World Clock" and index 2 do find their item, which then fails for lack
    // of evidence.
    const std::vector<Case> cases = {
        {"ambiguous", [&] { client->clickMenuBarItemResult("control"); },
         Outcome::RefusalReason::invalidRequest,
         automation::DesktopLeafSelectionError::ambiguous("control", {"Wi-Fi", "World Clock"})
             .localizedDescription(),
         exactName, std::nullopt},
        // Letters inside a word, or words after others, name no item.
        {"a part of a word", [&] { client->clickMenuBarItemResult("cloc"); },
         Outcome::RefusalReason::targetUnavailable,
         automation::DesktopLeafSelectionError::notFound("cloc").localizedDescription(), exactName,
         std::nullopt},
        {"words after others", [&] { client->clickMenuBarItemResult("Center"); },
         Outcome::RefusalReason::targetUnavailable,
         automation::DesktopLeafSelectionError::notFound("Center").localizedDescription(), exactName,
         std::nullopt},
        {"no such name", [&] { client->clickMenuBarItemResult("Sound"); },
         Outcome::RefusalReason::targetUnavailable,
         automation::DesktopLeafSelectionError::notFound("Sound").localizedDescription(), exactName,
         std::nullopt},
        {"index past the end", [&] { client->clickMenuBarItemResult(std::int64_t{7}); },
         Outcome::RefusalReason::targetUnavailable, "Menu bar item index 7 is no longer present.",
         "Refresh the menu bar inventory before retrying.",
         automation::DesktopLeafSelectionError::invalidIndex(7).localizedDescription()},
        {"negative index", [&] { client->clickMenuBarItemResult(std::int64_t{-1}); },
         Outcome::RefusalReason::targetUnavailable, "Menu bar item index -1 is no longer present.",
         "Refresh the menu bar inventory before retrying.",
         automation::DesktopLeafSelectionError::invalidIndex(-1).localizedDescription()},
        {"named without evidence", [&] { client->clickMenuBarItemResult("World Clock"); },
         Outcome::RefusalReason::targetUnavailable, "The selected menu bar item has no exact leaf evidence.",
         update, std::nullopt},
        {"indexed without evidence", [&] { client->clickMenuBarItemResult(std::int64_t{2}); },
         Outcome::RefusalReason::targetUnavailable, "Menu bar item index 2 has no exact leaf evidence.",
         update, std::nullopt},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.label);
        std::optional<DesktopActionFailure> refused;
        // The failure is caught inside the lambda, so the exchange finishes normally and still
        // returns the requests to count. Naming the vector type selects the overload that returns
        // a list.
        const auto sent = scriptedExchange(std::vector<ScriptedReceipt>{listing()},
                                           [&] { refused = thrown<DesktopActionFailure>(check.call); });
        // One request means that the selection failed between the listing and the click, so
        // nothing was pressed.
        ASSERT_EQ(sent.size(), 1U); // the listing alone
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->outcome().route(), Outcome::Route::bridge);
        EXPECT_EQ(refused->outcome().refusalReason(), check.reason);
        EXPECT_EQ(refused->message(), check.message);
        EXPECT_EQ(refused->hint(), check.hint);
        // An empty expected cause is compared as well, so a cause appearing on the name cases
        // would fail the test.
        EXPECT_EQ(refused->causeDescription(), check.cause);
        EXPECT_EQ(refused->standardErrorCode(), std::nullopt);
    }
}

TEST_F(TovikBridgeClientAttestedMenuBarClicks, AClickReplyWithoutTheAttestedTargetIsNeverASuccess) {
    std::optional<DesktopActionFailure> lost;
    // The description and the leaf are both right for index 1; only the target identity is absent
    // and the targeting is global. That isolates attribution as the reason the reply is rejected.
    scriptedExchange(
        {listing(),
         {TovikBridgeResponse::clickResult(ClickResult{"Menu bar item [1]: Wi-Fi", std::nullopt}),
          std::nullopt, std::nullopt, ReceiptTarget::global,
          std::vector<Leaf>{listedMenuBarLeaf(1, "Wi-Fi")}}},
        [&] {
            lost = thrown<DesktopActionFailure>([&] { client->clickMenuBarItemResult(std::int64_t{1}); });
        });
    ASSERT_TRUE(lost);
    // The click had already been sent when the reply proved unusable, so the failure is a lost
    // response for that operation and not a refusal, which would claim that nothing happened.
    expectLostResponse(*lost, TovikBridgeOperation::clickMenuBarItemIndex,
                       "selected-leaf target attribution");
}

} // namespace
} // namespace tovik::bridge

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using namespace testing;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Count = Outcome::DispatchUnitCount;

const json::CoderOptions kBridge = json::CoderOptions::bridge();
const Delivery kBackgroundPress{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
const std::string kContradictory = "Prepared dialog action returned contradictory confirmation evidence.";
const std::string kUpdateHint = "Observe the dialog before retrying and update the runtime host.";

DialogActionResult result(bool success, DialogActionType action, std::optional<Outcome> outcome) {
    return DialogActionResult(success, action, {}, std::move(outcome));
}

Outcome confirmedPress(std::optional<Count> count = Count::one(), Delivery delivery = kBackgroundPress) {
    return Outcome::confirmedChange(Outcome::Route::local, delivery, count);
}

TEST(DialogActionResultTest, MinimalResultHasThreeKeysAndEveryOptionalRoundTrips) {
    const DialogActionResult minimal = result(true, DialogActionType::dismiss, std::nullopt);
    const std::string text = json::encode(minimal, kBridge);
    platform::testing::expectJsonEquals(text, R"({"success":true,"action":"dismiss","details":{}})");
    EXPECT_EQ(json::decode<DialogActionResult>(text, kBridge), minimal);
    for (const char* key : {"success", "action", "details"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failingKey(decodingFailure<DialogActionResult>(withoutKey(text, key), kBridge)), key);
    }

    const DialogActionResult full(true, DialogActionType::enterText, {{"field", "0"}, {"verified", "true"}},
                                  confirmedPress(), DesktopActionTargetReceipt{kPid, kStart, kWindowID},
                                  windowIdentity(), kWindowBounds, focusedField(), dialogEvidence());
    const std::string fullText = json::encode(full, json::CoderOptions::plain());
    EXPECT_EQ(keysOf(fullText),
              (std::vector<std::string>{"success", "action", "details", "outcome", "targetReceipt",
                                        "targetWindowIdentity", "targetWindowBounds", "focusedElement",
                                        "resolvedTarget"}));
    EXPECT_EQ(json::decode<DialogActionResult>(fullText, json::CoderOptions::plain()), full);
}

TEST(DialogActionResultTest, ForegroundOutcomeReroutesOrReportsAnUnverifiedGlobalDispatch) {
    const auto stored = result(true, DialogActionType::clickButton, confirmedPress());
    EXPECT_EQ(stored.foregroundOutcomeOrUnverified(Outcome::Route::bridge),
              confirmedPress().routed(Outcome::Route::bridge));

    const Outcome unverified = result(true, DialogActionType::clickButton, std::nullopt)
                                   .foregroundOutcomeOrUnverified(Outcome::Route::bridge);
    EXPECT_EQ(unverified.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(unverified.route(), Outcome::Route::bridge);
    EXPECT_EQ(unverified.delivery(),
              (Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}));
    EXPECT_EQ(unverified.evidence(), Outcome::Evidence::deliveryAccepted);
    EXPECT_EQ(unverified.dispatchState(), Outcome::DispatchState::dispatched(std::nullopt));
    EXPECT_EQ(unverified.retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(unverified.escalation(), Outcome::Escalation::observeBeforeRetry);
}

TEST(DialogActionResultTest, PreparedOutcomeAcceptsOnlyOneConfirmedBackgroundPressOfTheExpectedAction) {
    const auto accepted = result(true, DialogActionType::dismiss, confirmedPress());
    EXPECT_EQ(accepted.requiredPreparedOutcome(DialogPreparedActionKind::dismiss), confirmedPress());
    EXPECT_EQ(result(true, DialogActionType::clickButton, confirmedPress())
                  .requiredPreparedOutcome(DialogPreparedActionKind::clickButton),
              confirmedPress());

    struct Row {
        std::string name;
        DialogActionResult result;
        DialogPreparedActionKind kind;
    };
    const std::vector<Row> contradictory = {
        {"other action", result(true, DialogActionType::clickButton, confirmedPress()),
         DialogPreparedActionKind::dismiss},
        {"no change",
         result(true, DialogActionType::dismiss, Outcome::confirmedNoChange(Outcome::Route::local)),
         DialogPreparedActionKind::dismiss},
        {"foreground press",
         result(true, DialogActionType::dismiss,
                confirmedPress(Count::one(), Delivery{Delivery::Mechanism::accessibilityAction,
                                                      Delivery::Mode::foreground})),
         DialogPreparedActionKind::dismiss},
        {"two units", result(true, DialogActionType::dismiss, confirmedPress(Count::make(2))),
         DialogPreparedActionKind::dismiss},
        {"no count", result(true, DialogActionType::dismiss, confirmedPress(std::nullopt)),
         DialogPreparedActionKind::dismiss},
        {"not successful", result(false, DialogActionType::dismiss, confirmedPress()),
         DialogPreparedActionKind::dismiss},
    };
    for (const Row& row : contradictory) {
        SCOPED_TRACE(row.name);
        const auto failure =
            thrown<DesktopActionFailure>([&] { row.result.requiredPreparedOutcome(row.kind); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message(), kContradictory);
        EXPECT_EQ(failure->hint(), kUpdateHint);
        EXPECT_FALSE(failure->causeDescription().has_value());
        const Outcome& outcome = failure->outcome();
        EXPECT_EQ(outcome.state(), Outcome::State::indeterminate);
        EXPECT_EQ(outcome.evidence(), Outcome::Evidence::completionUnknown);
        EXPECT_EQ(outcome.route(), row.result.outcome->route());
        EXPECT_EQ(outcome.delivery(), row.result.outcome->delivery());
        EXPECT_EQ(outcome.dispatchState().unitCount(), row.result.outcome->dispatchState().unitCount());
    }

    // An unconfirmed outcome comes back as the failure carrying it.
    const Outcome unverified =
        Outcome::dispatchedUnverified(Outcome::Route::bridge, kBackgroundPress,
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::one());
    const auto notConfirmed = thrown<DesktopActionFailure>([&] {
        result(true, DialogActionType::dismiss, unverified)
            .requiredPreparedOutcome(DialogPreparedActionKind::dismiss);
    });
    ASSERT_TRUE(notConfirmed.has_value());
    EXPECT_EQ(notConfirmed->outcome(), unverified);
    EXPECT_EQ(notConfirmed->message(), "Prepared dialog action did not return a confirmed outcome.");
    EXPECT_EQ(notConfirmed->hint(),
              "Follow the canonical escalation metadata before deciding whether to retry.");

    // No outcome at all, even with success reported.
    const auto missing = thrown<DesktopActionFailure>([&] {
        result(true, DialogActionType::clickButton, std::nullopt)
            .requiredPreparedOutcome(DialogPreparedActionKind::clickButton);
    });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->message(), "Prepared dialog action returned without its canonical outcome.");
    EXPECT_EQ(missing->hint(), kUpdateHint);
    EXPECT_EQ(missing->outcome(),
              Outcome::indeterminate(Outcome::Route::local, kBackgroundPress,
                                     Outcome::IndeterminateEvidence::completionUnknown, Count::one()));
}

} // namespace
} // namespace tovik::automation

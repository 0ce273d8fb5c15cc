/*
 * Pins the message, hint, error code and outcome given for a raw key press without consent, so a
 * change to any of them fails here.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/RawPressPolicy.hpp"

namespace tovik {
namespace {

TEST(RawPressPolicy, ConstantsAndTheRefusedOutcome) {
    EXPECT_EQ(
        RawPressPolicy::foregroundConsentRequiredMessage,
        "Raw key presses require explicit foreground consent unless a fresh exact receipt pins background "
        "delivery.");
    EXPECT_EQ(
        RawPressPolicy::foregroundConsentRequiredHint,
        "Act on a fresh exact snapshot from desktop_inspect, whose window receipt pins background delivery. "
        "Prefer a semantic action when one exists.");
    // Compares the raw string rather than the enumerator, since that is the form a reader of the
    // code sees.
    EXPECT_EQ(platform::rawValue(RawPressPolicy::errorCode), "INTERACTION_FAILED");

    using Outcome = DesktopActionOutcome;
    const Outcome refusal = RawPressPolicy::foregroundConsentRefusal();
    EXPECT_EQ(refusal.state(), Outcome::State::refused);
    EXPECT_EQ(refusal.route(), Outcome::Route::local);
    // The policy passes only a route and a reason; delivery, evidence, dispatch state, retry
    // safety and escalation are filled in by `refused`.
    EXPECT_EQ(refusal.delivery(), std::nullopt);
    EXPECT_EQ(refusal.evidence(), Outcome::Evidence::requestRefused);
    EXPECT_EQ(refusal.dispatchState(), Outcome::DispatchState::none());
    EXPECT_EQ(refusal.retrySafety(), Outcome::RetrySafety::safe);
    EXPECT_EQ(refusal.escalation(), Outcome::Escalation::correctRequest);
    EXPECT_EQ(refusal.refusalReason(), Outcome::RefusalReason::foregroundConsentRequired);
    EXPECT_EQ(refusal,
              Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::foregroundConsentRequired));
    // Two calls give equal values, so a refusal carries nothing particular to one call.
    EXPECT_EQ(RawPressPolicy::foregroundConsentRefusal(), refusal);
}

} // namespace
} // namespace tovik

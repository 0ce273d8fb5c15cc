// Success policies, the wire projection and the transforms of desktop action outcomes.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/SharedVocabularyTesting.hpp"

namespace tovik {
namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Count = Outcome::DispatchUnitCount;
using Policy = Outcome::SuccessPolicy;
using Requirement = Policy::DispatchedUnitCountRequirement;
using Projection = Outcome::Projection;
using R = Outcome::Route;
using Kind = platform::json::DecodingError::Kind;
using platform::testing::expectJsonEquals;
using testing::editedJson;
using testing::failsAsCorrupted;
using testing::failsWith;
using testing::fromPlainJson;
using testing::MemberEdit;
using testing::plainJson;

const Delivery kAxBackground{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
const Delivery kAxForeground{Delivery::Mechanism::accessibilityAction, Delivery::Mode::foreground};
const Delivery kEventsBackground{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background};

Count count(std::int64_t value) { return *Count::make(value); }

Outcome unverified(Delivery delivery, std::optional<Count> unitCount,
                   Outcome::DispatchedUnverifiedEvidence evidence = Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                   R route = R::local) {
    return Outcome::dispatchedUnverified(route, delivery, evidence, unitCount);
}

// One outcome per state (background accessibility delivery where one is carried).
struct StateSample {
    Outcome outcome;
    bool mutationDispatched;
    bool retrySafe;
    bool requiresFreshObservation;
};

std::vector<StateSample> stateSamples() {
    return {
        {Outcome::confirmedChange(R::local, kAxBackground, count(1)), true, false, false},
        {Outcome::confirmedNoChange(R::local), false, false, false},
        {Outcome::partial(R::local, kAxBackground, count(1)), true, false, false},
        {unverified(kAxBackground, count(1)), true, false, true},
        {Outcome::suspectedNoop(R::local, kAxBackground, count(1)), true, true, false},
        {Outcome::refused(R::local, Outcome::RefusalReason::targetUnavailable), false, true, false},
        {Outcome::indeterminate(R::local, kAxBackground, Outcome::IndeterminateEvidence::responseLost, count(1)), true,
         false, true},
    };
}

// Success policies

TEST(SuccessPolicy, PresetsAcceptTheirStates) {
    using S = Outcome::State;
    struct PresetCase {
        std::string name;
        Policy policy;
        std::vector<S> accepted;
    };
    const std::vector<PresetCase> presets = {
        {"confirmed", Policy::confirmed(), {S::confirmedChange, S::confirmedNoChange}},
        {"confirmedOrDispatched", Policy::confirmedOrDispatched(),
         {S::confirmedChange, S::confirmedNoChange, S::dispatchedUnverified}},
        {"observation", Policy::observation(),
         {S::confirmedChange, S::confirmedNoChange, S::dispatchedUnverified, S::suspectedNoop}},
        {"confirmed(requiring: background)", Policy::confirmed(Delivery::Mode::background),
         {S::confirmedChange, S::confirmedNoChange}},
        {"confirmedOrDispatched(requiring: background)", Policy::confirmedOrDispatched(Delivery::Mode::background),
         {S::confirmedChange, S::confirmedNoChange, S::dispatchedUnverified}},
        {"observation(requiring: background)", Policy::observation(Delivery::Mode::background),
         {S::confirmedChange, S::confirmedNoChange, S::dispatchedUnverified, S::suspectedNoop}},
        {"confirmedNoChangeOrDispatched", Policy::confirmedNoChangeOrDispatched(kAxBackground, std::nullopt),
         {S::confirmedNoChange, S::dispatchedUnverified}},
    };
    for (const PresetCase& preset : presets) {
        for (const StateSample& sample : stateSamples()) {
            SCOPED_TRACE(preset.name + " / " + std::string(platform::rawValue(sample.outcome.state())));
            const bool expected =
                std::find(preset.accepted.begin(), preset.accepted.end(), sample.outcome.state()) != preset.accepted.end();
            EXPECT_EQ(preset.policy.accepts(sample.outcome), expected);
            EXPECT_EQ(sample.outcome.isAccepted(preset.policy), expected);
        }
    }
}

TEST(SuccessPolicy, PublicFieldsOfThePresets) {
    EXPECT_FALSE(Policy::confirmed().acceptsDispatchedUnverified());
    EXPECT_FALSE(Policy::confirmed().acceptsSuspectedNoop());
    EXPECT_EQ(Policy::confirmed().requiredDeliveryMode(), std::nullopt);
    EXPECT_TRUE(Policy::confirmedOrDispatched().acceptsDispatchedUnverified());
    EXPECT_FALSE(Policy::confirmedOrDispatched().acceptsSuspectedNoop());
    EXPECT_TRUE(Policy::observation().acceptsSuspectedNoop());
    EXPECT_EQ(Policy::observation(Delivery::Mode::foreground).requiredDeliveryMode(), Delivery::Mode::foreground);
    EXPECT_EQ(Policy(true, false, std::nullopt), Policy::confirmedOrDispatched());
    EXPECT_EQ(Policy(true, true, Delivery::Mode::background), Policy::observation(Delivery::Mode::background));
    EXPECT_NE(Policy::confirmed(), Policy::confirmed(Delivery::Mode::background));
    // Same public fields, different hidden ones.
    EXPECT_NE(Policy::confirmedNoChangeOrDispatched(kAxBackground, std::nullopt), Policy(true, false, std::nullopt));
    EXPECT_NE(Policy::confirmedNoChangeOrDispatched(kAxBackground, Requirement::exact(count(2))),
              Policy::confirmedNoChangeOrDispatched(kAxBackground, Requirement::exact(count(3))));
}

TEST(SuccessPolicy, RequiredModeChecksTheDeliveryButNotOnAConfirmedNoChange) {
    const Policy background = Policy::confirmed(Delivery::Mode::background);
    EXPECT_FALSE(background.accepts(Outcome::confirmedChange(R::local, kAxForeground, std::nullopt)));
    EXPECT_TRUE(background.accepts(Outcome::confirmedChange(R::local, kAxBackground, std::nullopt)));
    EXPECT_TRUE(background.accepts(Outcome::confirmedNoChange(R::bridge)));

    const Policy dispatched = Policy::confirmedOrDispatched(Delivery::Mode::foreground);
    EXPECT_TRUE(dispatched.accepts(unverified(kAxForeground, std::nullopt)));
    EXPECT_FALSE(dispatched.accepts(unverified(kAxBackground, std::nullopt)));
    const Policy observation = Policy::observation(Delivery::Mode::background);
    EXPECT_FALSE(observation.accepts(Outcome::suspectedNoop(R::local, kAxForeground, std::nullopt)));
}

TEST(SuccessPolicy, ExactDeliveryAndUnitCountRequirements) {
    const Policy exact3 = Policy::confirmedNoChangeOrDispatched(kAxBackground, Requirement::exact(count(3)));
    EXPECT_TRUE(exact3.accepts(unverified(kAxBackground, count(3))));
    EXPECT_TRUE(exact3.accepts(unverified(kAxBackground, count(3),
                                          Outcome::DispatchedUnverifiedEvidence::operationStillRunning, R::bridge)));
    EXPECT_FALSE(exact3.accepts(unverified(kAxBackground, count(2))));
    EXPECT_FALSE(exact3.accepts(unverified(kAxBackground, std::nullopt)));
    EXPECT_FALSE(exact3.accepts(unverified(kEventsBackground, count(3))));
    EXPECT_FALSE(exact3.accepts(unverified(kAxForeground, count(3))));
    EXPECT_FALSE(exact3.accepts(Outcome::confirmedChange(R::local, kAxBackground, count(3))));
    EXPECT_TRUE(exact3.accepts(Outcome::confirmedNoChange(R::local)));

    const Policy required = Policy::confirmedNoChangeOrDispatched(kAxBackground, Requirement::required());
    EXPECT_TRUE(required.accepts(unverified(kAxBackground, count(1))));
    EXPECT_TRUE(required.accepts(unverified(kAxBackground, count(99))));
    EXPECT_FALSE(required.accepts(unverified(kAxBackground, std::nullopt)));

    const Policy anyCount = Policy::confirmedNoChangeOrDispatched(kAxBackground, std::nullopt);
    EXPECT_TRUE(anyCount.accepts(unverified(kAxBackground, std::nullopt)));
    EXPECT_FALSE(anyCount.accepts(unverified(kEventsBackground, std::nullopt)));
}

TEST(SuccessPolicy, RequirementEquality) {
    EXPECT_EQ(Requirement::exact(count(2)), Requirement::exact(count(2)));
    EXPECT_NE(Requirement::exact(count(2)), Requirement::exact(count(3)));
    EXPECT_NE(Requirement::exact(count(1)), Requirement::required());
    EXPECT_EQ(Requirement::required(), Requirement::required());
}

// Projection

TEST(Projection, CompatibilityBooleansFollowTheState) {
    for (const StateSample& sample : stateSamples()) {
        SCOPED_TRACE(std::string(platform::rawValue(sample.outcome.state())));
        const Projection projection = sample.outcome.projection();
        EXPECT_EQ(projection.outcome(), sample.outcome);
        EXPECT_EQ(projection.mutationDispatched(), sample.mutationDispatched);
        EXPECT_EQ(projection.retrySafe(), sample.retrySafe);
        EXPECT_EQ(projection.requiresFreshObservation(), sample.requiresFreshObservation);
        EXPECT_EQ(Projection(sample.outcome), projection);

        const std::string json = plainJson(projection);
        EXPECT_EQ(fromPlainJson<Projection>(json), projection);
        // The outcome's own JSON plus the three booleans.
        platform::json::Value expected = platform::json::parse(plainJson(sample.outcome));
        expected.set("mutation_dispatched", sample.mutationDispatched);
        expected.set("retry_safe", sample.retrySafe);
        expected.set("requires_fresh_observation", sample.requiresFreshObservation);
        expectJsonEquals(json, platform::json::write(expected, platform::json::CoderOptions::plain()));
    }
}

TEST(Projection, ExposesTheOutcomeFields) {
    const Projection withDelivery = unverified(kEventsBackground, count(6)).projection();
    EXPECT_EQ(withDelivery.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(withDelivery.effect(), Outcome::Effect::unverifiable);
    EXPECT_EQ(withDelivery.route(), R::local);
    EXPECT_EQ(withDelivery.evidence(), Outcome::Evidence::deliveryAccepted);
    EXPECT_EQ(withDelivery.deliveryMechanism(), Delivery::Mechanism::processTargetedEvents);
    EXPECT_EQ(withDelivery.deliveryMode(), Delivery::Mode::background);
    EXPECT_EQ(withDelivery.dispatchedUnitCount(), count(6));
    EXPECT_EQ(withDelivery.retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(withDelivery.escalation(), Outcome::Escalation::observeBeforeRetry);
    EXPECT_EQ(withDelivery.refusalReason(), std::nullopt);

    const Projection refusal = Outcome::refused(R::bridge, Outcome::RefusalReason::requestCancelled).projection();
    EXPECT_EQ(refusal.deliveryMechanism(), std::nullopt);
    EXPECT_EQ(refusal.deliveryMode(), std::nullopt);
    EXPECT_EQ(refusal.dispatchedUnitCount(), std::nullopt);
    EXPECT_EQ(refusal.refusalReason(), Outcome::RefusalReason::requestCancelled);
    EXPECT_EQ(refusal.dispatchState(), Outcome::DispatchState::none());
}

TEST(Projection, KeysFollowTheOutcomeKeysInOrder) {
    EXPECT_EQ(plainJson(Outcome::confirmedNoChange(R::local).projection()),
              R"({"state":"confirmed_no_change","effect":"confirmed","route":"local","evidence":"verified_no_change",)"
              R"("dispatch_state":"none","retry_safety":"not_applicable","escalation":"none",)"
              R"("mutation_dispatched":false,"retry_safe":false,"requires_fresh_observation":false})");
}

TEST(Projection, DecodingRefusesContradictingBooleansInKeyOrder) {
    const std::string contradiction = "Compatibility field contradicts the validated desktop action outcome";
    const std::string unverifiedJson = plainJson(unverified(kAxBackground, count(2)).projection());
    using M = MemberEdit;
    EXPECT_TRUE(failsAsCorrupted<Projection>(editedJson(unverifiedJson, {M::set("retry_safe", true)}), "retry_safe",
                                             contradiction));
    EXPECT_TRUE(failsAsCorrupted<Projection>(
        editedJson(unverifiedJson, {M::set("retry_safe", true), M::set("mutation_dispatched", false)}),
        "mutation_dispatched", contradiction));
    EXPECT_TRUE(failsAsCorrupted<Projection>(
        editedJson(unverifiedJson, {M::set("retry_safe", true), M::set("requires_fresh_observation", false)}),
        "retry_safe", contradiction));
    EXPECT_TRUE(failsAsCorrupted<Projection>(editedJson(unverifiedJson, {M::set("requires_fresh_observation", false)}),
                                             "requires_fresh_observation", contradiction));

    EXPECT_TRUE(failsWith<Projection>(editedJson(unverifiedJson, {M::remove("requires_fresh_observation")}),
                                      Kind::keyNotFound, "requires_fresh_observation"));
    EXPECT_TRUE(failsWith<Projection>(editedJson(unverifiedJson, {M::set("retry_safe", "false")}), Kind::typeMismatch,
                                      "retry_safe"));
    EXPECT_TRUE(failsWith<Projection>(editedJson(unverifiedJson, {M::set("mutation_dispatched", nullptr)}),
                                      Kind::valueNotFound, "mutation_dispatched"));
}

TEST(Projection, AnInconsistentOutcomeFailsWithTheOutcomeError) {
    const std::string json = plainJson(unverified(kAxBackground, count(2)).projection());
    // The booleans would also contradict a safe retry; the outcome's own check comes first.
    EXPECT_TRUE(failsAsCorrupted<Projection>(editedJson(json, {MemberEdit::set("retry_safety", "safe")}), "state",
                                             "Desktop action fields are inconsistent with state dispatched_unverified"));
    EXPECT_TRUE(failsAsCorrupted<Projection>(editedJson(json, {MemberEdit::remove("delivery_mode"),
                                                               MemberEdit::remove("retry_safe")}),
                                             "delivery_mode", "Delivery mechanism and mode must be encoded together"));
}

TEST(Projection, PreDispatchRefusalOnlyForARetrySafeUndispatchedLegacyPair) {
    const Projection expected = Outcome::refused(R::bridge, Outcome::RefusalReason::targetUnavailable).projection();
    EXPECT_EQ(Outcome::preDispatchRefusalProjection(R::bridge, Outcome::RefusalReason::targetUnavailable), expected);
    EXPECT_EQ(Outcome::preDispatchRefusalProjection(R::bridge, Outcome::RefusalReason::targetUnavailable, true, false),
              expected);
    const std::vector<std::pair<std::optional<bool>, std::optional<bool>>> refusedPairs = {
        {true, std::nullopt}, {std::nullopt, false}, {false, false}, {true, true}, {std::nullopt, std::nullopt}};
    for (const auto& [retrySafe, dispatched] : refusedPairs) {
        EXPECT_EQ(Outcome::preDispatchRefusalProjection(R::bridge, Outcome::RefusalReason::targetUnavailable, retrySafe,
                                                        dispatched),
                  std::nullopt);
    }
}

// Transforms

TEST(Transforms, ConfirmingADispatchedOutcome) {
    const Outcome dispatched = unverified(kEventsBackground, count(2), Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                          R::bridge);
    EXPECT_EQ(dispatched.confirmingDispatchedOutcome(true), Outcome::confirmedChange(R::bridge, kEventsBackground, count(2)));
    EXPECT_EQ(dispatched.confirmingDispatchedOutcome(false), Outcome::confirmedNoChange(R::bridge));
    EXPECT_EQ(dispatched.confirmingDispatchedOutcome(std::nullopt), dispatched);
    EXPECT_EQ(unverified(kAxBackground, std::nullopt).confirmingDispatchedOutcome(true),
              Outcome::confirmedChange(R::local, kAxBackground, std::nullopt));
    for (const StateSample& sample : stateSamples()) {
        if (sample.outcome.state() == Outcome::State::dispatchedUnverified) continue;
        SCOPED_TRACE(std::string(platform::rawValue(sample.outcome.state())));
        EXPECT_EQ(sample.outcome.confirmingDispatchedOutcome(true), sample.outcome);
        EXPECT_EQ(sample.outcome.confirmingDispatchedOutcome(false), sample.outcome);
    }
}

TEST(Transforms, ReprojectingTheDelivery) {
    const Delivery next = kAxForeground;
    using UE = Outcome::DispatchedUnverifiedEvidence;
    using IE = Outcome::IndeterminateEvidence;
    struct Case {
        Outcome before;
        Outcome after;
    };
    const std::vector<Case> cases = {
        {Outcome::confirmedChange(R::bridge, kEventsBackground, count(2)),
         Outcome::confirmedChange(R::bridge, next, count(2))},
        {Outcome::confirmedNoChange(R::bridge), Outcome::confirmedNoChange(R::bridge)},
        {Outcome::partial(R::local, kEventsBackground, std::nullopt), Outcome::partial(R::local, next, std::nullopt)},
        {unverified(kEventsBackground, count(3), UE::operationStillRunning, R::bridge),
         unverified(next, count(3), UE::operationStillRunning, R::bridge)},
        {Outcome::suspectedNoop(R::local, kEventsBackground, count(1)), Outcome::suspectedNoop(R::local, next, count(1))},
        {Outcome::refused(R::local, Outcome::RefusalReason::invalidRequest),
         Outcome::refused(R::local, Outcome::RefusalReason::invalidRequest)},
        {Outcome::indeterminate(R::local, std::nullopt, IE::responseLost, count(2)),
         Outcome::indeterminate(R::local, std::nullopt, IE::responseLost, count(2))},
        {Outcome::indeterminate(R::bridge, kEventsBackground, IE::completionUnknown, std::nullopt),
         Outcome::indeterminate(R::bridge, next, IE::completionUnknown, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plainJson(c.before));
        EXPECT_EQ(c.before.reprojectingDelivery(next), c.after);
    }
}

TEST(Transforms, FillingAMissingUnitCount) {
    const Count four = count(4);
    using UE = Outcome::DispatchedUnverifiedEvidence;
    using IE = Outcome::IndeterminateEvidence;
    struct Case {
        Outcome before;
        Outcome after;
    };
    const std::vector<Case> cases = {
        {Outcome::confirmedChange(R::local, kAxBackground, std::nullopt),
         Outcome::confirmedChange(R::local, kAxBackground, four)},
        {Outcome::confirmedChange(R::local, kAxBackground, count(5)),
         Outcome::confirmedChange(R::local, kAxBackground, count(5))},
        {unverified(kAxBackground, std::nullopt, UE::operationStillRunning, R::bridge),
         unverified(kAxBackground, four, UE::operationStillRunning, R::bridge)},
        {Outcome::suspectedNoop(R::bridge, kAxBackground, std::nullopt),
         Outcome::suspectedNoop(R::bridge, kAxBackground, four)},
        {Outcome::partial(R::local, kAxBackground, std::nullopt), Outcome::partial(R::local, kAxBackground, std::nullopt)},
        {Outcome::indeterminate(R::local, kAxBackground, IE::responseLost, std::nullopt),
         Outcome::indeterminate(R::local, kAxBackground, IE::responseLost, std::nullopt)},
        {Outcome::confirmedNoChange(R::local), Outcome::confirmedNoChange(R::local)},
        {Outcome::refused(R::local, Outcome::RefusalReason::permissionDenied),
         Outcome::refused(R::local, Outcome::RefusalReason::permissionDenied)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plainJson(c.before));
        EXPECT_EQ(c.before.fillingSuccessfulDispatchUnitCount(four), c.after);
    }
}

} // namespace
} // namespace tovik

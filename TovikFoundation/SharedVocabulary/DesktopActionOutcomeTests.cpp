/*
 * Checks how a desktop action outcome, its unit count, its dispatch state, its delivery pair and a
 * separate target receipt are built, compared and turned into JSON and back. One table of factory
 * results, each paired with its expected JSON, feeds the round-trip, effect and rerouting tests,
 * so a new row is picked up by all three. The decoding tests work the other way: they start from
 * valid JSON constants, edit a member or two, and expect a given error kind at a given key.
 * Several of those cases break two rules at once, which fixes the order in which the decoder
 * applies its checks as well as the checks themselves.
 */
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/SharedVocabularyTesting.hpp"

namespace tovik {
namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Count = Outcome::DispatchUnitCount;
using Kind = platform::json::DecodingError::Kind;
using platform::testing::expectJsonEquals;
using testing::editedJson;
using testing::failsAsCorrupted;
using testing::failsWith;
using testing::fromPlainJson;
using testing::MemberEdit;
using testing::plainJson;

// The two deliveries differ in both mechanism and mode, so an encoder that wrote a fixed value for
// either member would fail at least one factory row.
const Delivery kAxBackground{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
const Delivery kEventsForeground{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::foreground};

// Dereferences the result of make without looking at it, so the argument must be at least 1. For
// zero or a negative value make gives back an empty result, and those inputs are tested through
// Count::make directly.
Count count(std::int64_t value) { return *Count::make(value); }

// Pairs a factory's result with the JSON written out by hand, so the encoder is measured against
// something it did not produce itself.
struct FactoryCase {
    // Goes into the failure trace, since the loops run many rows through the same expectations and
    // a failure would otherwise not say which row it came from.
    std::string name;
    Outcome outcome;
    // Spans several source lines and so contains line breaks and indentation that the encoder does
    // not write. It suits a comparison of JSON values, not of raw text.
    std::string json;
};

// Every factory, with and without its optional parts, and the JSON each must produce.
std::vector<FactoryCase> factoryCases() {
    using R = Outcome::Route;
    // The rows reach all seven states in the effect table further down. An optional part that was
    // not supplied leaves its key out of the JSON rather than writing null. Retry safety follows
    // the state: refused and suspected_noop are safe, the two confirmed states are not_applicable,
    // and partial, dispatched_unverified and indeterminate are unsafe because something was, or
    // may have been, sent.
    return {
        {"refused", Outcome::refused(R::bridge, Outcome::RefusalReason::permissionDenied),
         R"({"state":"refused","effect":"refused","route":"bridge","evidence":"request_refused",
             "dispatch_state":"none","retry_safety":"safe","escalation":"grant_permission",
             "refusal_reason":"permission_denied"})"},
        {"confirmedChange with count", Outcome::confirmedChange(R::local, kAxBackground, count(3)),
         R"({"state":"confirmed_change","effect":"confirmed","route":"local",
             "delivery_mechanism":"accessibility_action","delivery_mode":"background","evidence":"verified_change",
             "dispatch_state":"dispatched","dispatched_unit_count":3,"retry_safety":"not_applicable",
             "escalation":"none"})"},
        {"confirmedChange without count", Outcome::confirmedChange(R::local, kAxBackground, std::nullopt),
         R"({"state":"confirmed_change","effect":"confirmed","route":"local",
             "delivery_mechanism":"accessibility_action","delivery_mode":"background","evidence":"verified_change",
             "dispatch_state":"dispatched","retry_safety":"not_applicable","escalation":"none"})"},
        {"confirmedNoChange", Outcome::confirmedNoChange(R::bridge),
         R"({"state":"confirmed_no_change","effect":"confirmed","route":"bridge","evidence":"verified_no_change",
             "dispatch_state":"none","retry_safety":"not_applicable","escalation":"none"})"},
        {"partial with count", Outcome::partial(R::bridge, kEventsForeground, count(2)),
         R"({"state":"partial","effect":"partial","route":"bridge","delivery_mechanism":"process_targeted_events",
             "delivery_mode":"foreground","evidence":"primary_change_verified_cleanup_failed",
             "dispatch_state":"dispatched","dispatched_unit_count":2,"retry_safety":"unsafe",
             "escalation":"recover_side_effect"})"},
        {"partial without count", Outcome::partial(R::local, kEventsForeground, std::nullopt),
         R"({"state":"partial","effect":"partial","route":"local","delivery_mechanism":"process_targeted_events",
             "delivery_mode":"foreground","evidence":"primary_change_verified_cleanup_failed",
             "dispatch_state":"dispatched","retry_safety":"unsafe","escalation":"recover_side_effect"})"},
        {"dispatchedUnverified accepted",
         Outcome::dispatchedUnverified(R::local, kAxBackground,
                                       Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, count(1)),
         R"({"state":"dispatched_unverified","effect":"unverifiable","route":"local",
             "delivery_mechanism":"accessibility_action","delivery_mode":"background","evidence":"delivery_accepted",
             "dispatch_state":"dispatched","dispatched_unit_count":1,"retry_safety":"unsafe",
             "escalation":"observe_before_retry"})"},
        {"dispatchedUnverified still running",
         Outcome::dispatchedUnverified(R::bridge, kEventsForeground,
                                       Outcome::DispatchedUnverifiedEvidence::operationStillRunning, std::nullopt),
         R"({"state":"dispatched_unverified","effect":"unverifiable","route":"bridge",
             "delivery_mechanism":"process_targeted_events","delivery_mode":"foreground",
             "evidence":"operation_still_running","dispatch_state":"dispatched","retry_safety":"unsafe",
             "escalation":"observe_before_retry"})"},
        {"suspectedNoop with count", Outcome::suspectedNoop(R::local, kAxBackground, count(7)),
         R"({"state":"suspected_noop","effect":"suspected_noop","route":"local",
             "delivery_mechanism":"accessibility_action","delivery_mode":"background","evidence":"observed_no_change",
             "dispatch_state":"dispatched","dispatched_unit_count":7,"retry_safety":"safe",
             "escalation":"refresh_target"})"},
        {"suspectedNoop without count", Outcome::suspectedNoop(R::local, kAxBackground, std::nullopt),
         R"({"state":"suspected_noop","effect":"suspected_noop","route":"local",
             "delivery_mechanism":"accessibility_action","delivery_mode":"background","evidence":"observed_no_change",
             "dispatch_state":"dispatched","retry_safety":"safe","escalation":"refresh_target"})"},
        {"indeterminate with delivery",
         Outcome::indeterminate(R::bridge, kEventsForeground, Outcome::IndeterminateEvidence::responseLost, count(4)),
         R"({"state":"indeterminate","effect":"unverifiable","route":"bridge",
             "delivery_mechanism":"process_targeted_events","delivery_mode":"foreground","evidence":"response_lost",
             "dispatch_state":"may_have_dispatched","dispatched_unit_count":4,"retry_safety":"unsafe",
             "escalation":"observe_before_retry"})"},
        {"indeterminate without delivery",
         Outcome::indeterminate(R::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                                std::nullopt),
         R"({"state":"indeterminate","effect":"unverifiable","route":"local","evidence":"completion_unknown",
             "dispatch_state":"may_have_dispatched","retry_safety":"unsafe","escalation":"observe_before_retry"})"},
    };
}

// Two comparisons are needed. Matching the handwritten JSON catches an encoder and decoder that
// agree with each other on a wrong name, and decoding back catches a part of the outcome that does
// not survive the trip.
TEST(DesktopActionOutcome, FactoriesEncodeTheirStateTableRowAndDecodeBackEqual) {
    for (const FactoryCase& c : factoryCases()) {
        SCOPED_TRACE(c.name);
        const std::string json = plainJson(c.outcome);
        expectJsonEquals(json, c.json);
        // Decodes the encoder's own output, not the handwritten text, so this is a true round
        // trip.
        EXPECT_EQ(fromPlainJson<Outcome>(json), c.outcome);
    }
}

// Compares the exact text, so key order and the absence of whitespace both matter here. Two
// outcomes are needed because no single one has all the keys: a confirmed change has no refusal
// reason, and a refusal has neither a delivery nor a unit count.
TEST(DesktopActionOutcome, KeysAreWrittenInTheDocumentedOrder) {
    const Outcome outcome = Outcome::confirmedChange(Outcome::Route::local, kAxBackground, count(3));
    EXPECT_EQ(plainJson(outcome),
              R"({"state":"confirmed_change","effect":"confirmed","route":"local",)"
              R"("delivery_mechanism":"accessibility_action","delivery_mode":"background",)"
              R"("evidence":"verified_change","dispatch_state":"dispatched","dispatched_unit_count":3,)"
              R"("retry_safety":"not_applicable","escalation":"none"})");
    // With the delivery and count keys left out, the remaining keys keep their relative order, and
    // refusal_reason comes last, after escalation.
    EXPECT_EQ(plainJson(Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest)),
              R"({"state":"refused","effect":"refused","route":"local","evidence":"request_refused",)"
              R"("dispatch_state":"none","retry_safety":"safe","escalation":"correct_request",)"
              R"("refusal_reason":"invalid_request"})");
}

// The caller of refused passes only a reason; the escalation is derived from it. For example,
// permissionDenied must yield grantPermission without being told so.
TEST(DesktopActionOutcome, RefusalEscalationFollowsTheReason) {
    using Reason = Outcome::RefusalReason;
    using E = Outcome::Escalation;
    // The mapping is many to one: invalidRequest, foregroundConsentRequired and
    // operationUnsupported all lead to correctRequest, so the reason cannot be recovered from the
    // escalation. A cancelled request is the one refusal here that asks for no follow-up.
    const std::vector<std::pair<Reason, E>> table = {
        {Reason::invalidRequest, E::correctRequest},
        {Reason::permissionDenied, E::grantPermission},
        {Reason::targetUnavailable, E::refreshTarget},
        {Reason::transportSessionUnavailable, E::reconnectSession},
        {Reason::requestCancelled, E::none},
        {Reason::runtimeIncompatible, E::updateRuntime},
        {Reason::foregroundConsentRequired, E::correctRequest},
        {Reason::operationUnsupported, E::correctRequest},
    };
    // Makes a newly added reason fail the test until it gets a row. Only the sizes are compared,
    // so the rows must name distinct reasons: a repeated one could hide a missing one.
    ASSERT_EQ(table.size(), platform::enumCaseCount<Reason>());
    for (const auto& [reason, escalation] : table) {
        SCOPED_TRACE(std::string(platform::rawValue(reason)));
        const Outcome outcome = Outcome::refused(Outcome::Route::bridge, reason);
        EXPECT_EQ(outcome.escalation(), escalation);
        EXPECT_EQ(outcome.refusalReason(), reason);
        // The decoder rejects a refusal whose escalation does not fit its reason, so this also
        // shows that encoder and decoder use the same mapping for each row.
        EXPECT_EQ(fromPlainJson<Outcome>(plainJson(outcome)), outcome);
    }
}

// Effect is a coarser view of the state: seven states share five effects. Both confirmed states
// give confirmed, and both dispatchedUnverified and indeterminate give unverifiable, so code that
// must tell those apart has to look at the state.
TEST(DesktopActionOutcome, EffectAndConfirmationFollowTheState) {
    using S = Outcome::State;
    using E = Outcome::Effect;
    const std::vector<std::pair<S, E>> expected = {
        {S::confirmedChange, E::confirmed},     {S::confirmedNoChange, E::confirmed},
        {S::partial, E::partial},               {S::dispatchedUnverified, E::unverifiable},
        {S::suspectedNoop, E::suspectedNoop},   {S::refused, E::refused},
        {S::indeterminate, E::unverifiable},
    };
    for (const FactoryCase& c : factoryCases()) {
        SCOPED_TRACE(c.name);
        // Guards against a silent pass. A factory row whose state has no entry in the table would
        // skip the whole inner loop without running one expectation.
        bool found = false;
        for (const auto& [state, effect] : expected) {
            if (state != c.outcome.state()) continue;
            found = true;
            EXPECT_EQ(c.outcome.effect(), effect);
            // Confirmed means that the result was verified, not that something changed:
            // confirmedNoChange must answer true, while partial must answer false although its
            // main change was verified.
            EXPECT_EQ(c.outcome.isConfirmed(), effect == E::confirmed);
        }
        EXPECT_TRUE(found);
    }
}

// Runs over all factory rows because the optional parts differ between them; a copy that lost the
// refusal reason, say, would show only on the refused row.
TEST(DesktopActionOutcome, RoutedChangesOnlyTheRoute) {
    for (const FactoryCase& c : factoryCases()) {
        SCOPED_TRACE(c.name);
        // Covers the route the outcome already has as well as the others, so rerouting to the same
        // route must leave it unchanged.
        for (const auto route : platform::allCases<Outcome::Route>()) {
            const Outcome moved = c.outcome.routed(route);
            EXPECT_EQ(moved.route(), route);
            EXPECT_EQ(moved.state(), c.outcome.state());
            EXPECT_EQ(moved.delivery(), c.outcome.delivery());
            EXPECT_EQ(moved.evidence(), c.outcome.evidence());
            EXPECT_EQ(moved.dispatchState(), c.outcome.dispatchState());
            EXPECT_EQ(moved.retrySafety(), c.outcome.retrySafety());
            EXPECT_EQ(moved.escalation(), c.outcome.escalation());
            EXPECT_EQ(moved.refusalReason(), c.outcome.refusalReason());
            // Routing back and comparing whole outcomes covers whatever equality looks at, beyond
            // the accessors listed above. For a local row moved to bridge, this is local to bridge
            // to local.
            EXPECT_EQ(moved.routed(c.outcome.route()), c.outcome);
        }
    }
}

// Changes one factory argument at a time against the same base, so each inequality can come only
// from that argument. A missing count must also differ from a known one, not act as a wildcard.
TEST(DesktopActionOutcome, EqualityComparesEveryField) {
    const Outcome base = Outcome::confirmedChange(Outcome::Route::local, kAxBackground, count(2));
    EXPECT_EQ(base, Outcome::confirmedChange(Outcome::Route::local, kAxBackground, count(2)));
    EXPECT_NE(base, Outcome::confirmedChange(Outcome::Route::bridge, kAxBackground, count(2)));
    EXPECT_NE(base, Outcome::confirmedChange(Outcome::Route::local, kEventsForeground, count(2)));
    EXPECT_NE(base, Outcome::confirmedChange(Outcome::Route::local, kAxBackground, count(3)));
    EXPECT_NE(base, Outcome::confirmedChange(Outcome::Route::local, kAxBackground, std::nullopt));
    // Both reasons escalate to correctRequest and the route is the same, so the refusal reason
    // itself has to take part in the comparison for these two to differ.
    EXPECT_NE(Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest),
              Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::operationUnsupported));
}

// Construction goes through make, which refuses anything below 1, so code holding a count never
// needs to handle zero. An unknown number is expressed by having no count at all.
TEST(DispatchUnitCount, OnlyPositiveValuesExist) {
    EXPECT_FALSE(Count::make(0));
    EXPECT_FALSE(Count::make(-3));
    // The extremes of the 64-bit range are included: the smallest value must be refused like any
    // other negative, and the largest must come through unchanged.
    EXPECT_FALSE(Count::make(std::numeric_limits<std::int64_t>::min()));
    // Asserts rather than expects, because the next line dereferences the same kind of result and
    // must not run on an empty one.
    ASSERT_TRUE(Count::make(1));
    EXPECT_EQ(Count::make(1)->rawValue(), 1);
    EXPECT_EQ(Count::make(std::numeric_limits<std::int64_t>::max())->rawValue(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Count::one().rawValue(), 1);
    EXPECT_EQ(Count::one(), count(1));
    EXPECT_NE(count(1), count(2));
}

// The positive rule holds on decoding too, so JSON cannot bring in a count that make would have
// refused.
TEST(DispatchUnitCount, CodesAsABareIntegerAndRefusesValuesBelowOne) {
    EXPECT_EQ(plainJson(count(5)), "5");
    EXPECT_EQ(fromPlainJson<Count>("5"), count(5));
    EXPECT_TRUE(failsAsCorrupted<Count>("0", "", "A dispatched unit count must be positive"));
    EXPECT_TRUE(failsAsCorrupted<Count>("-1", "", "A dispatched unit count must be positive"));
    // A quoted number is not converted. It fails as a type mismatch, a different kind from the
    // corrupted-data error given to an integer that is out of range.
    EXPECT_TRUE(failsWith<Count>(R"("5")", Kind::typeMismatch, ""));
    // Inside an array the failure carries the position of the bad element. Here 1 decodes, 0 is
    // refused, and the path names index 1, counted from zero.
    EXPECT_TRUE(failsAsCorrupted<std::vector<Count>>("[1,0]", "Index 1", "A dispatched unit count must be positive"));
}

// An empty unit count is ambiguous by itself: it occurs for none and also for a dispatch of
// unknown size. Code that needs to know whether something went out should ask mutationDispatched
// instead.
TEST(DispatchState, UnitCountAndMutationDispatchedFollowTheCase) {
    using DS = Outcome::DispatchState;
    EXPECT_EQ(DS::dispatched(count(2)).unitCount(), count(2));
    EXPECT_EQ(DS::dispatched(std::nullopt).unitCount(), std::nullopt);
    EXPECT_EQ(DS::mayHaveDispatched(count(4)).unitCount(), count(4));
    EXPECT_EQ(DS::none().unitCount(), std::nullopt);
    EXPECT_TRUE(DS::dispatched(std::nullopt).mutationDispatched());
    // A possible dispatch counts as dispatched, so uncertainty falls on the side of assuming that
    // the target may have been changed.
    EXPECT_TRUE(DS::mayHaveDispatched(std::nullopt).mutationDispatched());
    EXPECT_FALSE(DS::none().mutationDispatched());
    // The same count under different cases must stay unequal; comparing counts alone would merge a
    // certain dispatch with a possible one.
    EXPECT_NE(DS::dispatched(count(2)), DS::mayHaveDispatched(count(2)));
    EXPECT_NE(DS::dispatched(count(2)), DS::dispatched(std::nullopt));
    EXPECT_EQ(DS::none(), DS::none());
}

// By itself a delivery uses the short keys mechanism and mode. Within an outcome the same two
// values sit flat under delivery_mechanism and delivery_mode, so the two forms are not
// interchangeable.
TEST(Delivery, StandaloneFormHasMechanismAndMode) {
    expectJsonEquals(plainJson(kEventsForeground), R"({"mechanism":"process_targeted_events","mode":"foreground"})");
    EXPECT_EQ(fromPlainJson<Delivery>(R"({"mechanism":"capture_pipeline","mode":"background"})"),
              (Delivery{Delivery::Mechanism::capturePipeline, Delivery::Mode::background}));
    // Both members are required in this form, and the error names the absent one. In an outcome
    // the pair may be left out, but only as a whole.
    EXPECT_TRUE(failsWith<Delivery>(R"({"mechanism":"composite"})", Kind::keyNotFound, "mode"));
    EXPECT_TRUE(failsWith<Delivery>(R"({"mechanism":"teleport","mode":"background"})", Kind::dataCorrupted,
                                    "mechanism"));
}

// A valid object to break one rule at a time.
const char* const kConfirmedChangeJson =
    R"({"state":"confirmed_change","effect":"confirmed","route":"local","delivery_mechanism":"accessibility_action",
        "delivery_mode":"background","evidence":"verified_change","dispatch_state":"dispatched",
        "dispatched_unit_count":2,"retry_safety":"not_applicable","escalation":"none"})";
// The reason and escalation here are a matching pair, permission_denied with grant_permission.
// Replacing either one alone with a value that does not fit makes the object invalid.
const char* const kRefusedJson =
    R"({"state":"refused","effect":"refused","route":"bridge","evidence":"request_refused","dispatch_state":"none",
        "retry_safety":"safe","escalation":"grant_permission","refusal_reason":"permission_denied"})";
// Has neither a delivery nor a count, which this state allows. That lets a test add a single bad
// count without touching other members.
const char* const kIndeterminateJson =
    R"({"state":"indeterminate","effect":"unverifiable","route":"local","evidence":"completion_unknown",
        "dispatch_state":"may_have_dispatched","retry_safety":"unsafe","escalation":"observe_before_retry"})";
// Carries a delivery because this state requires one; removing both delivery keys passes the
// pairing rule and then fails against the state.
const char* const kSuspectedNoopJson =
    R"({"state":"suspected_noop","effect":"suspected_noop","route":"local","delivery_mechanism":"global_events",
        "delivery_mode":"foreground","evidence":"observed_no_change","dispatch_state":"dispatched",
        "retry_safety":"safe","escalation":"refresh_target"})";
const char* const kPartialJson =
    R"({"state":"partial","effect":"partial","route":"local","delivery_mechanism":"global_events",
        "delivery_mode":"foreground","evidence":"primary_change_verified_cleanup_failed","dispatch_state":"dispatched",
        "retry_safety":"unsafe","escalation":"recover_side_effect"})";
// Its dispatch state is none, so adding a count of 2 breaks exactly one rule: nothing was
// dispatched that could be counted.
const char* const kConfirmedNoChangeJson =
    R"({"state":"confirmed_no_change","effect":"confirmed","route":"local","evidence":"verified_no_change",
        "dispatch_state":"none","retry_safety":"not_applicable","escalation":"none"})";

// The broken-rule tests depend on this one. If a base object were already invalid, an edited copy
// could fail for a reason unrelated to its edit.
TEST(DesktopActionOutcomeDecoding, ValidBaseObjectsDecode) {
    for (const char* json : {kConfirmedChangeJson, kRefusedJson, kIndeterminateJson, kSuspectedNoopJson, kPartialJson,
                             kConfirmedNoChangeJson}) {
        SCOPED_TRACE(json);
        EXPECT_NO_THROW(fromPlainJson<Outcome>(json));
    }
    // A dispatched confirmed change without a count is a valid outcome.
    EXPECT_EQ(fromPlainJson<Outcome>(editedJson(kConfirmedChangeJson, {MemberEdit::remove("dispatched_unit_count")})),
              Outcome::confirmedChange(Outcome::Route::local, kAxBackground, std::nullopt));
    // Null counts as absent and keys the record does not define are ignored.
    EXPECT_EQ(fromPlainJson<Outcome>(editedJson(kConfirmedChangeJson, {MemberEdit::set("dispatched_unit_count", nullptr),
                                                                       MemberEdit::set("mutation_dispatched", true),
                                                                       MemberEdit::set("extra", "x")})),
              Outcome::confirmedChange(Outcome::Route::local, kAxBackground, std::nullopt));
}

// Describes one damaged object and the error it must give. The trace name states the rule under
// test, since the edited JSON alone does not show what was changed.
struct BrokenRuleCase {
    std::string name;
    std::string json;
    // Where the error is reported, which need not be the member that was edited. A wrong
    // retry_safety, for instance, is reported at state.
    std::string key;
    std::string description;
};

// The double faults fix the order of checks: the delivery pair comes before the count, the count's
// sign before the effect, and the effect before the state's full set of fields. A zero count with
// dispatch none is reported as not positive, so the sign is also checked before the rule on
// non-dispatched actions. Reordering the decoder changes which error callers see, even though the
// same objects are refused.
TEST(DesktopActionOutcomeDecoding, BrokenRulesFailAtTheirKeyWithTheFixedDescription) {
    const std::string together = "Delivery mechanism and mode must be encoded together";
    const std::string positive = "A dispatched unit count must be positive";
    const std::string nonDispatched = "A non-dispatched action cannot have a unit count";
    const std::string effect = "Effect does not match desktop action state";
    // Ends in a space because each case appends the state's JSON name, as in fields + "partial".
    // The name is the encoded form, such as suspected_noop, not the C++ spelling.
    const std::string fields = "Desktop action fields are inconsistent with state ";
    using M = MemberEdit;
    // Of a broken delivery pair, the error names the missing half: removing the mechanism reports
    // delivery_mechanism, removing the mode reports delivery_mode. A null half counts as missing.
    // Mismatches against the state are reported at state whichever member is wrong, because the
    // combination is at fault. When adding such a case, keep the pair, count and effect valid, or
    // an earlier check will answer first.
    const std::vector<BrokenRuleCase> cases = {
        {"mode without mechanism", editedJson(kConfirmedChangeJson, {M::remove("delivery_mechanism")}),
         "delivery_mechanism", together},
        {"null mechanism with mode", editedJson(kConfirmedChangeJson, {M::set("delivery_mechanism", nullptr)}),
         "delivery_mechanism", together},
        {"mechanism without mode", editedJson(kConfirmedChangeJson, {M::remove("delivery_mode")}), "delivery_mode",
         together},
        {"count zero", editedJson(kConfirmedChangeJson, {M::set("dispatched_unit_count", 0)}),
         "dispatched_unit_count", positive},
        {"count zero with dispatch none",
         editedJson(kConfirmedNoChangeJson, {M::set("dispatched_unit_count", 0)}), "dispatched_unit_count",
         positive},
        {"negative count on may have dispatched",
         editedJson(kIndeterminateJson, {M::set("dispatched_unit_count", -4)}), "dispatched_unit_count", positive},
        {"count with dispatch none", editedJson(kConfirmedNoChangeJson, {M::set("dispatched_unit_count", 2)}),
         "dispatched_unit_count", nonDispatched},
        {"effect differs from state", editedJson(kConfirmedChangeJson, {M::set("effect", "partial")}), "effect",
         effect},
        {"effect checked before the state table",
         editedJson(kConfirmedChangeJson, {M::set("effect", "partial"), M::set("retry_safety", "safe")}), "effect",
         effect},
        {"delivery pair checked before the count",
         editedJson(kConfirmedChangeJson, {M::remove("delivery_mode"), M::set("dispatched_unit_count", 0)}),
         "delivery_mode", together},
        {"count checked before the effect",
         editedJson(kConfirmedChangeJson, {M::set("dispatched_unit_count", 0), M::set("effect", "refused")}),
         "dispatched_unit_count", positive},
        {"refusal escalation mismatch", editedJson(kRefusedJson, {M::set("escalation", "correct_request")}), "state",
         fields + "refused"},
        {"refused without reason", editedJson(kRefusedJson, {M::remove("refusal_reason")}), "state",
         fields + "refused"},
        {"refused with delivery",
         editedJson(kRefusedJson, {M::set("delivery_mechanism", "composite"), M::set("delivery_mode", "background")}),
         "state", fields + "refused"},
        {"refused with a dispatch", editedJson(kRefusedJson, {M::set("dispatch_state", "dispatched")}), "state",
         fields + "refused"},
        {"indeterminate dispatched", editedJson(kIndeterminateJson, {M::set("dispatch_state", "dispatched")}),
         "state", fields + "indeterminate"},
        {"indeterminate with other evidence",
         editedJson(kIndeterminateJson, {M::set("evidence", "delivery_accepted")}), "state", fields + "indeterminate"},
        {"suspected noop unsafe", editedJson(kSuspectedNoopJson, {M::set("retry_safety", "unsafe")}), "state",
         fields + "suspected_noop"},
        {"suspected noop without delivery",
         editedJson(kSuspectedNoopJson, {M::remove("delivery_mechanism"), M::remove("delivery_mode")}), "state",
         fields + "suspected_noop"},
        {"partial without delivery",
         editedJson(kPartialJson, {M::remove("delivery_mechanism"), M::remove("delivery_mode")}), "state",
         fields + "partial"},
        {"partial may have dispatched", editedJson(kPartialJson, {M::set("dispatch_state", "may_have_dispatched")}),
         "state", fields + "partial"},
        {"partial with wrong escalation", editedJson(kPartialJson, {M::set("escalation", "observe_before_retry")}),
         "state", fields + "partial"},
        {"confirmed change with a refusal reason",
         editedJson(kConfirmedChangeJson, {M::set("refusal_reason", "invalid_request")}), "state",
         fields + "confirmed_change"},
        {"confirmed change not dispatched",
         editedJson(kConfirmedChangeJson, {M::set("dispatch_state", "none"), M::remove("dispatched_unit_count")}),
         "state", fields + "confirmed_change"},
        {"confirmed no change with delivery",
         editedJson(kConfirmedNoChangeJson,
                    {M::set("delivery_mechanism", "composite"), M::set("delivery_mode", "background")}),
         "state", fields + "confirmed_no_change"},
        {"dispatched unverified with verified evidence",
         editedJson(R"({"state":"dispatched_unverified","effect":"unverifiable","route":"local",
                        "delivery_mechanism":"composite","delivery_mode":"background","evidence":"delivery_accepted",
                        "dispatch_state":"dispatched","retry_safety":"unsafe","escalation":"observe_before_retry"})",
                    {M::set("evidence", "verified_change")}),
         "state", fields + "dispatched_unverified"},
    };
    for (const BrokenRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(failsAsCorrupted<Outcome>(c.json, c.key, c.description));
    }
}

// These failures come from reading a single member, before the members are compared with one
// another, so they name the member itself rather than state.
TEST(DesktopActionOutcomeDecoding, ReaderErrorsNameTheKeyTheyRead) {
    using M = MemberEdit;
    EXPECT_TRUE(failsWith<Outcome>(editedJson(kConfirmedChangeJson, {M::remove("state")}), Kind::keyNotFound, "state"));
    EXPECT_TRUE(
        failsWith<Outcome>(editedJson(kConfirmedChangeJson, {M::remove("escalation")}), Kind::keyNotFound, "escalation"));
    // An unknown enum name is corrupted data, while a wrong JSON type, as with the quoted count
    // below, is a type mismatch.
    EXPECT_TRUE(
        failsWith<Outcome>(editedJson(kConfirmedChangeJson, {M::set("route", "remote")}), Kind::dataCorrupted, "route"));
    EXPECT_TRUE(failsWith<Outcome>(editedJson(kConfirmedChangeJson, {M::set("dispatched_unit_count", "2")}),
                                   Kind::typeMismatch, "dispatched_unit_count"));
    EXPECT_TRUE(failsWith<Outcome>(editedJson(kConfirmedChangeJson, {M::set("dispatch_state", "maybe")}),
                                   Kind::dataCorrupted, "dispatch_state"));
    // An unknown reason fails at its own key. A missing reason reads without error, since the
    // member is optional, and is refused only later, at state.
    EXPECT_TRUE(failsWith<Outcome>(editedJson(kRefusedJson, {M::set("refusal_reason", "bored")}), Kind::dataCorrupted,
                                   "refusal_reason"));
    // A reader error at an earlier step wins over a broken rule found later.
    EXPECT_TRUE(failsWith<Outcome>(editedJson(kConfirmedChangeJson, {M::set("effect", "partial"), M::remove("retry_safety")}),
                                   Kind::keyNotFound, "retry_safety"));
    EXPECT_TRUE(failsWith<Outcome>("[]", Kind::typeMismatch, ""));
}

// Target receipt

TEST(DesktopActionTargetReceipt, WritesTheFullUnsignedRangeAsNumberAndText) {
    // The largest 64-bit value, 2^64 - 1, does not fit a signed 64-bit integer and cannot be held
    // exactly by a double. A JSON reader that stores numbers as doubles would round it, while the
    // decimal text keeps all its digits.
    const DesktopActionTargetReceipt receipt{42, std::numeric_limits<std::uint64_t>::max(), std::nullopt};
    EXPECT_EQ(plainJson(receipt), R"({"pid":42,"process_start_identity":18446744073709551615,)"
                                  R"("process_start_identity_decimal":"18446744073709551615"})");
    EXPECT_EQ(fromPlainJson<DesktopActionTargetReceipt>(plainJson(receipt)), receipt);

    // With a window the id is written last, after the decimal text; the receipt above has none and
    // omits the key.
    const DesktopActionTargetReceipt windowed{7, 1234567890123, 88};
    EXPECT_EQ(plainJson(windowed), R"({"pid":7,"process_start_identity":1234567890123,)"
                                   R"("process_start_identity_decimal":"1234567890123","window_id":88})");
    EXPECT_EQ(fromPlainJson<DesktopActionTargetReceipt>(plainJson(windowed)), windowed);
}

// The decimal text is optional on input although the encoder writes it. When it is absent or null,
// the number alone is used and must be read at full unsigned precision.
TEST(DesktopActionTargetReceipt, ReadsWithoutTheDecimalText) {
    EXPECT_EQ(fromPlainJson<DesktopActionTargetReceipt>(R"({"pid":3,"process_start_identity":18446744073709551615})"),
              (DesktopActionTargetReceipt{3, std::numeric_limits<std::uint64_t>::max(), std::nullopt}));
    EXPECT_EQ(fromPlainJson<DesktopActionTargetReceipt>(
                  R"({"pid":3,"process_start_identity":9,"process_start_identity_decimal":null,"window_id":null})"),
              (DesktopActionTargetReceipt{3, 9, std::nullopt}));
}

// The receipt is checked as a whole, so a bad pid or window id is also reported at the decimal
// key, even in objects that do not contain that key.
TEST(DesktopActionTargetReceipt, InconsistentFieldsFailAtTheDecimalKey) {
    const std::string inconsistent = "Desktop action target receipt fields are inconsistent";
    // When present, the text must be exactly what the encoder would write for the number, so a
    // leading zero, a plus sign or a space is refused although the value is equal. The text ending
    // in 614 is one below its number; both round to the same double, so a comparison through
    // doubles would miss it. The process id and window id must be positive, and the start identity
    // must not be zero, even when its text agrees.
    const std::vector<std::string> cases = {
        R"({"pid":42,"process_start_identity":18446744073709551615,"process_start_identity_decimal":"018446744073709551615"})",
        R"({"pid":42,"process_start_identity":18446744073709551615,"process_start_identity_decimal":"18446744073709551614"})",
        R"({"pid":42,"process_start_identity":10,"process_start_identity_decimal":"+10"})",
        R"({"pid":42,"process_start_identity":10,"process_start_identity_decimal":" 10"})",
        R"({"pid":42,"process_start_identity":10,"process_start_identity_decimal":""})",
        R"({"pid":42,"process_start_identity":10,"window_id":0})",
        R"({"pid":42,"process_start_identity":10,"window_id":-5})",
        R"({"pid":0,"process_start_identity":10})",
        R"({"pid":-1,"process_start_identity":10})",
        R"({"pid":42,"process_start_identity":0})",
        R"({"pid":42,"process_start_identity":0,"process_start_identity_decimal":"0"})",
    };
    for (const std::string& json : cases) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(failsAsCorrupted<DesktopActionTargetReceipt>(json, "process_start_identity_decimal", inconsistent));
    }
}

// Range errors from reading come before the consistency check, and carry the key of the member
// that failed.
TEST(DesktopActionTargetReceipt, ReaderErrorsForMissingOrOutOfRangeFields) {
    EXPECT_TRUE(failsWith<DesktopActionTargetReceipt>(R"({"process_start_identity":10})", Kind::keyNotFound, "pid"));
    // 2147483648 is one more than a signed 32-bit integer can hold, so it fails while pid is being
    // read. A pid of -1 fits that type and is refused only by the consistency check.
    EXPECT_TRUE(failsWith<DesktopActionTargetReceipt>(R"({"pid":2147483648,"process_start_identity":10})",
                                                      Kind::dataCorrupted, "pid"));
    // The start identity is unsigned, so a negative number cannot be read at all, unlike a
    // negative pid or window id.
    EXPECT_TRUE(failsWith<DesktopActionTargetReceipt>(R"({"pid":4,"process_start_identity":-1})", Kind::dataCorrupted,
                                                      "process_start_identity"));
    // The text must be a JSON string; the bare number 10 is refused even though it equals the
    // start identity.
    EXPECT_TRUE(failsWith<DesktopActionTargetReceipt>(
        R"({"pid":4,"process_start_identity":10,"process_start_identity_decimal":10})", Kind::typeMismatch,
        "process_start_identity_decimal"));
}

// Each unequal receipt differs from the base in one field only. The last has no window id, which
// must not compare equal to a receipt that has one.
TEST(DesktopActionTargetReceipt, EqualityComparesAllThreeFields) {
    const DesktopActionTargetReceipt base{1, 2, 3};
    EXPECT_EQ(base, (DesktopActionTargetReceipt{1, 2, 3}));
    EXPECT_NE(base, (DesktopActionTargetReceipt{9, 2, 3}));
    EXPECT_NE(base, (DesktopActionTargetReceipt{1, 9, 3}));
    EXPECT_NE(base, (DesktopActionTargetReceipt{1, 2, std::nullopt}));
}

} // namespace
} // namespace tovik

/*
 * Checks how an outcome or an exception becomes the word, flags and error fields of an action
 * reply. Each test walks a table whose rows hold the input beside the expected reply. The first
 * table takes outcomes that came back normally, the second desktop action failures and the third
 * other exceptions. The last two go through actionFailureTerms, where the phase must make no
 * difference to a desktop action failure but decides how any other error is read.
 */
#include "ZefDesktopClient/RequestAndReplyVocabulary/ActionVocabulary.hpp"

#include <gtest/gtest.h>

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "ZefDesktopClient/Action/ActionError.hpp"

namespace zef::client {
namespace action_vocabulary_tests {

using Outcome = tovik::DesktopActionOutcome;
using Failure = tovik::DesktopActionFailure;

const Outcome::Delivery kDelivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                  Outcome::Delivery::Mode::background};

TEST(ActionVocabulary, TheWordAndTheFlagOfAnOutcomeThatCameBack) {
    using Evidence = Outcome::DispatchedUnverifiedEvidence;
    // Word and flag are separate columns because neither follows from the other: a confirmed
    // change and a confirmed no-change are both completed, yet only the change, which was
    // dispatched, calls for a new observation.
    struct Case {
        const char* name;
        Outcome outcome;
        const char* word;
        bool fresh;
    };
    const Case cases[] = {
        {"confirmed change", Outcome::confirmedChange(Outcome::Route::bridge, kDelivery, std::nullopt),
         "completed", true},
        {"confirmed no change", Outcome::confirmedNoChange(Outcome::Route::bridge), "completed", false},
        {"still running",
         Outcome::dispatchedUnverified(Outcome::Route::bridge, kDelivery, Evidence::operationStillRunning,
                                       std::nullopt),
         "unknown", true},
        {"delivery accepted",
         Outcome::dispatchedUnverified(Outcome::Route::bridge, kDelivery, Evidence::deliveryAccepted,
                                       std::nullopt),
         "unknown", true},
        {"suspected no-op", Outcome::suspectedNoop(Outcome::Route::bridge, kDelivery, std::nullopt),
         "unknown", true},
        {"partial", Outcome::partial(Outcome::Route::bridge, kDelivery, std::nullopt), "unknown", true},
        {"indeterminate",
         Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                Outcome::IndeterminateEvidence::responseLost, std::nullopt),
         "unknown", true},
        {"refused", Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest),
         "refused", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(actionOutcomeWord(c.outcome), c.word) << c.name;
        EXPECT_EQ(actionRequiresFreshObservation(c.outcome), c.fresh) << c.name;
    }
}

TEST(ActionVocabulary, AFailureSpeaksForItselfInEveryPhase) {
    struct Case {
        const char* name;
        Failure failure;
        const char* word;
        bool fresh;
        const char* code;
        std::optional<std::string> hint;
        // Kept apart from fresh since the two can differ: the target-gone row wants a new
        // observation but finishes the lease with false.
        bool leaseFlag;
    };
    // A failure given a standard error code shows that code, as snapshotStale becomes
    // SNAPSHOT_STALE; the rows given none fall back to DESKTOP_ACTION_FAILED. Of the three
    // refusals only the one for an unavailable target asks for a new observation. The lost
    // response is unknown and asks for one, because the action may have happened.
    const Case cases[] = {
        {"target gone",
         Failure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                     "gone", "look", std::nullopt, tovik::StandardErrorCode::snapshotStale),
         "refused", true, "SNAPSHOT_STALE", std::string("look"), false},
        {"bad request",
         Failure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest, "bad",
                                     std::nullopt, std::nullopt, std::nullopt),
         "refused", false, "DESKTOP_ACTION_FAILED", std::nullopt, false},
        {"no permission",
         Failure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::permissionDenied, "no",
                                     std::nullopt, std::nullopt, std::nullopt),
         "refused", false, "DESKTOP_ACTION_FAILED", std::nullopt, false},
        {"lost",
         Failure::indeterminate(Outcome::Route::bridge, std::nullopt,
                                Outcome::IndeterminateEvidence::responseLost, std::nullopt, "lost",
                                std::nullopt, "cause"),
         "unknown", true, "DESKTOP_ACTION_FAILED", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Each failure is tried in every phase and must give the same terms, whether it arose at
        // request validation or after the hand-over.
        for (const MutationPhase phase : platform::allCases<MutationPhase>()) {
            const auto terms = actionFailureTerms(std::make_exception_ptr(c.failure), phase);
            EXPECT_EQ(terms.outcome, c.word) << c.name;
            EXPECT_EQ(terms.requiresFreshObservation, c.fresh) << c.name;
            EXPECT_EQ(terms.error.code, c.code) << c.name;
            EXPECT_EQ(terms.error.message, c.failure.message()) << c.name;
            EXPECT_EQ(terms.error.hint, c.hint) << c.name;
            // The lost row is built with the text "cause", and even so the reply's error must
            // carry no cause.
            EXPECT_EQ(terms.error.cause, std::nullopt) << c.name;
            EXPECT_EQ(terms.nativeOutcome, c.failure.outcome()) << c.name;
            EXPECT_EQ(terms.leaseFlag, c.leaseFlag) << c.name;
        }
    }
}

TEST(ActionVocabulary, AnyOtherErrorIsReadByItsPhase) {
    // An error with a code of its own, which must appear as notFound both before and after the
    // hand-over.
    const auto notFound = std::make_exception_ptr(tovik::bridge::TovikBridgeErrorEnvelope(
        tovik::bridge::TovikBridgeErrorCode::notFound, "no such snapshot"));
    // An error without a code of its own, so the reply falls back to the general one.
    const auto own = std::make_exception_ptr(ActionError("Only clicks accept a click kind."));
    struct Case {
        std::exception_ptr error;
        MutationPhase phase;
        const char* word;
        bool fresh;
        const char* code;
        const char* message;
        bool hint;
    };
    // The same error is read before and after the hand-over: the refused click kind goes from
    // refused, with no new observation, to unknown, with one and with the hint. In the preparation
    // phase the outcome is still refused, yet a new observation is already wanted.
    const Case cases[] = {
        {own, MutationPhase::requestValidation, "refused", false, "DESKTOP_ACTION_FAILED",
         "Only clicks accept a click kind.", false},
        {notFound, MutationPhase::preparation, "refused", true, "notFound", "no such snapshot", false},
        {own, MutationPhase::handedOver, "unknown", true, "DESKTOP_ACTION_FAILED",
         "Only clicks accept a click kind.", true},
        {notFound, MutationPhase::handedOver, "unknown", true, "notFound", "no such snapshot", true},
    };
    for (const Case& c : cases) {
        const auto terms = actionFailureTerms(c.error, c.phase);
        SCOPED_TRACE(std::string(platform::rawValue(c.phase)) + " " + c.message);
        EXPECT_EQ(terms.outcome, c.word);
        EXPECT_EQ(terms.requiresFreshObservation, c.fresh);
        EXPECT_EQ(terms.error.code, c.code);
        EXPECT_EQ(terms.error.message, c.message);
        EXPECT_EQ(terms.error.hint,
                  c.hint ? std::optional<std::string>(std::string(kActionHandedOverHint)) : std::nullopt);
        EXPECT_EQ(terms.nativeOutcome, std::nullopt);
        // A held lease stays unfinished.
        EXPECT_EQ(terms.leaseFlag, std::nullopt);
    }
    // The rows above compare with the constant itself and would follow a change to it; this check
    // holds the wording fixed.
    EXPECT_EQ(kActionHandedOverHint,
              "Inspect the target before retrying; the action may already have happened.");
}

} // namespace action_vocabulary_tests
} // namespace zef::client

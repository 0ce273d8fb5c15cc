/*
 * Checks how a DesktopActionFailure is built, copied, compared, thrown and turned into JSON and
 * back. The fixtures at the top are plain values with no state that changes, so the tests are
 * independent and can run in any order. Two rules run through them: a confirmed outcome can't
 * become a failure, and selected-leaf evidence must be non-empty and sit on an outcome that
 * dispatched or may have. Those rules are exercised at three doors, make, selectingLeaves and
 * decoding, which react differently: make returns nothing, selectingLeaves hands back an unchanged
 * copy, and decoding reports corrupted data under a key path.
 */
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/SharedVocabularyTesting.hpp"

namespace tovik {
namespace {

using Failure = DesktopActionFailure;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Count = Outcome::DispatchUnitCount;
using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;
using R = Outcome::Route;
using Kind = platform::json::DecodingError::Kind;
using platform::testing::expectJsonEquals;
using testing::editedJson;
using testing::failsAsCorrupted;
using testing::failsWith;
using testing::fromPlainJson;
using testing::MemberEdit;
using testing::plainJson;

// The delivery used wherever an outcome needs one; the tests compare it but don't vary it.
const Delivery kAx{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};

// The result of make is dereferenced without a check, so pass only values that make accepts. The
// tests use 1, 2 and 3.
Count count(std::int64_t value) { return *Count::make(value); }

// Builds evidence that the failure accepts. Passing another title still gives acceptable evidence,
// because the whole object is constructed around it; changing the title in already encoded JSON
// does not, as the last test shows. Two calls with the same title compare equal, which lets tests
// rebuild the expected value instead of keeping a copy.
DesktopSelectedLeafEvidence leaf(std::string title = "Safari") {
    return DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::dockItem, "safari",
                                       DesktopSelectedLeafEvidence::MatchKind::exact,
                                       DesktopActionTargetReceipt{900, 12, std::nullopt}, 2, std::move(title),
                                       std::nullopt, "AXDockItem", "AXApplicationDockItem",
                                       platform::Rect(400, 1000, 64, 64),
                                       DesktopSelectedLeafEvidence::digestCandidateSet({"Finder", "Mail", "Safari"}), 3,
                                       1, false);
}

// Returns an equal value on each call, so a stored diagnostic can be checked against a fresh one.
Diagnostic diagnostic() {
    return Diagnostic(Diagnostic::Kind::ownedByAnotherProcess, Diagnostic::Stage::admission, "Owner lease is held.");
}

// The usual starting outcome: unconfirmed, so make accepts it, and dispatched, so evidence may be
// attached. Its route is bridge, which is why routed(R::local) in later tests is a real change.
const Outcome kUnverified =
    Outcome::dispatchedUnverified(R::bridge, kAx, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, count(1));

// make signals a broken rule by returning an empty optional, not by throwing, so these checks test
// the optional itself.
TEST(DesktopActionFailure, InitializerRefusesConfirmedOutcomesAndMisplacedEvidence) {
    EXPECT_FALSE(Failure::make(Outcome::confirmedNoChange(R::local), "m"));
    EXPECT_FALSE(Failure::make(Outcome::confirmedChange(R::local, kAx, std::nullopt), "m"));
    // Fills in all the optional arguments to show that no attribution makes a confirmed outcome
    // acceptable.
    EXPECT_FALSE(Failure::make(Outcome::confirmedChange(R::local, kAx, std::nullopt), "m", "h", "c",
                               StandardErrorCode::timeout, DesktopActionTargetReceipt{1, 2, 3},
                               std::vector{leaf()}, diagnostic()));
    // A suspected no-op is still unconfirmed, so it passes with nothing but a message.
    EXPECT_TRUE(Failure::make(Outcome::suspectedNoop(R::local, kAx, std::nullopt), "m"));

    // Evidence needs a dispatch, at least one item.
    const Outcome refused = Outcome::refused(R::local, Outcome::RefusalReason::targetUnavailable);
    // The leaf is valid on its own; the refused outcome is what rules it out, since a refusal
    // dispatched nothing.
    EXPECT_FALSE(Failure::make(refused, "m", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector{leaf()}));
    // An empty list is not the same as an absent one. Absent evidence passes, as in the suspected
    // no-op case above, while a present list with no items is rejected even on a dispatched
    // outcome.
    EXPECT_FALSE(Failure::make(kUnverified, "m", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::vector<DesktopSelectedLeafEvidence>{}));
    // More than one leaf is allowed, and the titles may differ.
    const auto withEvidence = Failure::make(kUnverified, "m", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::vector{leaf(), leaf("Safari Technology Preview")});
    // ASSERT rather than EXPECT, because the lines after it dereference the optional and must not
    // run when it is empty.
    ASSERT_TRUE(withEvidence);
    ASSERT_TRUE(withEvidence->selectedLeafEvidence());
    EXPECT_EQ(withEvidence->selectedLeafEvidence()->size(), 2u);
    // Completion is unknown and no delivery is given, yet evidence is accepted: an outcome that
    // may have dispatched counts as one that did.
    const auto mayHave = Failure::make(Outcome::indeterminate(R::local, std::nullopt,
                                                              Outcome::IndeterminateEvidence::completionUnknown,
                                                              std::nullopt),
                                       "m", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector{leaf()});
    EXPECT_TRUE(mayHave);
}

// The message, hint and cause are three different texts, so an argument stored in the wrong string
// field would show up here.
TEST(DesktopActionFailure, InitializerStoresEveryArgumentAndOffersTheLocalizedView) {
    const DesktopActionTargetReceipt receipt{900, 12, 55};
    const auto failure = Failure::make(kUnverified, "Click was not confirmed", "Observe the window again",
                                       "No read-back", StandardErrorCode::interactionFailed, receipt,
                                       std::vector{leaf()}, diagnostic());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(), kUnverified);
    EXPECT_EQ(failure->message(), "Click was not confirmed");
    EXPECT_EQ(failure->hint(), "Observe the window again");
    EXPECT_EQ(failure->causeDescription(), "No read-back");
    EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::interactionFailed);
    EXPECT_EQ(failure->targetReceipt(), receipt);
    EXPECT_EQ(failure->selectedLeafEvidence(), std::vector{leaf()});
    EXPECT_EQ(failure->screenCaptureKitOwnershipDiagnostic(), diagnostic());

    // The same three strings seen through the platform::Error interface: message becomes the
    // description, cause the failure reason, hint the recovery suggestion. localizedDescription
    // yields the message too, and helpAnchor is empty because this class doesn't override it.
    EXPECT_EQ(failure->errorDescription(), "Click was not confirmed");
    EXPECT_EQ(failure->localizedDescription(), "Click was not confirmed");
    EXPECT_EQ(failure->failureReason(), "No read-back");
    EXPECT_EQ(failure->recoverySuggestion(), "Observe the window again");
    EXPECT_EQ(failure->helpAnchor(), std::nullopt);
}

TEST(DesktopActionFailure, FactoriesBuildTheNamedOutcomeWithoutAttribution) {
    using UE = Outcome::DispatchedUnverifiedEvidence;
    using IE = Outcome::IndeterminateEvidence;
    using Reason = Outcome::RefusalReason;
    // One row of the table: a failure from a factory, the outcome it should carry, and the
    // standard code expected on it. The code is empty except for preDispatchRefusal, the one
    // factory that takes it as an argument.
    struct Case {
        std::string name;
        Failure failure;
        Outcome outcome;
        std::optional<StandardErrorCode> code;
    };
    // Each expected outcome is built directly from the same route, delivery, evidence and count as
    // the failure beside it, so a factory that dropped or swapped an argument would differ. The
    // rows mix present and absent counts, and the indeterminate one has no delivery. All use "m",
    // "h" and "c", so the loop can check the texts the same way for each row.
    const std::vector<Case> cases = {
        {"partial", Failure::partial(R::local, kAx, count(2), "m", "h", "c"), Outcome::partial(R::local, kAx, count(2)),
         std::nullopt},
        {"dispatchedUnverified", Failure::dispatchedUnverified(R::bridge, kAx, UE::operationStillRunning, std::nullopt,
                                                               "m", "h", "c"),
         Outcome::dispatchedUnverified(R::bridge, kAx, UE::operationStillRunning, std::nullopt), std::nullopt},
        {"suspectedNoop", Failure::suspectedNoop(R::local, kAx, count(1), "m", "h", "c"),
         Outcome::suspectedNoop(R::local, kAx, count(1)), std::nullopt},
        {"indeterminate", Failure::indeterminate(R::bridge, std::nullopt, IE::responseLost, count(3), "m", "h", "c"),
         Outcome::indeterminate(R::bridge, std::nullopt, IE::responseLost, count(3)), std::nullopt},
        {"refused", Failure::refused(R::local, Reason::requestCancelled, "m", "h", "c"),
         Outcome::refused(R::local, Reason::requestCancelled), std::nullopt},
        {"preDispatchRefusal",
         Failure::preDispatchRefusal(R::bridge, Reason::permissionDenied, "m", "h", "c",
                                     StandardErrorCode::accessibilityPermissionDenied),
         Outcome::refused(R::bridge, Reason::permissionDenied), StandardErrorCode::accessibilityPermissionDenied},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure message, since the expectations below are shared by
        // the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure.outcome(), c.outcome);
        EXPECT_EQ(c.failure.message(), "m");
        EXPECT_EQ(c.failure.hint(), "h");
        EXPECT_EQ(c.failure.causeDescription(), "c");
        EXPECT_EQ(c.failure.standardErrorCode(), c.code);
        EXPECT_EQ(c.failure.targetReceipt(), std::nullopt);
        EXPECT_EQ(c.failure.selectedLeafEvidence(), std::nullopt);
        EXPECT_EQ(c.failure.screenCaptureKitOwnershipDiagnostic(), std::nullopt);
        // A round trip per row also covers decoding of outcomes with missing counts or delivery.
        EXPECT_EQ(fromPlainJson<Failure>(plainJson(c.failure)), c.failure);
    }
    // With no standard code, preDispatchRefusal gives exactly what refused gives; the code is the
    // whole difference between them.
    EXPECT_EQ(Failure::preDispatchRefusal(R::local, Reason::invalidRequest, "m", std::nullopt, std::nullopt, std::nullopt),
              Failure::refused(R::local, Reason::invalidRequest, "m", std::nullopt, std::nullopt));
}

TEST(DesktopActionFailure, RequireConfirmedIfReported) {
    // No report at all is let through just like a confirmed one; the call objects only to an
    // outcome that was reported and is unconfirmed.
    EXPECT_NO_THROW(Failure::requireConfirmedIfReported(std::nullopt, "Set value", "h"));
    EXPECT_NO_THROW(
        Failure::requireConfirmedIfReported(Outcome::confirmedChange(R::local, kAx, std::nullopt), "Set value", "h"));
    EXPECT_NO_THROW(Failure::requireConfirmedIfReported(Outcome::confirmedNoChange(R::bridge), "Set value", "h"));

    const Outcome indeterminate =
        Outcome::indeterminate(R::bridge, kAx, Outcome::IndeterminateEvidence::completionUnknown, count(1));
    // Caught by hand instead of with EXPECT_THROW so that the fields of the thrown failure can be
    // inspected.
    try {
        Failure::requireConfirmedIfReported(indeterminate, "Window focus", "Observe the desktop first.");
        // Reached only when the call returns without throwing, which would otherwise let the test
        // pass silently.
        ADD_FAILURE() << "returned";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.outcome(), indeterminate);
        // The operation name is the start of the sentence: "Window focus" plus a fixed ending.
        // Callers should pass a phrase that reads well as its subject.
        EXPECT_EQ(failure.message(), "Window focus did not return a confirmed outcome.");
        EXPECT_EQ(failure.hint(), "Observe the desktop first.");
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        EXPECT_EQ(failure.targetReceipt(), std::nullopt);
        EXPECT_EQ(failure.selectedLeafEvidence(), std::nullopt);
        EXPECT_EQ(failure.screenCaptureKitOwnershipDiagnostic(), std::nullopt);
    }
}

TEST(DesktopActionFailure, CopyOperations) {
    // Has no standard code, so the code that a diagnostic brings along can be seen below. It does
    // have a receipt and evidence, so a copy that lost either would no longer equal base.
    const Failure base = *Failure::make(kUnverified, "m", "h", "c", std::nullopt, DesktopActionTargetReceipt{5, 6, 7},
                                        std::vector{leaf()});

    const Failure moved = base.routed(R::local);
    EXPECT_EQ(moved.outcome(), kUnverified.routed(R::local));
    // Routing there and back restores an equal value, so routed leaves the other fields alone.
    EXPECT_EQ(moved.routed(R::bridge), base);

    EXPECT_EQ(base.attributed(std::nullopt), base);
    // The receipt is replaced whole, not merged: the last field becomes empty instead of keeping
    // the 7 from base. The extra parentheses stop the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(base.attributed(DesktopActionTargetReceipt{8, 9, std::nullopt}).targetReceipt(),
              (DesktopActionTargetReceipt{8, 9, std::nullopt}));

    // selectingLeaves keeps what it had unless the new evidence is acceptable.
    EXPECT_EQ(base.selectingLeaves(std::nullopt), base);
    // Here an empty list is ignored, whereas make rejects it, so a caller gets no sign that its
    // evidence was dropped.
    EXPECT_EQ(base.selectingLeaves(std::vector<DesktopSelectedLeafEvidence>{}), base);
    // New evidence replaces the old list instead of being added to it: the result holds Mail
    // alone, without the Safari leaf from base.
    EXPECT_EQ(base.selectingLeaves(std::vector{leaf("Mail")}).selectedLeafEvidence(), std::vector{leaf("Mail")});
    const Failure refusal = Failure::preDispatchRefusal(R::local, Outcome::RefusalReason::targetUnavailable, "m",
                                                        std::nullopt, std::nullopt, std::nullopt);
    // The leaf is valid but the refusal dispatched nothing, so the copy stays equal to the
    // original and still has no evidence.
    EXPECT_EQ(refusal.selectingLeaves(std::vector{leaf()}), refusal);
    EXPECT_EQ(refusal.selectingLeaves(std::vector{leaf()}).selectedLeafEvidence(), std::nullopt);

    // Already carries a code, to show that adding a diagnostic keeps timeout and doesn't overwrite
    // it with captureFailed.
    const Failure timedOut = Failure::preDispatchRefusal(R::local, Outcome::RefusalReason::transportSessionUnavailable,
                                                         "m", std::nullopt, std::nullopt, StandardErrorCode::timeout);
    EXPECT_EQ(timedOut.preservingScreenCaptureKitDiagnostic(diagnostic()).standardErrorCode(), StandardErrorCode::timeout);
    EXPECT_EQ(timedOut.preservingScreenCaptureKitDiagnostic(diagnostic()).screenCaptureKitOwnershipDiagnostic(),
              diagnostic());
    // base has no code, so this copy gains captureFailed together with the diagnostic.
    const Failure captured = base.preservingScreenCaptureKitDiagnostic(diagnostic());
    EXPECT_EQ(captured.standardErrorCode(), StandardErrorCode::captureFailed);
    EXPECT_EQ(captured.screenCaptureKitOwnershipDiagnostic(), diagnostic());
    // An absent diagnostic changes nothing, and in particular doesn't set the capture-failed code.
    EXPECT_EQ(base.preservingScreenCaptureKitDiagnostic(std::nullopt), base);

    // Removing is not the exact reverse of preserving: base had no code, but after adding and
    // removing the diagnostic the copy keeps captureFailed. Evidence and receipt come through both
    // steps untouched.
    const Failure removed = captured.removingScreenCaptureKitDiagnostic();
    EXPECT_EQ(removed.screenCaptureKitOwnershipDiagnostic(), std::nullopt);
    EXPECT_EQ(removed.standardErrorCode(), StandardErrorCode::captureFailed);
    EXPECT_EQ(removed.selectedLeafEvidence(), base.selectedLeafEvidence());
    EXPECT_EQ(removed.targetReceipt(), base.targetReceipt());
}

TEST(DesktopActionFailure, EqualityComparesEveryField) {
    const Failure base = *Failure::make(kUnverified, "m", "h", "c", StandardErrorCode::timeout,
                                        DesktopActionTargetReceipt{5, 6, 7}, std::vector{leaf()}, diagnostic());
    // Built separately from the same arguments, so equality is by value, including the leaves and
    // the diagnostic.
    EXPECT_EQ(base, *Failure::make(kUnverified, "m", "h", "c", StandardErrorCode::timeout,
                                   DesktopActionTargetReceipt{5, 6, 7}, std::vector{leaf()}, diagnostic()));
    // From here on each value differs from base in a single field, so an operator that skipped
    // that field would wrongly report the two as equal.
    EXPECT_NE(base, base.routed(R::local));
    EXPECT_NE(base, *Failure::make(kUnverified, "M", "h", "c", StandardErrorCode::timeout,
                                   DesktopActionTargetReceipt{5, 6, 7}, std::vector{leaf()}, diagnostic()));
    EXPECT_NE(base, *Failure::make(kUnverified, "m", std::nullopt, "c", StandardErrorCode::timeout,
                                   DesktopActionTargetReceipt{5, 6, 7}, std::vector{leaf()}, diagnostic()));
    EXPECT_NE(base, *Failure::make(kUnverified, "m", "h", "c", StandardErrorCode::cancelled,
                                   DesktopActionTargetReceipt{5, 6, 7}, std::vector{leaf()}, diagnostic()));
    EXPECT_NE(base, base.attributed(DesktopActionTargetReceipt{5, 6, 8}));
    EXPECT_NE(base, base.selectingLeaves(std::vector{leaf(), leaf()}));
    // base already has the timeout code and removal leaves it in place, so the diagnostic is the
    // lone difference.
    EXPECT_NE(base, base.removingScreenCaptureKitDiagnostic());
}

TEST(DesktopActionFailureJson, WritesTheDocumentedKeysInOrder) {
    const Failure minimal = Failure::refused(R::local, Outcome::RefusalReason::invalidRequest, "Bad request",
                                             std::nullopt, std::nullopt);
    // The text is compared as a whole, so key order counts and absent fields must be left out
    // rather than written as null. The nested outcome comes from its own encoder, which keeps this
    // test to the keys of the failure itself.
    EXPECT_EQ(plainJson(minimal), R"({"outcome":)" + plainJson(minimal.outcome()) + R"(,"message":"Bad request"})");

    const Failure full = *Failure::make(kUnverified, "m", "h", "c", StandardErrorCode::captureFailed,
                                        DesktopActionTargetReceipt{5, 6, 7}, std::vector{leaf()}, diagnostic());
    // The diagnostic comes first, ahead of the outcome, and the remaining optional fields follow
    // the message. Readers of the encoded text see the standard code in upper case, as
    // "CAPTURE_FAILED".
    EXPECT_EQ(plainJson(full), R"({"screen_capture_kit_ownership_diagnostic":)" + plainJson(diagnostic()) +
                                   R"(,"outcome":)" + plainJson(kUnverified) +
                                   R"(,"message":"m","hint":"h","cause_description":"c",)"
                                   R"("standard_error_code":"CAPTURE_FAILED","target_receipt":)" +
                                   plainJson(DesktopActionTargetReceipt{5, 6, 7}) + R"(,"selected_leaf_evidence":[)" +
                                   plainJson(leaf()) + "]}");
    EXPECT_EQ(fromPlainJson<Failure>(plainJson(full)), full);
    EXPECT_EQ(fromPlainJson<Failure>(plainJson(minimal)), minimal);
}

TEST(DesktopActionFailureJson, DecodingEnforcesBothInvariants) {
    // Has no "message" key, so an error about "outcome" and not about a missing key shows which
    // check runs first.
    const std::string confirmed = R"({"outcome":)" + plainJson(Outcome::confirmedNoChange(R::local)) + R"(})";
    // The outcome is checked before "message" is read.
    EXPECT_TRUE(failsAsCorrupted<Failure>(confirmed, "outcome", "DesktopActionFailure cannot carry a confirmed outcome"));

    // One text serves both ways of breaking the evidence rule, an empty list and an outcome
    // without a dispatch.
    const std::string evidenceText = "Selected-leaf failure evidence requires a dispatched mutation";
    const std::string dispatched = plainJson(*Failure::make(kUnverified, "m"));
    const std::string refusal = plainJson(Failure::refused(R::local, Outcome::RefusalReason::invalidRequest, "m",
                                                           std::nullopt, std::nullopt));
    const platform::json::Value oneLeaf = platform::json::parse("[" + plainJson(leaf()) + "]");
    using M = MemberEdit;
    EXPECT_TRUE(failsAsCorrupted<Failure>(editedJson(dispatched, {M::set("selected_leaf_evidence", platform::json::Value::array())}),
                                          "selected_leaf_evidence", evidenceText));
    // The list itself is fine, as the next check proves by decoding it on a dispatched outcome; it
    // is the refusal that makes it corrupt.
    EXPECT_TRUE(failsAsCorrupted<Failure>(editedJson(refusal, {M::set("selected_leaf_evidence", oneLeaf)}),
                                          "selected_leaf_evidence", evidenceText));
    EXPECT_EQ(fromPlainJson<Failure>(editedJson(dispatched, {M::set("selected_leaf_evidence", oneLeaf)})).selectedLeafEvidence(),
              std::vector{leaf()});
    // Null is absent; unknown keys are ignored.
    EXPECT_EQ(fromPlainJson<Failure>(editedJson(refusal, {M::set("selected_leaf_evidence", nullptr), M::set("x", 1)})),
              Failure::refused(R::local, Outcome::RefusalReason::invalidRequest, "m", std::nullopt, std::nullopt));
}

TEST(DesktopActionFailureJson, NestedAndReaderErrorsPassThrough) {
    const std::string dispatched = plainJson(*Failure::make(kUnverified, "m"));
    using M = MemberEdit;
    // message and outcome are required, unlike the optional fields, whose absence decodes as
    // empty.
    EXPECT_TRUE(failsWith<Failure>(editedJson(dispatched, {M::remove("message")}), Kind::keyNotFound, "message"));
    EXPECT_TRUE(failsWith<Failure>(editedJson(dispatched, {M::remove("outcome")}), Kind::keyNotFound, "outcome"));
    // Optional means the key may be missing or null; a value of the wrong type is still an error
    // and isn't treated as absent.
    EXPECT_TRUE(failsWith<Failure>(editedJson(dispatched, {M::set("hint", 3)}), Kind::typeMismatch, "hint"));
    // The value is a string, so the type is right, but the match is case-sensitive: the accepted
    // spelling is "CAPTURE_FAILED". Hence corrupted data rather than a type mismatch.
    EXPECT_TRUE(failsWith<Failure>(editedJson(dispatched, {M::set("standard_error_code", "capture_failed")}),
                                   Kind::dataCorrupted, "standard_error_code"));
    // The receipt's own decoder rejects these fields, and its error arrives with the parent key
    // put in front, giving a path from the failure down to the receipt's key.
    EXPECT_TRUE(failsAsCorrupted<Failure>(
        editedJson(dispatched, {M::set("target_receipt", platform::json::parse(R"({"pid":0,"process_start_identity":1})"))}),
        "target_receipt.process_start_identity_decimal", "Desktop action target receipt fields are inconsistent"));
    // Changes one member of an otherwise valid outcome. The outcome's decoder blames "state", not
    // the edited key, because it checks the fields against the state they belong to.
    EXPECT_TRUE(failsAsCorrupted<Failure>(
        editedJson(dispatched, {M::set("outcome", platform::json::parse(editedJson(plainJson(kUnverified),
                                                                                   {M::set("retry_safety", "safe")})))}),
        "outcome.state", "Desktop action fields are inconsistent with state dispatched_unverified"));
    // A broken leaf inside the list fails with the evidence's own error, before the list rule.
    platform::json::Value brokenLeaf = platform::json::parse(plainJson(leaf()));
    // Only the title changes; the digest stays as written for "Safari", so the two disagree and
    // the error names selectedLeafSHA256.
    brokenLeaf.set("selectedTitle", "Mail");
    platform::json::Value list = platform::json::Value::array();
    list.append(brokenLeaf);
    // The outcome is dispatched and the list has one item, so the failure's own evidence rule has
    // nothing to object to. The path gives the item's position as "Index 0".
    EXPECT_TRUE(failsAsCorrupted<Failure>(editedJson(dispatched, {M::set("selected_leaf_evidence", list)}),
                                          "selected_leaf_evidence.Index 0.selectedLeafSHA256",
                                          "Selected desktop leaf evidence is incomplete or internally inconsistent."));
}

} // namespace
} // namespace tovik

/*
 * Exercises with hand-built outcomes, and without a real window, how a focus run's dispatches turn
 * into one outcome and how an outcome turns back into records. The accounting tests are tables:
 * each row names its case, and the loop below the table runs it under a trace, so that a failure
 * shows the row. Rows share the window identity and deliveries defined at the top, so a change
 * there moves the expectations of several tests. The last test covers the guard that a focus run
 * asks before and after its dispatches.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/FocusDispatchAccounting.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusDispatchGuard.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Mechanism = Delivery::Mechanism;
using Mode = Delivery::Mode;
using Disposition = DesktopActionMutationDisposition;
using Resolution = DesktopActionSequenceAccumulator::Resolution;

constexpr Delivery kNativeForeground{Mechanism::nativeFramework, Mode::foreground};
constexpr Delivery kNativeBackground{Mechanism::nativeFramework, Mode::background};
constexpr Outcome::Route kLocal = Outcome::Route::local;

// The result stays optional because the outcome factories also take an absent count, and "three
// units" and "no count" must replay differently: three records against one.
std::optional<Outcome::DispatchUnitCount> units(std::int64_t count) {
    return Outcome::DispatchUnitCount::make(count);
}

// Process 340 with start identity 9 and window 12 come back as the receipt {340, 9, 12} expected
// of the pinned Space failures, so these numbers and that receipt must change together.
WindowMutationIdentity focusIdentity() {
    WindowMutationIdentity identity;
    identity.windowID = 12;
    identity.ownerProcessIdentifier = 340;
    identity.ownerProcessStartIdentity = 9;
    identity.capturedBounds = platform::Rect(0, 0, 640, 480);
    return identity;
}

// The identity must have captured bounds, since they are dereferenced here. They are copied out
// first because the next statement moves the identity into the same call that takes the bounds.
DesktopTargetIdentity focusTarget(WindowMutationIdentity identity = focusIdentity()) {
    const platform::Rect bounds = *identity.capturedBounds;
    return DesktopTargetIdentity(UIAutomationTarget::ExactWindow(std::move(identity), bounds, std::nullopt));
}

TEST(FocusDispatchAccounting, ReportReplaysOneRecordPerDispatchedUnit) {
    struct Case {
        const char* name;
        Outcome outcome;
        std::vector<FocusDispatchRecord> records;
    };
    const auto accepted = FocusDispatchRecord::accepted(kNativeForeground);
    // An indeterminate outcome with two units replays as two records of the possible kind, so the
    // doubt about arrival survives the replay. The refused and no-change rows expect an empty
    // list: nothing was sent, so the callback must not run.
    const std::vector<Case> cases = {
        {"three units",
         Outcome::confirmedChange(kLocal, kNativeForeground, units(3)),
         {accepted, accepted, accepted}},
        {"no count", Outcome::confirmedChange(kLocal, kNativeForeground, std::nullopt), {accepted}},
        {"possibly dispatched",
         Outcome::indeterminate(kLocal, kNativeBackground, Outcome::IndeterminateEvidence::completionUnknown,
                                units(2)),
         {FocusDispatchRecord::mayHaveDispatched(kNativeBackground),
          FocusDispatchRecord::mayHaveDispatched(kNativeBackground)}},
        {"refused", Outcome::refused(kLocal, Outcome::RefusalReason::targetUnavailable), {}},
        {"no change", Outcome::confirmedNoChange(kLocal), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FocusDispatchRecord> records;
        FocusDispatchAccounting::report(
            c.outcome, [&](const FocusDispatchRecord& record) { records.push_back(record); });
        EXPECT_EQ(records, c.records);
    }
    // A run without a listener passes an empty callback. Calling an empty std::function throws, so
    // this line fails the test if the replay does not check for one.
    FocusDispatchAccounting::report(Outcome::confirmedChange(kLocal, kNativeForeground, units(1)), nullptr);
}

// The proof read after the run is the change, whether the application accepted each dispatch or
// answered one with an error (only possibly sent); a run that says nothing of what it sent stays
// unknown, and one that sent nothing changed nothing.
TEST(FocusDispatchAccounting, AVerifiedFocusOutcomeConfirmsWhatWasSentBeforeTheProof) {
    // Its own count is 2, while the "definite unverified" row pairs it with a disposition of 5.
    // The expected result has 2, which pins down that the count of the outcome wins over that of
    // the disposition.
    const auto unverified = Outcome::dispatchedUnverified(
        kLocal, kNativeForeground, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, units(2));
    // A partial outcome is not raised to a confirmed change by the proof: with a definite
    // disposition it comes back as it is. With no dispatch at all it gives way to a confirmed
    // no-change.
    const auto partial = Outcome::partial(kLocal, kNativeForeground, units(1));
    struct Case {
        const char* name;
        Resolution resolution;
        Outcome expected;
    };
    // The rows with a possible disposition differ by what the outcome knows. An indeterminate one
    // that names its delivery becomes a confirmed change, one without a delivery stays
    // indeterminate, and an unverified one stays unverified. With no outcome, the count is taken
    // from the disposition, as in the "definite absent" row, where 3 comes through.
    const std::vector<Case> cases = {
        {"definite unverified",
         {unverified, Disposition::definite(units(5))},
         Outcome::confirmedChange(kLocal, kNativeForeground, units(2))},
        {"definite other", {partial, Disposition::definite(units(1))}, partial},
        {"definite absent",
         {std::nullopt, Disposition::definite(units(3))},
         Outcome::indeterminate(kLocal, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                                units(3))},
        {"possible absent",
         {std::nullopt, Disposition::possible(units(1))},
         Outcome::indeterminate(kLocal, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                                units(1))},
        {"possible present", {unverified, Disposition::possible(units(2))}, unverified},
        {"possible answered with an error",
         {Outcome::indeterminate(kLocal, kNativeForeground, Outcome::IndeterminateEvidence::completionUnknown,
                                 units(2)),
          Disposition::possible(units(2))},
         Outcome::confirmedChange(kLocal, kNativeForeground, units(2))},
        {"possible without a delivery",
         {Outcome::indeterminate(kLocal, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown, units(1)),
          Disposition::possible(units(1))},
         Outcome::indeterminate(kLocal, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                                units(1))},
        {"none absent", {std::nullopt, Disposition::none()}, Outcome::confirmedNoChange(kLocal)},
        {"none other", {partial, Disposition::none()}, Outcome::confirmedNoChange(kLocal)},
        {"none no change on the bridge",
         {Outcome::confirmedNoChange(Outcome::Route::bridge), Disposition::none()},
         Outcome::confirmedNoChange(Outcome::Route::bridge)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FocusDispatchAccounting::verifiedFocusOutcome(c.resolution), c.expected);
    }
}

TEST(FocusDispatchAccounting, APinnedSpaceOutcomeMustBeCanonicalAttributedAndInTheRequiredMode) {
    const std::string kSwitch = "Exact-window Space switch";
    const std::string kMove = "Exact-window move to current Space";
    // The same outcome serves the accepted row and the rows with a wrong or absent target, so the
    // target is what decides between them.
    const auto switched = Outcome::dispatchedUnverified(
        kLocal, kNativeForeground, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, units(1));
    const auto refused = Outcome::refused(kLocal, Outcome::RefusalReason::targetUnavailable);
    // Differs from the expected window in its number alone, 13 against 12. The process is the
    // same, so the row shows that a match of the owner is not enough.
    WindowMutationIdentity other = focusIdentity();
    other.windowID = 13;
    struct Case {
        const char* name;
        UIAutomationActionResult<> result;
        Mode mode;
        std::string operation;
        std::optional<std::string> message; // nothing: accepted
        // For an accepted row this is the state of the returned outcome, for a rejected row the
        // state of the outcome inside the failure. A rejected result that reports a change or a
        // dispatch, or no outcome at all, ends as indeterminate, while refused and suspected no-op
        // keep their own state.
        Outcome::State state;
    };
    const std::vector<Case> cases = {
        {"accepted switch",
         {{}, switched, focusTarget()},
         Mode::foreground,
         kSwitch,
         std::nullopt,
         Outcome::State::dispatchedUnverified},
        {"no change",
         {{}, Outcome::confirmedNoChange(kLocal), focusTarget()},
         Mode::background,
         kMove,
         std::nullopt,
         Outcome::State::confirmedNoChange},
        {"confirmed in the other mode",
         {{}, Outcome::confirmedChange(kLocal, kNativeBackground, units(1)), focusTarget()},
         Mode::foreground,
         kSwitch,
         kSwitch + " returned a confirmed outcome with disallowed delivery semantics.",
         Outcome::State::indeterminate},
        {"refused without target",
         {{}, refused, std::nullopt},
         Mode::background,
         kMove,
         kMove + " did not return an accepted outcome.",
         Outcome::State::refused},
        {"suspected no-op",
         {{}, Outcome::suspectedNoop(kLocal, kNativeBackground, units(1)), focusTarget()},
         Mode::background,
         kMove,
         kMove + " did not return an accepted outcome.",
         Outcome::State::suspectedNoop},
        {"another window",
         {{}, switched, focusTarget(other)},
         Mode::foreground,
         kSwitch,
         kSwitch + " returned a missing or mismatched exact-window target.",
         Outcome::State::indeterminate},
        {"no target",
         {{}, switched, std::nullopt},
         Mode::foreground,
         kSwitch,
         kSwitch + " returned a missing or mismatched exact-window target.",
         Outcome::State::indeterminate},
        {"no outcome",
         {{}, std::nullopt, focusTarget()},
         Mode::foreground,
         kSwitch,
         kSwitch + " returned without its required canonical outcome.",
         Outcome::State::indeterminate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Outcome outcome = FocusDispatchAccounting::requirePinnedSpaceOutcome(
                c.result, focusIdentity(), c.mode, c.operation);
            // Reached when nothing was thrown, so a row that expects a message fails here.
            EXPECT_FALSE(c.message.has_value());
            EXPECT_EQ(outcome.state(), c.state);
        } catch (const DesktopActionFailure& failure) {
            // An accepted row that throws is compared with the text "accepted", which no failure
            // in the table carries, so the unexpected throw is reported together with its real
            // message.
            EXPECT_EQ(failure.message(), c.message.value_or("accepted"));
            EXPECT_EQ(failure.outcome().state(), c.state);
            // The receipt names the expected window even when the result was for window 13 or had
            // no target.
            EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{340, 9, 12}));
        }
    }

    // Here the expected identity is the incomplete part: the result itself is the one accepted in
    // the first row. Without bounds the window cannot be pinned, and the failure is a refusal with
    // the missing bounds as its cause.
    WindowMutationIdentity unbounded = focusIdentity();
    unbounded.capturedBounds.reset();
    try {
        (void)FocusDispatchAccounting::requirePinnedSpaceOutcome({{}, switched, focusTarget()}, unbounded,
                                                                 Mode::foreground, kSwitch);
        ADD_FAILURE() << "accepted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), kSwitch + " received an incomplete exact-window identity.");
        EXPECT_EQ(failure.causeDescription(),
                  "Snapshot is stale: Exact-window Space focus identity has no "
                  "captured bounds. Inspect the window again with desktop_inspect "
                  "for a fresh snapshot.");
        EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
    }
}

TEST(FocusDispatchGuard,
     WithoutItsOwnCheckAnAcceptedActivationIsVetoedExactlyWhenOwnershipOfActivationFails) {
    std::vector<FocusDispatchStage> asked;
    bool ownsActivation = true;
    // The stage is noted before the veto, so a refused question also appears in the list checked
    // below.
    FocusDispatchGuard guard(false, [&](FocusDispatchStage stage) {
        asked.push_back(stage);
        if (stage == FocusDispatchStage::applicationActivation && !ownsActivation)
            throw std::runtime_error("foreground lost");
    });
    EXPECT_NO_THROW(guard.validateAcceptedActivation());
    ownsActivation = false;
    EXPECT_THROW(guard.validateAcceptedActivation(), std::runtime_error);
    // Activation ownership is still lost at this point, but the callback vetoes that stage alone,
    // so the raise passes.
    EXPECT_NO_THROW(guard.validateOwnership(FocusDispatchStage::raiseWindow));
    EXPECT_NO_THROW(guard.acceptedDispatch(FocusDispatchStage::applicationActivation));
    // The two activation entries come from the two calls of validateAcceptedActivation and the
    // last from validateOwnership. The acceptedDispatch call adds none, which shows that this
    // guard does not ask its owner there.
    EXPECT_EQ(asked, (std::vector<FocusDispatchStage>{FocusDispatchStage::applicationActivation,
                                                      FocusDispatchStage::applicationActivation,
                                                      FocusDispatchStage::raiseWindow}));
    // Telling the guard of an accepted activation does not set this flag; the focus run sets it
    // itself before that call.
    EXPECT_FALSE(guard.acceptedApplicationActivationDispatch);
    EXPECT_FALSE(guard.completedStrictTerminalDispatch);
}

} // namespace
} // namespace tovik::automation

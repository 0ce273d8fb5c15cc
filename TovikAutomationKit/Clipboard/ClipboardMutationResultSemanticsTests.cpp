#include <gtest/gtest.h>

#include "TovikAutomationKit/Clipboard/ClipboardMutationResultSemantics.hpp"

namespace {

using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;
using tovik::automation::ClipboardMutationResultSemantics;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;

const Delivery mutationSemanticsForeground = ClipboardMutationResultSemantics::delivery();
const Delivery mutationSemanticsBackground{Delivery::Mechanism::clipboardTransaction,
                                           Delivery::Mode::background};

DesktopActionFailure mutationSemanticsThrown(const std::optional<DesktopActionOutcome>& outcome) {
    try {
        ClipboardMutationResultSemantics::requireSuccessfulOutcome(outcome, "Clipboard text write");
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the outcome was accepted";
    return DesktopActionFailure::preDispatchRefusal(Route::local,
                                                    DesktopActionOutcome::RefusalReason::invalidRequest,
                                                    "unused", std::nullopt, std::nullopt, std::nullopt);
}

TEST(ClipboardMutationResultSemantics, ForegroundChangesAndDeliveriesPass) {
    EXPECT_EQ(mutationSemanticsForeground,
              (Delivery{Delivery::Mechanism::clipboardTransaction, Delivery::Mode::foreground}));
    const DesktopActionOutcome accepted[] = {
        DesktopActionOutcome::confirmedChange(Route::local, mutationSemanticsForeground, std::nullopt),
        DesktopActionOutcome::dispatchedUnverified(
            Route::local, mutationSemanticsForeground,
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt),
        DesktopActionOutcome::confirmedNoChange(Route::bridge),
    };
    for (const auto& outcome : accepted)
        EXPECT_EQ(ClipboardMutationResultSemantics::requireSuccessfulOutcome(outcome, "Clipboard text write"),
                  outcome);
}

TEST(ClipboardMutationResultSemantics, AMissingOrRejectedOutcomeFails) {
    const auto unknown = DesktopActionOutcome::indeterminate(
        Route::local, mutationSemanticsForeground,
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt);

    const DesktopActionFailure missing = mutationSemanticsThrown(std::nullopt);
    EXPECT_EQ(missing.outcome(), unknown);
    EXPECT_EQ(missing.message(), "Clipboard text write returned without a canonical clipboard outcome.");
    EXPECT_EQ(missing.hint(),
              "Inspect the clipboard before retrying; replaying may overwrite newer contents.");
    EXPECT_EQ(missing.causeDescription(), std::nullopt);

    // A confirmed change in the background is restated on its own route and delivery, keeping its count.
    const auto three = DesktopActionOutcome::DispatchUnitCount::make(3);
    const DesktopActionFailure background = mutationSemanticsThrown(
        DesktopActionOutcome::confirmedChange(Route::bridge, mutationSemanticsBackground, three));
    EXPECT_EQ(background.outcome(),
              DesktopActionOutcome::indeterminate(
                  Route::bridge, mutationSemanticsBackground,
                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown, three));
    EXPECT_EQ(background.message(), "Clipboard text write did not return a successful clipboard outcome.");
    EXPECT_EQ(background.hint(),
              "Follow the canonical escalation metadata before deciding whether to retry.");

    // Any other rejected outcome travels on the failure as it is.
    const DesktopActionOutcome kept[] = {
        DesktopActionOutcome::refused(Route::local, DesktopActionOutcome::RefusalReason::invalidRequest),
        unknown,
        DesktopActionOutcome::dispatchedUnverified(
            Route::local, mutationSemanticsBackground,
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt),
        DesktopActionOutcome::suspectedNoop(Route::local, mutationSemanticsForeground, std::nullopt),
        DesktopActionOutcome::partial(Route::local, mutationSemanticsForeground, std::nullopt),
    };
    for (const auto& outcome : kept) {
        const DesktopActionFailure failure = mutationSemanticsThrown(outcome);
        EXPECT_EQ(failure.outcome(), outcome);
        EXPECT_EQ(failure.message(), "Clipboard text write did not return a successful clipboard outcome.");
        EXPECT_EQ(failure.hint(),
                  "Follow the canonical escalation metadata before deciding whether to retry.");
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        EXPECT_EQ(failure.targetReceipt(), std::nullopt);
    }
}

TEST(ClipboardMutationResultSemantics, APostWriteFailureIsPossiblyApplied) {
    const DesktopActionFailure failure = ClipboardMutationResultSemantics::postWriteFailure(
        std::make_exception_ptr(platform::ForeignError("set refused")), "Clipboard image write");
    EXPECT_EQ(failure.outcome(),
              DesktopActionOutcome::indeterminate(
                  Route::local, mutationSemanticsForeground,
                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt));
    EXPECT_EQ(failure.message(),
              "Clipboard image write may have changed the clipboard, but post-write processing failed.");
    EXPECT_EQ(failure.hint(),
              "Inspect the clipboard before retrying; replaying may overwrite newer contents.");
    EXPECT_EQ(failure.causeDescription(), "set refused");
}

} // namespace

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"

namespace tovik::automation {
namespace {

using Outcome = tovik::DesktopActionOutcome;
using Operation = InputDeliveryIndeterminateError::Operation;

const Outcome::Delivery kWindowEvents{Outcome::Delivery::Mechanism::windowTargetedEvents,
                                      Outcome::Delivery::Mode::background};
const Outcome::Delivery kGlobalEvents{Outcome::Delivery::Mechanism::globalEvents,
                                      Outcome::Delivery::Mode::foreground};

TEST(InputDeliveryIndeterminateErrorTest, MessagesAreComposedExactly) {
    struct Row {
        Operation operation;
        std::optional<std::int64_t> count;
        std::optional<std::string> cause;
        const char* message;
    };
    const Row rows[] = {
        {Operation::click, std::nullopt, std::nullopt,
         "Click outcome is indeterminate: input may have been delivered; do not retry blindly. Observe the "
         "target "
         "before taking another action."},
        {Operation::click, 1, "The target process changed generation before completion validation",
         "Click outcome is indeterminate: input may have been delivered; do not retry blindly. At least 1 "
         "input "
         "unit(s) were emitted. Delivery detail: The target process changed generation before completion "
         "validation "
         "Observe the target before taking another action."},
        {Operation::hotkey, 0, std::nullopt,
         "Hotkey outcome is indeterminate: input may have been delivered; do not retry blindly. At least 0 "
         "input "
         "unit(s) were emitted. Observe the target before taking another action."},
        {Operation::paste, -2, "",
         "Paste outcome is indeterminate: input may have been delivered; do not retry blindly. At least -2 "
         "input "
         "unit(s) were emitted. Delivery detail:  Observe the target before taking another action."},
        {Operation::type, std::nullopt, "Accessibility text mutation returned AX error -25200.",
         "Type outcome is indeterminate: input may have been delivered; do not retry blindly. Delivery "
         "detail: "
         "Accessibility text mutation returned AX error -25200. Observe the target before taking another "
         "action."},
    };
    for (const Row& row : rows) {
        const InputDeliveryIndeterminateError error(row.operation, row.count, row.cause, std::nullopt);
        EXPECT_EQ(error.localizedDescription(), row.message);
        EXPECT_FALSE(error.failureReason());
        EXPECT_FALSE(error.recoverySuggestion());
        EXPECT_TRUE(error.operationMayHaveCompleted());
        EXPECT_FALSE(error.retrySafe());
    }
}

TEST(InputDeliveryIndeterminateErrorTest, ConvertsToTheCanonicalIndeterminateFailure) {
    const InputDeliveryIndeterminateError bare(Operation::click, std::nullopt, std::nullopt, std::nullopt);
    const tovik::DesktopActionFailure plain = bare.desktopActionFailure(std::nullopt, Outcome::Route::local);
    EXPECT_EQ(plain.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(plain.outcome().route(), Outcome::Route::local);
    EXPECT_FALSE(plain.outcome().delivery());
    EXPECT_EQ(plain.outcome().evidence(), Outcome::Evidence::completionUnknown);
    EXPECT_EQ(plain.outcome().dispatchState(), Outcome::DispatchState::mayHaveDispatched(std::nullopt));
    EXPECT_EQ(plain.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(plain.outcome().escalation(), Outcome::Escalation::observeBeforeRetry);
    EXPECT_FALSE(plain.outcome().refusalReason());
    EXPECT_EQ(plain.message(), bare.localizedDescription());
    EXPECT_FALSE(plain.hint());
    EXPECT_FALSE(plain.causeDescription());

    const InputDeliveryIndeterminateError zero(Operation::hotkey, 0, "interrupted", std::nullopt);
    const tovik::DesktopActionFailure noCount =
        zero.desktopActionFailure(kWindowEvents, Outcome::Route::bridge);
    EXPECT_EQ(noCount.outcome().dispatchState(), Outcome::DispatchState::mayHaveDispatched(std::nullopt));
    EXPECT_EQ(noCount.outcome().delivery(), kWindowEvents);
    EXPECT_EQ(noCount.outcome().route(), Outcome::Route::bridge);
    EXPECT_EQ(noCount.causeDescription(), "interrupted");

    const InputDeliveryIndeterminateError three(Operation::hotkey, 3, std::nullopt, kGlobalEvents);
    const tovik::DesktopActionFailure counted =
        three.desktopActionFailure(kWindowEvents, Outcome::Route::local);
    EXPECT_EQ(counted.outcome().dispatchState(),
              Outcome::DispatchState::mayHaveDispatched(Outcome::DispatchUnitCount::make(3)));
    EXPECT_EQ(counted.outcome().delivery(), kGlobalEvents)
        << "the error's own delivery wins over the fallback";
}

TEST(InputDeliveryIndeterminateErrorTest, OperationRawValuesAreExact) {
    EXPECT_EQ(platform::fromRawValue<Operation>("paste"), Operation::paste);
    EXPECT_FALSE(platform::fromRawValue<Operation>("Click"));
    EXPECT_EQ(platform::allCases<Operation>(),
              (std::array{Operation::click, Operation::hotkey, Operation::paste, Operation::type}));
}

} // namespace
} // namespace tovik::automation

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardizedError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using Reason = Outcome::RefusalReason;
using Disposition = DesktopActionMutationDisposition;

// An error known only by its standard code, as a foreign subsystem would report it.
class CodedError final : public StandardizedError {
public:
    explicit CodedError(StandardErrorCode code) : code_(code) {}
    StandardErrorCode standardCode() const override { return code_; }
    std::string userMessage() const override { return "coded"; }
    std::map<std::string, std::string> context() const override { return {}; }

private:
    StandardErrorCode code_;
};

TEST(WindowManagementActionOutcome, RefusalReasonReadsTheTovikCaseThenTheStandardCode) {
    struct Row {
        std::exception_ptr error;
        Reason reason;
    };
    const std::vector<Row> rows = {
        {std::make_exception_ptr(TovikError::windowNotFound("any")), Reason::targetUnavailable},
        {std::make_exception_ptr(TovikError::commandFailed("gone")), Reason::targetUnavailable},
        {std::make_exception_ptr(TovikError::invalidCoordinates()), Reason::invalidRequest},
        {std::make_exception_ptr(TovikError::ambiguousAppIdentifier("Mail", {})), Reason::invalidRequest},
        {std::make_exception_ptr(TovikError::permissionDeniedAccessibility()), Reason::permissionDenied},
        {std::make_exception_ptr(TovikError::notImplemented("later")), Reason::runtimeIncompatible},
        {std::make_exception_ptr(TovikError::serviceUnavailable("old")), Reason::runtimeIncompatible},
        {std::make_exception_ptr(TovikError::displayNotFound()), Reason::operationUnsupported},
        {std::make_exception_ptr(TovikError::timeout("slow")), Reason::operationUnsupported},
        {std::make_exception_ptr(platform::CancellationError()), Reason::operationUnsupported},
        {std::make_exception_ptr(CodedError(StandardErrorCode::windowNotFound)), Reason::targetUnavailable},
        {std::make_exception_ptr(CodedError(StandardErrorCode::invalidWindowIndex)), Reason::invalidRequest},
        {std::make_exception_ptr(CodedError(StandardErrorCode::eventSynthesizingPermissionDenied)), Reason::permissionDenied},
        {std::make_exception_ptr(CodedError(StandardErrorCode::invalidDisplayIndex)), Reason::operationUnsupported},
        {std::make_exception_ptr(std::runtime_error("foreign")), Reason::operationUnsupported},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(WindowManagementActionOutcome::refusalReason(rows[i].error), rows[i].reason);
    }
}

TEST(WindowManagementActionOutcome, HintsNameTheActionWhereTheyNeedIt) {
    EXPECT_EQ(WindowManagementActionOutcome::refusalHint(Reason::permissionDenied, "move window"),
              "Grant Accessibility permission before retrying move window.");
    EXPECT_EQ(WindowManagementActionOutcome::refusalHint(Reason::operationUnsupported, "close window"),
              "Use a window and host that support close window.");
    EXPECT_EQ(WindowManagementActionOutcome::refusalHint(Reason::targetUnavailable, "move window"),
              "List the application's windows again (`windows`) and retry with the target it gives.");
    EXPECT_EQ(WindowManagementActionOutcome::refusalHint(Reason::runtimeIncompatible, "move window"),
              "Update the runtime host before retrying.");
}

// A refusal for a denied permission names that permission, by the standard code the host's reply
// carries and in its hint; an owner that did not answer in time is told so, not "unsupported".
TEST(WindowManagementActionOutcome, ARefusalNamesThePermissionItsCauseIsForAndATimeOutSaysNothingWasSent) {
    struct Row {
        const char* name;
        std::exception_ptr error;
        Reason reason;
        std::optional<StandardErrorCode> code;
        std::string hint;
    };
    const std::vector<Row> rows = {
        {"accessibility", std::make_exception_ptr(TovikError::permissionDeniedAccessibility()), Reason::permissionDenied,
         StandardErrorCode::accessibilityPermissionDenied, "Grant Accessibility permission before retrying minimize window."},
        {"screen recording", std::make_exception_ptr(TovikError::permissionDeniedScreenRecording()),
         Reason::permissionDenied, StandardErrorCode::screenRecordingPermissionDenied,
         "Grant Screen Recording permission before retrying minimize window."},
        {"posting events, by its code", std::make_exception_ptr(CodedError(StandardErrorCode::eventSynthesizingPermissionDenied)),
         Reason::permissionDenied, StandardErrorCode::eventSynthesizingPermissionDenied,
         "Grant the permission to post input events before retrying minimize window."},
        {"a time-out", std::make_exception_ptr(TovikError::timeout("The windows of PID 7 did not answer")),
         Reason::targetUnavailable, std::nullopt,
         "The window's application did not answer in time and nothing was sent; retry once it answers."},
        {"no permission", std::make_exception_ptr(TovikError::invalidCoordinates()), Reason::invalidRequest, std::nullopt,
         "Correct the window target or mutation receipt before retrying."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DesktopActionFailure failure = WindowManagementActionOutcome::refusal(row.error, "minimize window");
        EXPECT_EQ(failure.outcome(), Outcome::refused(Outcome::Route::local, row.reason));
        EXPECT_EQ(failure.standardErrorCode(), row.code);
        EXPECT_EQ(failure.hint(), row.hint);
    }
}

TEST(WindowManagementActionOutcome, ConfirmedChangeCountsTheDispatchedUnits) {
    const Outcome::Delivery delivery{Outcome::Delivery::Mechanism::accessibilityValue, Outcome::Delivery::Mode::background};
    const Outcome outcome = WindowManagementActionOutcome::confirmedChange(delivery, *Outcome::DispatchUnitCount::make(2));
    EXPECT_EQ(outcome, Outcome::confirmedChange(Outcome::Route::local, delivery, Outcome::DispatchUnitCount::make(2)));
    EXPECT_TRUE(outcome.isConfirmed());
}

TEST(WindowManagementActionOutcome, GeometryFailureReportsWhatWasOrMayHaveBeenWritten) {
    const Outcome::Delivery delivery{Outcome::Delivery::Mechanism::accessibilityValue, Outcome::Delivery::Mode::background};
    const auto cause = std::make_exception_ptr(TovikError::commandFailed("Geometry readback did not preserve the exact expected target"));
    const std::string causeText = platform::descriptionOf(cause);

    const auto definite = WindowManagementActionOutcome::geometryFailure(
        "resize window", PinnedWindowGeometryFailure(Disposition::definite(Outcome::DispatchUnitCount::one()), cause));
    const auto* accepted = platform::errorAs<DesktopActionFailure>(definite);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(*accepted, DesktopActionFailure::dispatchedUnverified(
                             Outcome::Route::local, delivery, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                             Outcome::DispatchUnitCount::one(),
                             "The resize window request was accepted, but its exact result could not be verified",
                             "Observe the exact window before retrying.", causeText));
    EXPECT_EQ(accepted->outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(accepted->outcome().escalation(), Outcome::Escalation::observeBeforeRetry);

    const auto possible = WindowManagementActionOutcome::geometryFailure(
        "move window", PinnedWindowGeometryFailure(Disposition::possible(std::nullopt), cause));
    const auto* unknown = platform::errorAs<DesktopActionFailure>(possible);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(*unknown, DesktopActionFailure::indeterminate(
                            Outcome::Route::local, delivery, Outcome::IndeterminateEvidence::completionUnknown,
                            std::nullopt, "The move window request may have changed the window",
                            "Observe the exact window before retrying; native completion is unknown.", causeText));
    EXPECT_FALSE(unknown->outcome().dispatchState().unitCount().has_value());

    const auto none = WindowManagementActionOutcome::geometryFailure(
        "move window", PinnedWindowGeometryFailure(Disposition::none(), cause));
    const auto* same = platform::errorAs<TovikError>(none);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(*same, TovikError::commandFailed("Geometry readback did not preserve the exact expected target"));
}

} // namespace
} // namespace tovik::automation

/*
 * Checks how an error code met before dispatch is turned into a refusal. Each row's code goes
 * through `preDispatchStage` and `canonicalFailure` with the plan of one mutating request, and the
 * resulting envelope is compared on reason, escalation, retry safety and hint. The outcome is then
 * encoded and decoded to show that the wire form loses nothing that equality sees.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"

namespace tovik::bridge {
namespace {

namespace ResultSemantics = TovikBridgeOperationResultSemantics;
using HostFailureOutcome = DesktopActionOutcome;

// A change refused before anything was sent is told by what refused it, its code kept: a time-out
// ended the request with nothing sent (no session to reconnect), a busy host is a session to try
// again, a peer of another version a runtime to update.
TEST(HostFailureStage, ARefusalBeforeDispatchIsToldAsWhatRefusedIt) {
    const auto request = platform::json::decode<TovikBridgeRequest>(R"({"hideDock":{}})",
                                                                    platform::json::CoderOptions::bridge());
    const auto plan = ResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
    // The rows describe refused changes, so the test stops here if the request no longer plans as
    // one.
    ASSERT_TRUE(plan.isMutating());
    using Code = TovikBridgeErrorCode;
    using Reason = HostFailureOutcome::RefusalReason;
    using Escalation = HostFailureOutcome::Escalation;
    // One code with what it must become; `hint` is compared as the whole text, so a reworded hint
    // has to be changed here as well.
    struct Case {
        Code code;
        Reason reason;
        Escalation escalation;
        std::string hint;
    };
    const Case cases[] = {
        {Code::versionMismatch, Reason::runtimeIncompatible, Escalation::updateRuntime,
         "Update the Bridge runtime before retrying."},
        {Code::timeout, Reason::requestCancelled, Escalation::none,
         "Submit a new request only if the operation is still wanted."},
        {Code::serverBusy, Reason::transportSessionUnavailable, Escalation::reconnectSession,
         "Reconnect the Bridge session before retrying."},
        {Code::notFound, Reason::targetUnavailable, Escalation::refreshTarget, "Refresh the exact target before retrying."},
        {Code::decodingFailed, Reason::invalidRequest, Escalation::correctRequest, "Correct the request before retrying."},
    };
    for (const Case& c : cases) {
        // Names the code in a failure's output, since all rows share the same assertions.
        SCOPED_TRACE(std::string(platform::rawValue(c.code)));
        // The message and details are the same in each row, so differences in the result come from
        // the code alone. The text speaks of a permission state on purpose unrelated to the code:
        // it must come through unchanged.
        const TovikBridgeErrorEnvelope thrown(c.code, "Could not read the permission state: EIO", "Input/output error");
        const auto told = ResultSemantics::canonicalFailure(thrown, plan, ResultSemantics::preDispatchStage(c.code));
        EXPECT_EQ(told.errorCode(), c.code);
        EXPECT_EQ(told.message(), "Could not read the permission state: EIO");
        // Stops before the next line reads the optional.
        ASSERT_TRUE(told.actionOutcome().has_value());
        const HostFailureOutcome& outcome = told.actionOutcome()->outcome();
        EXPECT_EQ(outcome, HostFailureOutcome::refused(HostFailureOutcome::Route::bridge, c.reason));
        EXPECT_EQ(outcome.escalation(), c.escalation);
        EXPECT_EQ(outcome.retrySafety(), HostFailureOutcome::RetrySafety::safe);
        EXPECT_EQ(told.actionFailureHint(), c.hint);
        // A refusal before dispatch sent nothing, so it must not leave open that the change took
        // place.
        EXPECT_FALSE(told.operationMayHaveCompleted());
        // The outcome reads back as written.
        const std::string wire = platform::json::encode(outcome, platform::json::CoderOptions::bridge());
        EXPECT_EQ(platform::json::decode<HostFailureOutcome>(wire, platform::json::CoderOptions::bridge()), outcome);
    }
}

} // namespace
} // namespace tovik::bridge

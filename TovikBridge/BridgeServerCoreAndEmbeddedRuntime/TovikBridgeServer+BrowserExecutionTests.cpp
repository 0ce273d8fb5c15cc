#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerBrowserTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace server_browser_execution_tests {

using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using RefusalReason = DesktopActionOutcome::RefusalReason;
using Evidence = DesktopActionOutcome::IndeterminateEvidence;
using Units = DesktopActionOutcome::DispatchUnitCount;
using Execute = TovikBridgeBrowserExecuteRequest;
using Result = TovikBridgeBrowserExecutionResult;
using ExecuteBehaviour =
    GrantRegistryFakeRequirement<Result, GrantRegistryFakeProvider::ExecuteCall>::Behaviour;

const Delivery kExecutionDelivery{Delivery::Mechanism::browserProtocol, Delivery::Mode::background};

TovikBridgeJSONValue executionText(const std::string& text) {
    return TovikBridgeJSONValue::object(
        {{"type", TovikBridgeJSONValue::string("text")}, {"text", TovikBridgeJSONValue::string(text)}});
}

std::vector<TovikBridgeBrowserToolCall> executionCalls(std::initializer_list<const char*> names) {
    std::vector<TovikBridgeBrowserToolCall> calls;
    for (const char* name : names)
        calls.push_back(TovikBridgeBrowserToolCall{name, {}});
    return calls;
}

// What one execution must end with: a thrown failure, a thrown envelope, or an answer.
struct ThrownFailure {
    DesktopActionOutcome outcome;
    std::string message;
};
struct ThrownEnvelope {
    TovikBridgeErrorCode code;
    std::string message;
};
struct Answered {
    TovikBridgeBrowserToolResponse response;
    std::optional<DesktopActionOutcome> mutation;
};
using ExecutionExpectation = std::variant<ThrownFailure, ThrownEnvelope, Answered>;

class TovikBridgeServerBrowserExecution : public ::testing::Test {
protected:
    Execute scoped(std::vector<TovikBridgeBrowserToolCall> calls, bool withPolicy = true) const {
        return Execute(
            std::move(calls), std::nullopt, receipt,
            withPolicy
                ? std::optional(TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt)
                : std::nullopt,
            host.sessionID, host.epoch);
    }
    Execute read() const { return scoped(executionCalls({"list_pages"})); }
    Execute readTwo() const { return scoped(executionCalls({"list_pages", "take_snapshot"})); }
    Execute clickTwice() const { return scoped(executionCalls({"click", "click"})); }
    Execute snapshotThenClick() const { return scoped(executionCalls({"take_snapshot", "click"})); }

    // The provider's answer: its own text, bound to the request's connection unless told otherwise.
    Result providerResult(std::int64_t completed, std::int64_t dispatched,
                          std::optional<DesktopActionFailure> failure = std::nullopt, bool isError = false,
                          std::optional<TovikBridgeBrowserConnectionReceipt> boundTo = std::nullopt,
                          std::optional<platform::UUID> epoch = std::nullopt) const {
        TovikBridgeBrowserToolResponse response;
        response.content = {executionText("provider says")};
        response.isError = isError;
        response.meta = TovikBridgeJSONValue::object({{"trace", TovikBridgeJSONValue::int_(7)}});
        return Result(response, boundTo.value_or(receipt), completed, dispatched, std::move(failure),
                      epoch.value_or(host.epoch));
    }

    // The answer built from the provider's result with the handler's own verdict.
    TovikBridgeBrowserToolResponse answered(std::int64_t completed, std::int64_t dispatched, bool isError,
                                            std::optional<DesktopActionFailure> failure) const {
        TovikBridgeBrowserToolResponse response;
        response.content = {executionText("provider says")};
        response.isError = isError;
        response.meta = TovikBridgeJSONValue::object({{"trace", TovikBridgeJSONValue::int_(7)}});
        response.connectionReceipt = receipt;
        response.completedCallCount = completed;
        response.dispatchedCallCount = dispatched;
        response.actionFailure = std::move(failure);
        response.providerSessionEpoch = host.epoch;
        return response;
    }

    static DesktopActionFailure counted(std::int64_t completed, std::int64_t dispatched) {
        return DesktopActionFailure::indeterminate(
            Route::bridge, kExecutionDelivery, Evidence::completionUnknown, Units::make(dispatched),
            "Browser execution completion is indeterminate (" + std::to_string(completed) + " completed, " +
                std::to_string(dispatched) + " dispatched or accepted).",
            "Observe the exact browser before resuming unfinished work.",
            "The browser provider returned incomplete or contradictory result semantics.");
    }

    fakes::ScopedBrowserSessionHost host;
    TovikBridgeBrowserConnectionReceipt receipt = fakes::externalBrowserReceipt();
};

TEST_F(TovikBridgeServerBrowserExecution, EveryBranchOfAScopedExecutionEndsAsItsOutcomeTableSays) {
    const auto providerRefusal =
        DesktopActionFailure::preDispatchRefusal(Route::local, RefusalReason::targetUnavailable, "tab closed",
                                                 "reopen it", std::nullopt, std::nullopt);
    const auto lostTwo = DesktopActionFailure::indeterminate(
        Route::local, kExecutionDelivery, Evidence::completionUnknown, Units::make(2),
        "the tab stopped answering", std::nullopt, std::nullopt);
    const auto lostThree = DesktopActionFailure::indeterminate(
        Route::local, kExecutionDelivery, Evidence::completionUnknown, Units::make(3),
        "the tab stopped answering", std::nullopt, std::nullopt);
    const auto cancelledMutation = DesktopActionFailure::indeterminate(
        Route::bridge, kExecutionDelivery, Evidence::completionUnknown, std::nullopt,
        "Browser execution completion is indeterminate; exact progress is unavailable.",
        "Observe the exact browser before deciding which work remains unfinished.",
        "The browser provider was cancelled after accepting the execution request.");
    const auto answer = [](Result result) { return ExecuteBehaviour::answer(std::move(result)); };
    const auto fail = [](auto error) { return ExecuteBehaviour::fail(std::make_exception_ptr(error)); };
    const auto differentReceipt = fakes::externalBrowserReceipt("dev");

    struct Row {
        const char* name;
        Execute request;
        std::optional<ExecuteBehaviour> provider;
        ExecutionExpectation expected;
    };
    const Row rows[] = {
        {"empty batch", scoped({}), std::nullopt,
         ThrownFailure{DesktopActionOutcome::refused(Route::local, RefusalReason::invalidRequest),
                       "Browser execution requires at least one tool call."}},
        {"scoped without a connection policy", scoped(executionCalls({"click"}), false), std::nullopt,
         ThrownFailure{
             DesktopActionOutcome::refused(Route::local, RefusalReason::invalidRequest),
             "Scoped browser execution requires an exact receipt, epoch, and canonical preflight."}},
        {"provider error", clickTwice(),
         fail(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "tool server crashed")),
         ThrownEnvelope{TovikBridgeErrorCode::internalError, "tool server crashed"}},
        {"cancelled read", read(), fail(platform::CancellationError()),
         Answered{TovikBridgeBrowserToolResponse{
                      {executionText("Browser read was cancelled after provider entry.")},
                      true,
                      std::nullopt,
                      std::nullopt,
                      receipt,
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      host.epoch},
                  std::nullopt}},
        {"cancelled mutation", clickTwice(), fail(platform::CancellationError()),
         Answered{TovikBridgeBrowserToolResponse{{executionText(cancelledMutation.message())},
                                                 true,
                                                 std::nullopt,
                                                 std::nullopt,
                                                 receipt,
                                                 std::nullopt,
                                                 std::nullopt,
                                                 cancelledMutation,
                                                 host.epoch},
                  cancelledMutation.outcome()}},
        {"read bound to another receipt", read(),
         answer(providerResult(1, 1, std::nullopt, false, differentReceipt)),
         ThrownFailure{DesktopActionOutcome::refused(Route::local, RefusalReason::targetUnavailable),
                       "Browser read returned a different connection receipt."}},
        {"read on another epoch", read(),
         answer(providerResult(1, 1, std::nullopt, false, std::nullopt, platform::UUID::random())),
         ThrownFailure{DesktopActionOutcome::refused(Route::local, RefusalReason::targetUnavailable),
                       "Browser read returned a different connection receipt."}},
        {"mutation on another epoch", clickTwice(),
         answer(providerResult(2, 2, std::nullopt, false, std::nullopt, platform::UUID::random())),
         ThrownFailure{DesktopActionOutcome::indeterminate(Route::local, std::nullopt,
                                                           Evidence::completionUnknown, std::nullopt),
                       "Browser execution returned a different connection receipt."}},
        {"read short of its calls", readTwo(), answer(providerResult(1, 2)),
         ThrownFailure{DesktopActionOutcome::refused(Route::local, RefusalReason::targetUnavailable),
                       "Receipt-bound browser read did not complete canonically."}},
        {"read answering an error", read(), answer(providerResult(0, 0, providerRefusal, true)),
         Answered{answered(0, 0, true, std::nullopt), std::nullopt}},
        {"complete read", readTwo(), answer(providerResult(2, 2)),
         Answered{answered(2, 2, false, std::nullopt), std::nullopt}},
        {"mutation past its mutating calls", snapshotThenClick(), answer(providerResult(2, 2)),
         ThrownFailure{DesktopActionOutcome::indeterminate(Route::local, kExecutionDelivery,
                                                           Evidence::completionUnknown, std::nullopt),
                       "Browser execution returned a different connection receipt."}},
        {"nothing dispatched, a safe refusal", clickTwice(),
         answer(providerResult(0, 0, providerRefusal, true)),
         Answered{answered(0, 0, true, providerRefusal.routed(Route::bridge)),
                  DesktopActionOutcome::refused(Route::bridge, RefusalReason::targetUnavailable)}},
        {"nothing dispatched and no refusal", clickTwice(), answer(providerResult(0, 0)),
         ThrownFailure{DesktopActionOutcome::indeterminate(Route::bridge, kExecutionDelivery,
                                                           Evidence::completionUnknown, std::nullopt),
                       "Browser provider returned contradictory zero-progress semantics."}},
        {"a failure counting the dispatched calls", clickTwice(), answer(providerResult(1, 2, lostTwo, true)),
         Answered{answered(1, 2, true, lostTwo.routed(Route::bridge)),
                  lostTwo.routed(Route::bridge).outcome()}},
        {"a failure counting other calls", clickTwice(), answer(providerResult(1, 2, lostThree, true)),
         Answered{answered(1, 2, true, counted(1, 2)), counted(1, 2).outcome()}},
        {"complete and clean", clickTwice(), answer(providerResult(2, 2)),
         Answered{answered(2, 2, false, std::nullopt),
                  DesktopActionOutcome::dispatchedUnverified(
                      Route::local, kExecutionDelivery,
                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::make(2))}},
        {"short of the mutating calls", clickTwice(), answer(providerResult(1, 2)),
         Answered{answered(1, 2, true, counted(1, 2)), counted(1, 2).outcome()}},
        {"an error answer without a failure", clickTwice(), answer(providerResult(2, 2, std::nullopt, true)),
         Answered{answered(2, 2, true, counted(2, 2)), counted(2, 2).outcome()}},
        {"mixed calls judged by the mutating one", snapshotThenClick(), answer(providerResult(1, 1)),
         Answered{answered(1, 1, false, std::nullopt),
                  DesktopActionOutcome::dispatchedUnverified(
                      Route::local, kExecutionDelivery,
                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::one())}},
    };
    EXPECT_EQ(counted(1, 2).message(),
              "Browser execution completion is indeterminate (1 completed, 2 dispatched or accepted).");

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t callsBefore = host.provider->execute.callCount();
        if (row.provider)
            host.provider->execute.script({*row.provider});
        std::optional<TovikBridgeHandledResponse> handled;
        std::optional<DesktopActionFailure> failure;
        std::optional<TovikBridgeErrorEnvelope> envelope;
        try {
            handled = host.asOwner([&] { return host.server->handleBrowserExecute(row.request); });
        } catch (const DesktopActionFailure& thrown) {
            failure = thrown;
        } catch (const TovikBridgeErrorEnvelope& thrown) {
            envelope = thrown;
        }
        EXPECT_EQ(host.openLeases(), 0U) << "a lease outlived the request";
        EXPECT_EQ(host.provider->execute.callCount(), callsBefore + (row.provider ? 1 : 0));
        if (const auto* expected = std::get_if<ThrownFailure>(&row.expected)) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->outcome(), expected->outcome);
            EXPECT_EQ(failure->message(), expected->message);
            EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
        } else if (const auto* thrownEnvelope = std::get_if<ThrownEnvelope>(&row.expected)) {
            ASSERT_TRUE(envelope.has_value());
            EXPECT_EQ(envelope->errorCode(), thrownEnvelope->code);
            EXPECT_EQ(envelope->message(), thrownEnvelope->message);
        } else {
            const auto& expectedAnswer = std::get<Answered>(row.expected);
            ASSERT_TRUE(handled.has_value()) << (failure    ? failure->message()
                                                 : envelope ? envelope->message()
                                                            : "");
            const auto* tool = handled->response.as<TovikBridgeResponse::BrowserToolResponse>();
            ASSERT_NE(tool, nullptr);
            EXPECT_EQ(tool->value, expectedAnswer.response);
            EXPECT_EQ(handled->mutation.has_value(), expectedAnswer.mutation.has_value());
            if (handled->mutation && expectedAnswer.mutation) {
                EXPECT_EQ(handled->mutation->outcome, *expectedAnswer.mutation);
                EXPECT_EQ(handled->mutation->target,
                          TovikBridgeHandledResponse::Mutation::TargetDisposition::externalBrowser(receipt));
                EXPECT_NE(handled->mutation->outcome.state(), DesktopActionOutcome::State::confirmedChange);
            }
            EXPECT_EQ(handled->selectedLeafEvidence, std::nullopt);
            EXPECT_EQ(handled->readTargetIdentity, std::nullopt);
        }
    }
    // The provider ran each request unchanged, on the session, against the request's receipt.
    const auto calls = host.provider->execute.arguments();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().sessionID, host.sessionID);
    EXPECT_EQ(calls.back().request, snapshotThenClick());
    EXPECT_EQ(calls.back().expectedConnectionReceipt, receipt);
}

TEST_F(TovikBridgeServerBrowserExecution, OnlyTheOwnerTakesALeaseAndAHostWithoutProviderReleasesIt) {
    // Another client instance of the same process is another caller: refused by the registry.
    TovikBridgeBrowserHandoffOperationContext other = host.handoff;
    other.clientInstanceID = platform::UUID::random();
    try {
        host.as(other, [&] { return host.server->handleBrowserExecute(clickTwice()); });
        ADD_FAILURE() << "served another caller";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
        EXPECT_EQ(envelope.context(), "browser_session:wrong_owner");
    }
    EXPECT_EQ(host.provider->execute.callCount(), 0U);

    // Outside an attested operation there is no caller at all.
    try {
        host.server->handleBrowserExecute(clickTwice());
        ADD_FAILURE() << "served without a caller";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
        EXPECT_EQ(envelope.message(), "Scoped browser operations require an attested operation caller");
    }

    fakes::ScopedBrowserSessionHost bare(false);
    try {
        bare.asOwner([&] {
            return bare.server->handleBrowserExecute(
                Execute(executionCalls({"click"}), std::nullopt, receipt,
                        TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt,
                        bare.sessionID, bare.epoch));
        });
        ADD_FAILURE() << "served without a provider";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(envelope.message(), "This Bridge host has no scoped browser session provider");
        EXPECT_EQ(envelope.context(), std::nullopt);
    }
    EXPECT_EQ(bare.openLeases(), 0U);
}

TEST_F(TovikBridgeServerBrowserExecution, ARootExecutionRunsOnTheLiveConnectionEqualToItsReceipt) {
    const Execute root(executionCalls({"click"}), std::nullopt, receipt,
                       TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt);
    // The services keep the protocol's refusal until they can bind execution.
    TovikBridgeBrowserStatus live;
    live.isConnected = true;
    live.connectionReceipt = receipt;
    host.services->status = [&](const std::optional<std::string>&) { return live; };
    try {
        host.server->handleBrowserExecute(root);
        ADD_FAILURE() << "the default bound an execution";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "This Bridge browser provider cannot bind execution to an exact connection receipt.");
    }

    host.services->execute = [&](const Execute& request, const TovikBridgeBrowserConnectionReceipt& bound) {
        EXPECT_EQ(request, root);
        EXPECT_EQ(bound, receipt);
        // A root reply's epoch is not the host's to judge.
        return providerResult(1, 1, std::nullopt, false, std::nullopt, platform::UUID::random());
    };
    const auto handled = host.server->handleBrowserExecute(root);
    ASSERT_TRUE(handled.mutation.has_value());
    EXPECT_EQ(handled.mutation->outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);

    // A live connection that differs in any field is another connection.
    live.connectionReceipt = fakes::externalBrowserReceipt("beta");
    const std::int64_t executed = host.services->executions;
    try {
        host.server->handleBrowserExecute(root);
        ADD_FAILURE() << "ran on another connection";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(),
                  DesktopActionOutcome::refused(Route::local, RefusalReason::targetUnavailable));
        EXPECT_EQ(failure.message(), "The exact browser connection changed before execution.");
    }
    EXPECT_EQ(host.services->executions, executed);

    // A status read that is cancelled, or that the services cannot make, is a refusal before dispatch.
    host.services->status = [](const std::optional<std::string>&) -> TovikBridgeBrowserStatus {
        throw platform::CancellationError();
    };
    try {
        host.server->handleBrowserExecute(root);
        ADD_FAILURE() << "ran after a cancelled status read";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(),
                  DesktopActionOutcome::refused(Route::local, RefusalReason::requestCancelled));
        EXPECT_EQ(failure.message(), "Browser execution was cancelled before tool dispatch.");
    }
    host.services->status = nullptr;
    try {
        host.server->handleBrowserExecute(root);
        ADD_FAILURE() << "ran without a status";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(),
                  DesktopActionOutcome::refused(Route::local, RefusalReason::operationUnsupported));
        EXPECT_EQ(failure.message(), "Browser MCP is not supported by this bridge host");
        EXPECT_EQ(failure.hint(), "Use a browser provider that supports exact receipt-bound execution.");
    }
}

} // namespace server_browser_execution_tests
} // namespace tovik::bridge

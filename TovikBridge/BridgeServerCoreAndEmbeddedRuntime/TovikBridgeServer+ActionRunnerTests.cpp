/*
 * Drives the server's action handling over fake services: outcome reporting, the plain facade,
 * cancellation and failure attribution. All tests but the payloadless one go through a fixture
 * helper that puts a scripted connection probe and the attested flag into the request context,
 * then hands the server two counting handlers, one for the outcome facade and one for the plain
 * facade. A test picks its path by changing the facade, the snapshot read, the probe answers or
 * the action, and then compares the call counts with the response, the mutation or the thrown
 * failure.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using DispatchState = DesktopActionOutcome::DispatchState;
using Projection = automation::DesktopTargetIdentity::Projection;
using ElementResult = automation::UIAutomationActionResult<automation::ElementActionResult>;

using fakes::kValueDelivery;
// Carries the same numbers, 42, 7 and 9, as the window detection below, so the receipt and the
// snapshot do not disagree.
const DesktopActionTargetReceipt kReceipt{42, 7, 9};

// A detection result whose window context names window 9 of process 42, generation 7.
automation::ElementDetectionResult windowDetection(std::int32_t windowOwner = 42) {
    automation::WindowContext context;
    context.applicationProcessId = 42;
    context.applicationProcessStartIdentity = 7;
    context.windowID = 9;
    // The owning process is stated twice: 42 in the context above and the parameter here. Passing
    // 43 makes the two contradict each other while the window number and generation still match.
    context.windowMutationIdentity = automation::WindowMutationIdentity{9, windowOwner, 7, platform::Rect{0, 0, 100, 80}, std::nullopt};
    return automation::ElementDetectionResult{"s", "", automation::DetectedElements{},
                                              automation::DetectionMetadata(0.1, 0, "test", {}, context, false)};
}

DesktopActionFailure dispatchedFailure(std::optional<StandardErrorCode> code,
                                       std::optional<DesktopActionTargetReceipt> receipt) {
    // An action whose delivery was accepted but whose effect stayed unconfirmed. The receipt
    // decides whether such a failure can be attributed; the standard code affects only how it is
    // described.
    return *DesktopActionFailure::make(
        DesktopActionOutcome::dispatchedUnverified(Route::local, kValueDelivery,
                                                   DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                   DesktopActionOutcome::DispatchUnitCount::one()),
        "The value could not be confirmed.", "Inspect the field.", "ax said no", code, receipt);
}

DesktopActionFailure refusedBeforeDispatch() {
    // Takes the outcome of a refusal before dispatch and adds a target receipt to it. With the
    // receipt present, the dispatch state alone is left to prevent attribution.
    return *DesktopActionFailure::make(
        DesktopActionFailure::preDispatchRefusal(Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                 "Gone.", std::nullopt, std::nullopt, std::nullopt)
            .outcome(),
        "Gone.", std::nullopt, std::nullopt, std::nullopt, kReceipt);
}

class TovikBridgeActionRunner : public ::testing::Test, protected fakes::ActionServerHarness {
protected:
    // The two counters show which handler the server chose; both at zero means that it stopped
    // before either one.
    int actionCalls = 0;
    int legacyCalls = 0;
    // Each call answers the next entry; past the end the client is present.
    std::vector<bool> liveness;
    // Doubles as the index of the next liveness answer, so a test that installs a new script after
    // an earlier run has to set it back to 0.
    std::size_t livenessChecks = 0;
    // The default result targets process 42, generation 7, with no window, which keeps it distinct
    // from the window identity that a snapshot gives.
    std::function<ElementResult()> action = [] {
        return ElementResult(automation::ElementActionResult{"e1"},
                             DesktopActionOutcome::confirmedChange(Route::local, kValueDelivery,
                                                                   DesktopActionOutcome::DispatchUnitCount::one()),
                             automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{42, 7}));
    };

    void SetUp() override { services->facade = outcomes; }

    // The default ID "s" makes an attested run read the snapshot store; passing nullopt turns that
    // read off.
    TovikBridgeHandledResponse run(bool attested, std::optional<std::string> snapshotID = "s",
                                   std::optional<Disposition> fallback = std::nullopt) {
        const TovikBridgeRequestContext::ClientConnectionProbe probe = [this] {
            const std::size_t index = livenessChecks++;
            // With {true, false}, the check at the start of preparation passes and the one after
            // the snapshot read finds the client gone. An empty script keeps the client present
            // throughout.
            return index < liveness.size() ? liveness[index] : true;
        };
        return TovikBridgeRequestContext::clientConnectionProbe().withValue(probe, [&] {
            return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
                // Has to run inside both context scopes, because preparation reads the attested
                // flag and checks the request's activity from the context rather than from
                // arguments.
                return server->handleAutomationAction<automation::ElementActionResult>(
                    [this](automation::UIAutomationActionOutcomeProviding&) {
                        ++actionCalls;
                        return action();
                    },
                    [this] {
                        ++legacyCalls;
                        return automation::ElementActionResult{"plain"};
                    },
                    fallback, snapshotID,
                    [](const automation::ElementActionResult& result) {
                        return TovikBridgeResponse::elementActionResult(result);
                    });
            });
        });
    }

    std::optional<DesktopActionFailure> runFailure(bool attested, std::optional<std::string> snapshotID = "s") {
        // A failure that the server turned into a response is not thrown, so this helper tells
        // unattributed failures from attributed ones.
        return fakes::thrown<DesktopActionFailure>([&] { run(attested, std::move(snapshotID)); });
    }
};

TEST_F(TovikBridgeActionRunner, OutcomeFacadeRecordsTheResultTargetAndPlainFacadeRecordsNoMutation) {
    const auto handled = run(true);
    EXPECT_EQ(actionCalls, 1);
    EXPECT_EQ(legacyCalls, 0);
    ASSERT_NE(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(handled.response), nullptr);
    EXPECT_EQ(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(handled.response)->target, "e1");
    ASSERT_TRUE(handled.mutation);
    // The expected target is the identity carried by the action's own result.
    EXPECT_EQ(handled.mutation->target,
              Disposition::handlerResolved(automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{42, 7})));

    services->facade = plain;
    // Runs without attested semantics, since the server refuses a plain facade under them.
    const auto legacy = run(false);
    EXPECT_EQ(legacyCalls, 1);
    // The counts carry over from the first run: still 1 here means that the outcome handler was
    // not called again.
    EXPECT_EQ(actionCalls, 1);
    ASSERT_NE(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(legacy.response), nullptr);
    EXPECT_EQ(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(legacy.response)->target, "plain");
    EXPECT_FALSE(legacy.mutation);
    EXPECT_FALSE(legacy.selectedLeafEvidence);
    EXPECT_FALSE(legacy.readTargetIdentity);
}

TEST_F(TovikBridgeActionRunner, PlainFacadeUnderAttestedSemanticsIsRefusedBeforeAnythingRuns) {
    services->facade = plain;
    const auto failure = runFailure(true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    // The provider refusal keeps the local route, unlike the cancellation refusals made during
    // preparation, which carry the bridge route.
    EXPECT_EQ(failure->outcome().route(), Route::local);
    EXPECT_EQ(failure->message(), "The Bridge automation provider cannot attest mutation outcomes.");
    EXPECT_EQ(failure->hint(), "Update the runtime host before retrying this operation.");
    EXPECT_EQ(legacyCalls, 0);
    EXPECT_EQ(actionCalls, 0);
}

TEST_F(TovikBridgeActionRunner, FailureSnapshotIsReadOnlyUnderAttestedSemantics) {
    services->store->detectionRead = [](const std::string&) { return windowDetection(); };
    run(false);
    // The read count adds up over the three runs. A plain run with an ID and an attested run
    // without one both leave it at 0; only the last run has both conditions and raises it to 1.
    EXPECT_EQ(services->store->reads, 0);
    run(true, std::nullopt);
    EXPECT_EQ(services->store->reads, 0);
    run(true);
    EXPECT_EQ(services->store->reads, 1);
}

TEST_F(TovikBridgeActionRunner, CancellationBeforeDispatchIsRefusedOnlyUnderAttestedSemantics) {
    struct Case {
        std::string name;
        std::vector<bool> probeAnswers;
        bool storeCancels;
        // Shows how far preparation got: 0 reads means that the first activity check stopped it, 1
        // that the snapshot store was reached.
        int expectedReads;
    };
    const std::vector<Case> cases{
        {"client gone at the first check", {false}, false, 0},
        {"client leaves while the snapshot is read", {true, false}, false, 1},
        {"the snapshot read is cancelled", {}, true, 1},
    };
    for (const auto& testCase : cases) {
        for (const bool attested : {true, false}) {
            SCOPED_TRACE(testCase.name + (attested ? ", attested" : ", plain"));
            // The fixture lives through all passes of both loops, so the read count, probe index
            // and action count start again for each pass; otherwise an earlier pass would shift
            // the probe script and the totals.
            services->store->reads = 0;
            services->store->detectionRead = [&](const std::string&) -> std::optional<automation::ElementDetectionResult> {
                // A cancellation is the one error that the snapshot lookup lets through; another
                // error here would only drop the attribution and let the action run.
                if (testCase.storeCancels) throw platform::CancellationError();
                return windowDetection();
            };
            liveness = testCase.probeAnswers;
            livenessChecks = 0;
            actionCalls = 0;
            if (attested) {
                const auto failure = runFailure(true);
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->outcome().route(), Route::bridge);
                EXPECT_EQ(failure->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::requestCancelled);
                EXPECT_TRUE(failure->outcome().dispatchState().is<DispatchState::None>());
                EXPECT_EQ(failure->message(), "Bridge request was cancelled before dispatch.");
                EXPECT_EQ(failure->hint(), "Submit a new request only if the operation is still wanted.");
                EXPECT_FALSE(failure->causeDescription());
                EXPECT_FALSE(failure->standardErrorCode());
                EXPECT_EQ(services->store->reads, testCase.expectedReads);
            } else {
                // Without attested semantics the store is never read, so only the probe cancels.
                if (testCase.storeCancels) continue;
                EXPECT_THROW(run(false), platform::CancellationError);
            }
            // Whether the cancellation came out as a refusal or raw, the action must not have
            // started.
            EXPECT_EQ(actionCalls, 0);
        }
    }
}

TEST_F(TovikBridgeActionRunner, CancellationInsideTheActionStaysACancellation) {
    services->store->detectionRead = [](const std::string&) { return windowDetection(); };
    // Once the action has begun, a refusal before dispatch would be a false statement, as
    // something may already have been done. Preparation converts only cancellations raised within
    // itself, and attribution accepts only desktop action failures, so this one comes out raw even
    // though the run is attested.
    action = []() -> ElementResult { throw platform::CancellationError(); };
    EXPECT_THROW(run(true), platform::CancellationError);
    EXPECT_EQ(actionCalls, 1);
}

TEST_F(TovikBridgeActionRunner, DispatchedFailureWithReceiptIsAnsweredAgainstTheSnapshotWindow) {
    services->store->detectionRead = [](const std::string&) { return windowDetection(); };
    // Attribution must not depend on the standard code; between the two passes only the envelope's
    // context is expected to differ.
    for (const auto& code : {std::optional<StandardErrorCode>(StandardErrorCode::elementNotFound),
                             std::optional<StandardErrorCode>()}) {
        SCOPED_TRACE(code ? "with a standard code" : "without a standard code");
        action = [&]() -> ElementResult { throw dispatchedFailure(code, kReceipt); };
        const auto handled = run(true);
        const auto* envelope = fakes::responsePayload<TovikBridgeResponse::Error>(handled.response);
        ASSERT_NE(envelope, nullptr);
        EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(envelope->message(), "The value could not be confirmed.");
        // The action was dispatched but not confirmed, so the client has to learn that it may have
        // taken effect and that a retry could repeat it.
        EXPECT_TRUE(envelope->operationMayHaveCompleted());
        // The envelope's own code is internalError even for elementNotFound; the standard code
        // travels in the context string instead.
        EXPECT_EQ(envelope->context(),
                  code ? std::optional<std::string>("standard_error:ELEMENT_NOT_FOUND") : std::nullopt);
        EXPECT_FALSE(envelope->details());
        EXPECT_FALSE(envelope->kind());
        ASSERT_TRUE(envelope->actionOutcome());
        ASSERT_TRUE(handled.mutation);
        // The action threw this failure with the local route; the answered copy has been rerouted.
        EXPECT_EQ(handled.mutation->outcome.route(), Route::bridge);
        EXPECT_EQ(handled.mutation->outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
        const auto* resolved = handled.mutation->target.as<Disposition::HandlerResolved>();
        ASSERT_NE(resolved, nullptr);
        // The projection holds the generation as text, so the 7 of the window context is expected
        // as "7". The window kind shows that the snapshot's identity was used in full, not just
        // its process.
        EXPECT_EQ(Projection(resolved->identity), Projection(Projection::Kind::window, 42, "7", 9));
        EXPECT_FALSE(handled.readTargetIdentity);
    }
}

TEST_F(TovikBridgeActionRunner, FailuresThatCannotBeAttributedAreThrownUnchanged) {
    struct Case {
        std::string name;
        std::function<std::optional<automation::ElementDetectionResult>(const std::string&)> read;
        std::function<ElementResult()> action;
        // Defaults to an ID so that the case about a missing one is the only one to override it.
        std::optional<std::string> snapshotID = "s";
    };
    const auto window = [](const std::string&) { return std::optional(windowDetection()); };
    const auto dispatched = []() -> ElementResult { throw dispatchedFailure(std::nullopt, kReceipt); };
    // The first two cases have a usable window but fail the checks on the failure itself: nothing
    // dispatched, or no receipt. The rest throw a failure that would qualify, but preparation
    // finds no identity to charge it to.
    const std::vector<Case> cases{
        {"refused before dispatch", window, []() -> ElementResult { throw refusedBeforeDispatch(); }},
        {"no target receipt", window, []() -> ElementResult { throw dispatchedFailure(std::nullopt, std::nullopt); }},
        {"no snapshot id", window, dispatched, std::nullopt},
        {"snapshot not found", [](const std::string&) { return std::optional<automation::ElementDetectionResult>(); },
         dispatched},
        {"snapshot read fails",
         [](const std::string&) -> std::optional<automation::ElementDetectionResult> {
             // Not a cancellation, so the lookup swallows it and the run ends with the action's
             // failure instead of this error.
             throw TovikError::invalidInput("disk");
         },
         dispatched},
        {"no window context",
         [](const std::string&) {
             // Only the window context is removed from an otherwise valid detection, which
             // separates this case from a snapshot that was not found.
             auto detection = windowDetection();
             detection.metadata.windowContext.reset();
             return std::optional(detection);
         },
         dispatched},
        {"contradictory evidence", [](const std::string&) { return std::optional(windowDetection(43)); }, dispatched},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        services->store->detectionRead = testCase.read;
        action = testCase.action;
        actionCalls = 0;
        const auto failure = runFailure(true, testCase.snapshotID);
        ASSERT_TRUE(failure);
        // An attributed failure would have been rerouted to the bridge, so the local route shows
        // that the original was passed on.
        EXPECT_EQ(failure->outcome().route(), Route::local);
        // A missing or unusable snapshot does not hold the action back; it has run once in each
        // case.
        EXPECT_EQ(actionCalls, 1);
    }

    // An error of another kind, and the result check's own failure, pass unchanged too.
    services->store->detectionRead = window;
    action = []() -> ElementResult { throw TovikError::invalidInput("boom"); };
    EXPECT_THROW(run(true), TovikError);
    action = [] {
        // This result reports success but names no target, and the run supplies no fallback, so
        // under attested semantics the server replaces it with a failure.
        return ElementResult(automation::ElementActionResult{"e1"},
                             DesktopActionOutcome::confirmedChange(Route::local, kValueDelivery,
                                                                   DesktopActionOutcome::DispatchUnitCount::one()));
    };
    const auto unattributed = runFailure(true);
    ASSERT_TRUE(unattributed);
    EXPECT_EQ(unattributed->message(), "The desktop action completed without its required exact target receipt.");
    // The action had already run when the missing target was noticed, so the state is
    // indeterminate rather than a refusal before dispatch.
    EXPECT_EQ(unattributed->outcome().state(), DesktopActionOutcome::State::indeterminate);
}

TEST_F(TovikBridgeActionRunner, PayloadlessActionsTakeTheSamePaths) {
    services->facade = plain;
    int plainCalls = 0;
    const auto handled = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(false, [&] {
        // Calls the server directly because the fixture's helper is tied to the element payload;
        // std::monostate stands in where an action has no payload to return.
        return server->handleAutomationAction<std::monostate>(
            [](automation::UIAutomationActionOutcomeProviding&) -> automation::UIAutomationActionResult<> {
                // The plain facade must lead to the second handler; entering this one would throw
                // out of the test and fail it.
                throw std::logic_error("not reached");
            },
            [&] {
                ++plainCalls;
                return std::monostate{};
            },
            Disposition::global(), std::nullopt, [](const std::monostate&) { return TovikBridgeResponse::ok(); });
    });
    EXPECT_EQ(plainCalls, 1);
    EXPECT_EQ(handled.response.caseKey(), TovikBridgeResponse::CodingKeys::ok);
    // The fallback disposition belongs to outcomes; a plain call records no mutation at all.
    EXPECT_FALSE(handled.mutation);
}

} // namespace
} // namespace tovik::bridge

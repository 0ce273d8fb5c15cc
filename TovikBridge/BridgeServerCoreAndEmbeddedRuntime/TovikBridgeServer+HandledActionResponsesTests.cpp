/*
 * Checks how an action result becomes a handled response, with attested semantics on and off. The
 * tests build a result by hand, pass it to the handler inside withAttested, and then compare
 * either the recorded mutation and its target or the failure that was thrown. The last test does
 * the same for the lookup of the outcome service, on a server made from fakes.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using Server = TovikBridgeServer;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using DispatchState = DesktopActionOutcome::DispatchState;
using automation::DesktopTargetIdentity;
using automation::UIAutomationActionResult;

using fakes::kValueDelivery;

// A fixed identity, built anew on each call and compared by value, so a match shows that the
// handler passed the result's identity through.
DesktopTargetIdentity process() { return DesktopTargetIdentity(automation::ApplicationProcessIdentity{42, 7}); }

// A confirmed change with a chosen number of units. Tests call it a second time for the expected
// value, which works because outcomes compare by value.
DesktopActionOutcome delivered(std::int64_t units) {
    return DesktopActionOutcome::confirmedChange(Route::local, kValueDelivery,
                                                 DesktopActionOutcome::DispatchUnitCount::make(units));
}

// Runs the body with the setting in force and returns what the body returns. The handler reads the
// setting when it is called, so the call has to sit inside the body.
template <typename F> auto withAttested(bool attested, F&& body) {
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, std::forward<F>(body));
}

using fakes::thrownFailure;

TEST(TovikBridgeHandledActionResponse, MutationTargetFollowsResultThenFallbackThenExternal) {
    struct Case {
        std::string name;
        bool attested;
        std::optional<DesktopTargetIdentity> identity;
        std::optional<Disposition> fallback;
        Disposition expected;
    };
    // One combination is left out on purpose of this table: attested with neither identity nor
    // fallback makes no mutation but throws, and has its own test below.
    const std::vector<Case> cases{
        {"identity wins over a fallback", true, process(), Disposition::global(), Disposition::handlerResolved(process())},
        {"identity, not attested", false, process(), std::nullopt, Disposition::handlerResolved(process())},
        {"fallback, attested", true, std::nullopt, Disposition::requestPinned(), Disposition::requestPinned()},
        {"fallback, not attested", false, std::nullopt, Disposition::global(), Disposition::global()},
        {"nothing, not attested", false, std::nullopt, std::nullopt, Disposition::external()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The list of leaf evidence is present but empty, and the response is expected to carry no
        // evidence at all rather than an empty list.
        const UIAutomationActionResult<> result({}, delivered(3), testCase.identity,
                                                std::vector<DesktopSelectedLeafEvidence>{});
        const auto handled = withAttested(testCase.attested, [&] {
            return Server::handledActionResponse(TovikBridgeResponse::ok(), result, testCase.fallback);
        });
        // Must be an ASSERT, since the next lines dereference the mutation.
        ASSERT_TRUE(handled.mutation);
        EXPECT_EQ(handled.mutation->outcome, delivered(3));
        EXPECT_EQ(handled.mutation->target, testCase.expected);
        EXPECT_FALSE(handled.selectedLeafEvidence);
        EXPECT_FALSE(handled.readTargetIdentity);
    }
}

TEST(TovikBridgeHandledActionResponse, AResultWithoutOutcomeIsARead) {
    // A read is treated alike in both modes, because the handler returns before it looks at the
    // setting.
    for (const bool attested : {true, false}) {
        const UIAutomationActionResult<std::string> read("payload", std::nullopt, process());
        const auto handled = withAttested(
            attested, [&] { return Server::handledActionResponse(TovikBridgeResponse::ok(), read, std::nullopt); });
        EXPECT_FALSE(handled.mutation);
        EXPECT_EQ(handled.readTargetIdentity, process());
        // With neither outcome nor identity, the global fallback must not step in: a fallback
        // names the target of a mutation, and a read has none.
        const UIAutomationActionResult<> bare({}, std::nullopt);
        EXPECT_FALSE(Server::handledActionResponse(TovikBridgeResponse::ok(), bare, Disposition::global()).readTargetIdentity);
    }
}

TEST(TovikBridgeHandledActionResponse, AttestedRefusalBeforeDispatchIsThrownWithItsOwnOutcome) {
    const auto refused = DesktopActionOutcome::refused(Route::local, DesktopActionOutcome::RefusalReason::permissionDenied);
    // The result names a target, yet the failure below is expected to have no target receipt, as
    // the refusal is thrown before the identity is used.
    const UIAutomationActionResult<> result({}, refused, process());
    const auto failure = thrownFailure([&] {
        (void)withAttested(true, [&] { return Server::handledActionResponse(TovikBridgeResponse::ok(), result, std::nullopt); });
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(), refused);
    EXPECT_EQ(failure->message(), "The desktop action was refused before dispatch.");
    EXPECT_EQ(failure->hint(), "Follow the canonical refusal metadata before retrying.");
    EXPECT_FALSE(failure->targetReceipt());

    // Outside attested semantics the refusal is a mutation record like any other.
    const UIAutomationActionResult<> untargeted({}, refused);
    // Called without withAttested, so this also shows that the setting is off by default: with it
    // on, the refusal would be thrown.
    const auto handled = Server::handledActionResponse(TovikBridgeResponse::ok(), untargeted, std::nullopt);
    EXPECT_EQ(handled.mutation->target, Disposition::external());
}

// Under attested semantics only a refusal that dispatched nothing is thrown; every other state is
// a mutation of the target the result names, its outcome unchanged. A refusal that dispatched
// is not among them: the outcome vocabulary gives every refusal the dispatch state none, so no
// facade can report one.
TEST(TovikBridgeHandledActionResponse, AttestedOutcomesOfEveryOtherStateKeepTheResultTarget) {
    const auto one = DesktopActionOutcome::DispatchUnitCount::one();
    // The "confirmed no change" row matters most: like a refusal it dispatched nothing, so it
    // would be thrown if the handler looked at the dispatch state alone.
    const std::vector<std::pair<std::string, DesktopActionOutcome>> cases{
        {"confirmed change", delivered(2)},
        {"confirmed no change", DesktopActionOutcome::confirmedNoChange(Route::local)},
        {"partial", DesktopActionOutcome::partial(Route::local, kValueDelivery, one)},
        {"dispatched unverified",
         DesktopActionOutcome::dispatchedUnverified(Route::local, kValueDelivery,
                                                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                    one)},
        {"suspected no-op", DesktopActionOutcome::suspectedNoop(Route::local, kValueDelivery, one)},
        {"indeterminate",
         DesktopActionOutcome::indeterminate(Route::bridge, kValueDelivery,
                                             DesktopActionOutcome::IndeterminateEvidence::responseLost, one)},
    };
    for (const auto& [name, outcome] : cases) {
        SCOPED_TRACE(name);
        const UIAutomationActionResult<> result({}, outcome, process());
        // The global fallback is offered each time and must lose to the identity, whatever the
        // state.
        const auto handled = withAttested(
            true, [&] { return Server::handledActionResponse(TovikBridgeResponse::ok(), result, Disposition::global()); });
        ASSERT_TRUE(handled.mutation);
        EXPECT_EQ(handled.mutation->outcome, outcome);
        EXPECT_EQ(handled.mutation->target, Disposition::handlerResolved(process()));
        EXPECT_FALSE(handled.readTargetIdentity);
    }
}

TEST(TovikBridgeHandledActionResponse, AttestedOutcomeWithoutAnyTargetIsIndeterminate) {
    struct Case {
        std::string name;
        DesktopActionOutcome outcome;
        std::optional<DesktopActionOutcome::DispatchUnitCount> units;
    };
    // The expected units follow from the outcome: delivered(3) carries 3 units over, while a
    // confirmed no-change has the dispatch state none and so yields no count.
    const std::vector<Case> cases{
        {"dispatched three", delivered(3), DesktopActionOutcome::DispatchUnitCount::make(3)},
        {"nothing dispatched", DesktopActionOutcome::confirmedNoChange(Route::local), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const UIAutomationActionResult<int> result(5, testCase.outcome);
        const auto failure = thrownFailure([&] {
            (void)withAttested(true, [&] { return Server::handledActionResponse(TovikBridgeResponse::ok(), result, std::nullopt); });
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "The desktop action completed without its required exact target receipt.");
        EXPECT_EQ(failure->hint(), "Observe the intended target before retrying and update the runtime host.");
        // The failure takes its delivery from the original outcome, but its state is now
        // indeterminate, even where the action had confirmed its result.
        EXPECT_EQ(failure->outcome(),
                  DesktopActionOutcome::indeterminate(Route::local, testCase.outcome.delivery(),
                                                      DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                      testCase.units));
        // The handler does not set this itself. It follows from the indeterminate outcome and
        // tells the client not to simply repeat the action.
        EXPECT_EQ(failure->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
    }
}

TEST(TovikBridgeAutomationOutcomeService, AFacadeWithoutOutcomesIsRefusedOnlyUnderAttestedSemantics) {
    // Declared before the server so that it is destroyed after it, which keeps the directory in
    // place for as long as the server lives.
    const platform::testing::TempDir temp;
    const auto server =
        fakes::makeServer(fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp));
    // Outside attested semantics the missing provider is reported as null and nothing is thrown.
    EXPECT_EQ(server->automationOutcomeService(), nullptr);
    // The same server now throws, so the difference comes from the setting alone.
    const auto failure = thrownFailure([&] { (void)withAttested(true, [&] { return server->automationOutcomeService(); }); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "The Bridge automation provider cannot attest mutation outcomes.");
    EXPECT_EQ(failure->hint(), "Update the runtime host before retrying this operation.");
    EXPECT_EQ(failure->outcome(), DesktopActionOutcome::refused(Route::local, DesktopActionOutcome::RefusalReason::runtimeIncompatible));
}

} // namespace
} // namespace tovik::bridge

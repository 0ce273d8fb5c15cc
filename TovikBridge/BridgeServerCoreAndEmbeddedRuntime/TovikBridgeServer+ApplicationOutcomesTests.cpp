#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using Outcome = DesktopActionOutcome;
using automation::ApplicationProcessIdentity;
using automation::DesktopTargetIdentity;

const Outcome::Delivery kOutcomesNativeForeground{Outcome::Delivery::Mechanism::nativeFramework,
                                                  Outcome::Delivery::Mode::foreground};

Outcome outcomesRefusedBeforeDispatch() {
    return Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable);
}

// The failure `call` throws; a call that returns fails the test.
DesktopActionFailure outcomesThrownFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "returned";
    return DesktopActionFailure::indeterminate(Outcome::Route::local, std::nullopt,
                                               Outcome::IndeterminateEvidence::completionUnknown,
                                               std::nullopt, "returned", std::nullopt, std::nullopt);
}

TEST(TovikBridgeServerOutcomeRequirements,
     TheCanonicalOutcomeRequirementThrowsOnlyForNoneAndAnUndispatchedRefusal) {
    const auto missing = outcomesThrownFailure(
        [] { TovikBridgeServer::requireCanonicalMutationOutcome(std::nullopt, "click menu item"); });
    EXPECT_EQ(missing.message(), "The click menu item provider returned without a canonical action outcome.");
    EXPECT_EQ(missing.hint(), "Observe the target before retrying and update the runtime host.");
    EXPECT_EQ(missing.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(missing.outcome().route(), Outcome::Route::local);
    EXPECT_EQ(missing.outcome().evidence(), Outcome::Evidence::completionUnknown);

    const auto refused = outcomesThrownFailure([] {
        TovikBridgeServer::requireCanonicalMutationOutcome(outcomesRefusedBeforeDispatch(),
                                                           "click menu item");
    });
    EXPECT_EQ(refused.outcome(), outcomesRefusedBeforeDispatch());
    EXPECT_EQ(refused.message(), "The click menu item provider refused the request before dispatch.");
    EXPECT_EQ(refused.hint(), "Follow the canonical refusal metadata before retrying.");
    EXPECT_FALSE(refused.targetReceipt().has_value());

    // Judging these is left to the handler.
    for (const Outcome& passed :
         {Outcome::partial(Outcome::Route::local, kOutcomesNativeForeground,
                           Outcome::DispatchUnitCount::one()),
          Outcome::suspectedNoop(Outcome::Route::local, kOutcomesNativeForeground, std::nullopt),
          Outcome::confirmedNoChange(Outcome::Route::bridge)})
        EXPECT_EQ(TovikBridgeServer::requireCanonicalMutationOutcome(passed, "click menu item"), passed);
}

TEST(TovikBridgeServerOutcomeRequirements,
     TheActionTargetRequirementPutsTheRefusalFirstAndNeverComparesTheTarget) {
    const DesktopTargetIdentity target(ApplicationProcessIdentity{41, 4100});
    const auto refused = outcomesThrownFailure([&] {
        TovikBridgeServer::requireActionTarget(target, outcomesRefusedBeforeDispatch(), "hide application");
    });
    EXPECT_EQ(refused.outcome(), outcomesRefusedBeforeDispatch());
    EXPECT_EQ(refused.message(), "The hide application service refused the request before dispatch.");
    EXPECT_EQ(refused.hint(), "Follow the refusal escalation before retrying.");

    const Outcome accepted =
        TovikBridgeServer::applicationFallbackOutcome(Outcome::Delivery::Mode::foreground);
    for (const std::optional<Outcome>& outcome :
         {std::optional<Outcome>(accepted), std::optional<Outcome>()}) {
        const auto missing = outcomesThrownFailure(
            [&] { TovikBridgeServer::requireActionTarget(std::nullopt, outcome, "hide application"); });
        EXPECT_EQ(missing.message(),
                  "The hide application service completed without an exact target identity.");
        EXPECT_EQ(missing.hint(), "Observe the intended target before retrying and update the runtime host.");
        EXPECT_EQ(missing.outcome().route(), Outcome::Route::local);
        EXPECT_EQ(missing.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(TovikBridgeServer::requireActionTarget(target, outcome, "hide application"), target);
    }
}

TEST(TovikBridgeServerOutcomeRequirements,
     TheFallbackIsOneAcceptedNativeRequestThatMustBeObservedBeforeRetry) {
    const Outcome fallback =
        TovikBridgeServer::applicationFallbackOutcome(Outcome::Delivery::Mode::background);
    EXPECT_EQ(fallback.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(fallback.route(), Outcome::Route::local);
    EXPECT_EQ(fallback.delivery(), (Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework,
                                                      Outcome::Delivery::Mode::background}));
    EXPECT_EQ(fallback.evidence(), Outcome::Evidence::deliveryAccepted);
    EXPECT_EQ(fallback.dispatchState(),
              Outcome::DispatchState::dispatched(Outcome::DispatchUnitCount::one()));
    EXPECT_EQ(fallback.retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(fallback.escalation(), Outcome::Escalation::observeBeforeRetry);
    EXPECT_FALSE(fallback.refusalReason().has_value());
}

// The rule over every combination that matters: whether the service can report outcomes,
// what it reported, and the form.
TEST(TovikBridgeServerOutcomeRequirements,
     TheApplicationOutcomeRuleInBothFormsForResultAwareAndPlainServices) {
    const DesktopActionTargetReceipt receipt{41, 4100, std::nullopt};
    const Outcome refused = outcomesRefusedBeforeDispatch();
    const Outcome confirmed = Outcome::confirmedChange(Outcome::Route::local, kOutcomesNativeForeground,
                                                       Outcome::DispatchUnitCount::one());
    const Outcome fallback =
        TovikBridgeServer::applicationFallbackOutcome(Outcome::Delivery::Mode::foreground);
    enum class Expect { returnsReported, returnsFallback, missingOutcome, unsuccessful };
    struct Case {
        const char* name;
        bool resultAware;
        std::optional<Outcome> reported;
        bool attested;
        Expect expect;
    };
    const Case cases[] = {
        {"plain, none, legacy", false, std::nullopt, false, Expect::returnsFallback},
        {"plain, none, attested", false, std::nullopt, true, Expect::returnsFallback},
        {"aware, none, legacy", true, std::nullopt, false, Expect::missingOutcome},
        {"aware, none, attested", true, std::nullopt, true, Expect::missingOutcome},
        {"aware, refused, legacy: unchecked", true, refused, false, Expect::returnsReported},
        {"aware, refused, attested", true, refused, true, Expect::unsuccessful},
        {"plain, refused, attested", false, refused, true, Expect::unsuccessful},
        {"aware, confirmed, attested", true, confirmed, true, Expect::returnsReported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(c.attested, [&] {
            const auto rule = [&] {
                return TovikBridgeServer::requireApplicationOutcome(
                    c.reported, "Launch application", c.resultAware, Outcome::Delivery::Mode::foreground,
                    receipt);
            };
            switch (c.expect) {
            case Expect::returnsReported:
                EXPECT_EQ(rule(), *c.reported);
                break;
            case Expect::returnsFallback:
                EXPECT_EQ(rule(), fallback);
                break;
            case Expect::missingOutcome: {
                const auto failure = outcomesThrownFailure([&] { (void)rule(); });
                EXPECT_EQ(failure.message(),
                          "Launch application result provider returned without a canonical outcome.");
                EXPECT_EQ(failure.hint(),
                          "Observe the application before retrying and update the runtime host.");
                EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
                EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
                EXPECT_EQ(failure.targetReceipt(), receipt);
                break;
            }
            case Expect::unsuccessful: {
                const auto failure = outcomesThrownFailure([&] { (void)rule(); });
                EXPECT_EQ(failure.outcome(), refused);
                EXPECT_EQ(failure.targetReceipt(), receipt);
                break;
            }
            }
        });
    }
}

TEST(TovikBridgeServerOutcomeRequirements, ARuleFailureWithoutAKnownReceiptKeepsItsOwn) {
    TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
        const auto failure = outcomesThrownFailure([] {
            (void)TovikBridgeServer::requireApplicationOutcome(std::nullopt, "Hide other applications", true,
                                                               Outcome::Delivery::Mode::background,
                                                               std::nullopt);
        });
        EXPECT_FALSE(failure.targetReceipt().has_value());
    });
}

TEST(TovikBridgeServerOutcomeRequirements, ReceiptsNameTheProcessGenerationWithoutAWindow) {
    automation::ServiceApplicationInfo launched;
    launched.processIdentifier = 77;
    EXPECT_EQ(TovikBridgeServer::applicationTargetReceipt(launched), std::nullopt);
    launched.processStartIdentity = 7700;
    EXPECT_EQ(TovikBridgeServer::applicationTargetReceipt(launched),
              (DesktopActionTargetReceipt{77, 7700, std::nullopt}));

    const automation::WindowMutationIdentity window{505, 77, 7700, std::nullopt, std::nullopt};
    const DesktopTargetIdentity exactWindow(
        automation::UIAutomationTarget::ExactWindow(window, platform::Rect{{0, 0}, {10, 10}}, std::nullopt));
    EXPECT_EQ(TovikBridgeServer::applicationTargetReceipt(std::optional<DesktopTargetIdentity>(exactWindow)),
              (DesktopActionTargetReceipt{77, 7700, std::nullopt}));
    EXPECT_EQ(TovikBridgeServer::applicationTargetReceipt(std::optional<DesktopTargetIdentity>()),
              std::nullopt);
}

} // namespace
} // namespace tovik::bridge

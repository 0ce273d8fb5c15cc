#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Vocabulary = TovikBridgeRequestPlan::Vocabulary;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Stage = ResultSemantics::FailureStage;


std::string requestText(const std::string& name) {
    const auto& payloads = testing::requestPayloads();
    const auto found = payloads.find(name);
    return found == payloads.end() ? "{\"" + name + "\":{}}" : "{\"" + name + "\":{\"_0\":" + found->second + "}}";
}

// A plan refers to its request, so the requests live as long as the test binary.
const TovikBridgeRequestPlan& planOf(const std::string& text, Vocabulary vocabulary) {
    static std::map<std::pair<std::string, Vocabulary>, std::pair<TovikBridgeRequest, std::optional<TovikBridgeRequestPlan>>>
        plans;
    const auto key = std::pair{text, vocabulary};
    auto found = plans.find(key);
    if (found == plans.end()) {
        found = plans.emplace(key, std::pair{json::decode<TovikBridgeRequest>(text, bridge), std::nullopt}).first;
        found->second.second.emplace(ResultSemantics::requestPlan(found->second.first, vocabulary));
    }
    return *found->second.second;
}
const TovikBridgeRequestPlan& plan(const std::string& name, Vocabulary vocabulary = Vocabulary::current) {
    return planOf(requestText(name), vocabulary);
}
const TovikBridgeRequestPlan& elementClickPlan() {
    return planOf(R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single"}}})",
                  Vocabulary::current);
}

Response sampleResponse(const std::string& name) {
    return json::decode<Response>("{\"" + name + "\":{\"_0\":" + testing::responsePayloads().at(name) + "}}", bridge);
}

TovikBridgeHandledResponse handled(Response response, std::optional<TovikBridgeHandledResponse::Mutation> mutation =
                                                          std::nullopt) {
    return TovikBridgeHandledResponse{std::move(response), std::move(mutation), std::nullopt, std::nullopt};
}

std::string text(const Response& response) { return json::encode(response, bridge); }

// The failure `body` throws, as "<state> <delivery or -> | <message> | <hint>".
std::string thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const DesktopActionFailure& failure) {
        const auto& delivery = failure.outcome().delivery();
        return std::string(platform::rawValue(failure.outcome().state())) + " " +
               (delivery ? std::string(platform::rawValue(delivery->mechanism)) : "-") + " | " + failure.message() +
               " | " + failure.hint().value_or("");
    }
    return "nothing";
}

const std::string kF1 = "indeterminate - | Bridge operation returned a response that cannot prove successful "
                        "completion. | Observe the target before retrying and update the Bridge handler.";
const std::string kF2Prefix = "Bridge operation completed without one provable delivery route and exact dispatch "
                              "count. | Observe the target before retrying and update the Bridge handler to return a "
                              "canonical result.";
const std::string kF3Suffix = "Bridge operation completed without its required exact target result. | Observe the "
                              "intended target before retrying and update the Bridge host.";

TEST(TovikBridgeSuccessFinalisation, LegacyAndReadOnlyPlansPassTheHandledResponseThrough) {
    for (const auto* candidate : {&plan("hideDock", Vocabulary::legacy), &plan("listApplications")}) {
        const auto result = ResultSemantics::finalizeSuccessful(*candidate, handled(Response::int_(3)));
        EXPECT_EQ(text(result.response), text(Response::int_(3)));
        EXPECT_FALSE(result.mutation);
    }
}

TEST(TovikBridgeSuccessFinalisation, AHandlerWithoutMutationIsProvenOnlyByOneRuleAndItsTarget) {
    // One rule, two units, global target.
    const auto hidden = ResultSemantics::finalizeSuccessful(plan("hideDock"), handled(Response::ok()));
    ASSERT_TRUE(hidden.mutation);
    EXPECT_EQ(hidden.mutation->outcome.state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(hidden.mutation->outcome.route(), Outcome::Route::bridge);
    EXPECT_EQ(hidden.mutation->outcome.dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
    EXPECT_TRUE(hidden.mutation->target.is<Disposition::Global>());
    EXPECT_EQ(text(hidden.response), text(Response::ok()));

    // F1: a response of no family of the plan.
    EXPECT_EQ(thrown([] { (void)ResultSemantics::finalizeSuccessful(plan("hideDock"), handled(Response::int_(3))); }), kF1);
    // F2 without delivery: an element click has several successful routes.
    EXPECT_EQ(thrown([] { (void)ResultSemantics::finalizeSuccessful(elementClickPlan(), handled(Response::ok())); }),
              "indeterminate - | " + kF2Prefix);

    // The response's own failure is rethrown on the bridge route.
    const DesktopActionFailure local = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, "gone", "h", std::nullopt, std::nullopt);
    const Response error = Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, local));
    try {
        (void)ResultSemantics::finalizeSuccessful(plan("hideDock"), handled(error));
        ADD_FAILURE() << "no failure";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure, local.routed(Outcome::Route::bridge));
    }
}

// The held-pointer release, revoke and owner disconnect: a handler that reports neither a
// mutation nor a failure gets no special case; the one successful rule decides.
TEST(TovikBridgeSuccessFinalisation, HeldPointerHandlersWithoutMutationFinaliseByTheirOneRule) {
    const Response termination = sampleResponse("exactWindowHeldPointerTermination");
    for (const std::string name : {"releaseExactWindowHeldPointer", "revokeExactWindowHeldPointer"}) {
        SCOPED_TRACE(name);
        const auto result = ResultSemantics::finalizeSuccessful(plan(name), handled(termination));
        ASSERT_TRUE(result.mutation);
        const Outcome& outcome = result.mutation->outcome;
        EXPECT_EQ(outcome.state(), Outcome::State::dispatchedUnverified);
        EXPECT_EQ(outcome.delivery(), (Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background}));
        EXPECT_EQ(outcome.dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
        EXPECT_TRUE(result.mutation->target.is<Disposition::RequestPinned>());
    }
    const auto& disconnect = plan("disconnectExactWindowHeldPointerOwner");
    EXPECT_EQ(thrown([&] { (void)ResultSemantics::finalizeSuccessful(disconnect, handled(termination)); }),
              "indeterminate window_targeted_events | " + kF3Suffix);
    auto withRead = handled(termination);
    const auto identity = automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{412, 9});
    withRead.readTargetIdentity = identity;
    const auto resolved = ResultSemantics::finalizeSuccessful(disconnect, withRead);
    ASSERT_TRUE(resolved.mutation);
    ASSERT_TRUE(resolved.mutation->target.is<Disposition::HandlerResolved>());
    EXPECT_EQ(resolved.mutation->target.as<Disposition::HandlerResolved>()->identity, identity);
}

TEST(TovikBridgeSuccessFinalisation, AReportedMutationIsFilledAndAFailedOneBecomesAnError) {
    const Delivery axValue{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
    const auto filled = ResultSemantics::finalizeSuccessful(
        plan("setValue"),
        handled(Response::ok(), TovikBridgeHandledResponse::Mutation{
                                    Outcome::dispatchedUnverified(Outcome::Route::bridge, axValue,
                                                                  Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                                  std::nullopt),
                                    Disposition::global()}));
    EXPECT_EQ(filled.mutation->outcome.dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
    EXPECT_EQ(text(filled.response), text(Response::ok()));

    // A partial outcome on a route the plan does not have stays as reported.
    const Delivery unknownRoute{Delivery::Mechanism::browserProtocol, Delivery::Mode::background};
    const auto partial = ResultSemantics::finalizeSuccessful(
        plan("hideDock"), handled(Response::ok(), TovikBridgeHandledResponse::Mutation{
                                                      Outcome::partial(Outcome::Route::bridge, unknownRoute, std::nullopt),
                                                      Disposition::global()}));
    EXPECT_EQ(text(partial.response), text(Response::ok()));

    const auto refused = ResultSemantics::finalizeSuccessful(
        plan("hideDock"),
        handled(Response::ok(), TovikBridgeHandledResponse::Mutation{
                                    Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable),
                                    Disposition::global()}));
    const auto* error = refused.response.as<Response::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(error->value.message(), "The desktop action provider returned a non-success result.");
    EXPECT_EQ(error->value.actionFailureHint(), "Follow the canonical outcome metadata before deciding whether to retry.");
    EXPECT_FALSE(error->value.operationMayHaveCompleted());
    EXPECT_EQ(error->value.actionOutcome()->route(), Outcome::Route::bridge);
    EXPECT_EQ(error->value.context(), std::nullopt);
    ASSERT_TRUE(refused.mutation);
}

// A failed mutation whose target the response was to name is attributed before it is reported,
// or not reported as a plain failure at all.
TEST(TovikBridgeSuccessFinalisation, AFailedResponseResolvedMutationNamesItsTarget) {
    const auto& dialog = plan("dialogClickButton");
    const TovikBridgeHandledResponse::Mutation unknown{
        Outcome::indeterminate(Outcome::Route::local, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
                               std::nullopt),
        Disposition::responseResolved()};
    auto reported = handled(Response::ok(), unknown);
    const auto identity = automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{412, 9});
    reported.readTargetIdentity = identity;
    const auto result = ResultSemantics::finalizeSuccessful(dialog, reported);
    ASSERT_TRUE(result.mutation);
    ASSERT_TRUE(result.mutation->target.is<Disposition::HandlerResolved>());
    EXPECT_EQ(result.mutation->target.as<Disposition::HandlerResolved>()->identity, identity);
    const auto* error = result.response.as<Response::Error>();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->value.operationMayHaveCompleted());
    EXPECT_EQ(error->value.actionTargetReceipt(), (DesktopActionTargetReceipt{412, 9, std::nullopt}));

    // Nothing names the target: no failure is reported against a guessed one.
    try {
        (void)ResultSemantics::finalizeSuccessful(dialog, handled(Response::ok(), unknown));
        ADD_FAILURE() << "no error";
    } catch (const automation::DesktopTargetIdentityError& refusal) {
        EXPECT_EQ(refusal.kind(), automation::DesktopTargetIdentityError::Kind::incompleteExactWindow);
    }
    // A refusal dispatched nothing, so it needs no target.
    const auto refused = ResultSemantics::finalizeSuccessful(
        dialog, handled(Response::ok(), TovikBridgeHandledResponse::Mutation{
                                            Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable),
                                            Disposition::responseResolved()}));
    EXPECT_TRUE(refused.mutation->target.is<Disposition::ResponseResolved>());
    EXPECT_TRUE(refused.response.is<Response::Error>());
}

// Whether the attested path accepts a disposition: "ok" or the refusal's case name.
std::string disposition(const TovikBridgeRequestPlan& plan, const TovikBridgeHandledResponse& handled) {
    try {
        ResultSemantics::validateSuccessfulTargetDisposition(plan, handled);
        return "ok";
    } catch (const automation::DesktopTargetIdentityError& error) {
        return std::string(platform::rawValue(error.kind()));
    }
}

TEST(TovikBridgeTargetDisposition, EachPolicyAcceptsOnlyItsDispositions) {
    const Delivery background{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
    const Outcome dispatched = Outcome::dispatchedUnverified(Outcome::Route::bridge, background,
                                                             Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                             Outcome::DispatchUnitCount::make(1));
    const Outcome nothing = Outcome::confirmedNoChange(Outcome::Route::bridge);
    const auto identity = automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{412, 9});
    const std::vector<std::pair<std::string, Disposition>> dispositions{
        {"handlerResolved", Disposition::handlerResolved(identity)},
        {"externalBrowser", Disposition::externalBrowser({})},
        {"global", Disposition::global()},
        {"requestPinned", Disposition::requestPinned()},
        {"responseResolved", Disposition::responseResolved()},
        {"external", Disposition::external()}};
    // The plans by policy: global, requestPinned, handlerRequired, handlerResolvedOrGlobal,
    // responseResolved, external; the accepted dispositions of each.
    const std::vector<std::pair<std::string, std::set<std::string>>> policies{
        {"hideDock", {"global"}},
        {"targetedClick", {"handlerResolved", "requestPinned"}},
        {"setValue", {"handlerResolved"}},
        {"disconnectExactWindowHeldPointerOwner", {"handlerResolved"}},
        {"dialogClickButton", {"handlerResolved", "responseResolved"}},
        {"clickMenuExtra", {"handlerResolved", "externalBrowser", "responseResolved"}}};
    for (const auto& [name, accepted] : policies)
        for (const auto& [caseName, target] : dispositions) {
            SCOPED_TRACE(name + " " + caseName);
            EXPECT_EQ(disposition(plan(name), handled(Response::ok(), TovikBridgeHandledResponse::Mutation{dispatched, target})),
                      accepted.count(caseName) ? "ok" : "incompleteExactWindow");
        }
    // The global desktop stands for a handler-resolved target only when provably nothing happened.
    const auto& disconnect = plan("disconnectExactWindowHeldPointerOwner");
    EXPECT_EQ(disposition(disconnect, handled(Response::ok(), TovikBridgeHandledResponse::Mutation{nothing, Disposition::global()})),
              "ok");
    // Read-only plans are not judged.
    EXPECT_EQ(disposition(plan("listApplications"), handled(Response::ok())), "ok");
}

TEST(TovikBridgeTargetDisposition, AFailureWithoutMutationMustHaveDispatchedAgainstANamedTarget) {
    const auto failure = [](std::optional<DesktopActionTargetReceipt> receipt, bool dispatchedInput) {
        const Outcome outcome =
            dispatchedInput
                ? Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                         Outcome::IndeterminateEvidence::completionUnknown, std::nullopt)
                : Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable);
        return Response::error(TovikBridgeErrorEnvelope(
            TovikBridgeErrorCode::timeout,
            *DesktopActionFailure::make(outcome, "m", std::nullopt, std::nullopt, std::nullopt, receipt, std::nullopt,
                                        std::nullopt)));
    };
    const DesktopActionTargetReceipt receipt{412, 9, std::nullopt};
    // Nothing dispatched: nothing to attribute, under any policy.
    EXPECT_EQ(disposition(plan("setValue"), handled(failure(std::nullopt, false))), "ok");
    // A success without its mutation is no dispatched failure.
    EXPECT_EQ(disposition(plan("hideDock"), handled(Response::ok())), "incompleteExactWindow");
    EXPECT_EQ(disposition(plan("hideDock"), handled(failure(std::nullopt, true))), "ok");
    for (const std::string name : {"setValue", "disconnectExactWindowHeldPointerOwner", "dialogClickButton"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(disposition(plan(name), handled(failure(receipt, true))), "ok");
        EXPECT_EQ(disposition(plan(name), handled(failure(std::nullopt, true))), "incompleteExactWindow");
    }
    // A pinned request passes by what it pins itself; a request that pins nothing, with the
    // resolver's own error.
    const std::string pinnedClick =
        R"({"targetedClick":{"_0":{"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single",)"
        R"("targetProcessIdentifier":412,"expectedProcessIdentity":{"processIdentifier":412,"processStartIdentity":9}}}})";
    EXPECT_EQ(disposition(planOf(pinnedClick, Vocabulary::current), handled(failure(std::nullopt, true))), "ok");
    const std::string bareClick = R"({"targetedClick":{"_0":{"target":{"kind":"coordinates","x":1,"y":2},)"
                                  R"("clickType":"single","targetProcessIdentifier":412}}})";
    EXPECT_EQ(disposition(planOf(bareClick, Vocabulary::current), handled(failure(std::nullopt, true))),
              "missingProcessGeneration");
    const std::string quit = R"({"quitApplication":{"_0":{"identifier":"TextEdit","force":false}}})";
    EXPECT_EQ(disposition(planOf(quit, Vocabulary::current), handled(failure(receipt, true))), "incompleteExactWindow");
}

TovikBridgeErrorEnvelope plainEnvelope() {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "m", "d");
}

TEST(TovikBridgeCanonicalFailure, StagesGiveTheirRefusalAndHintInThePlansVocabulary) {
    struct Case {
        Stage stage;
        Vocabulary vocabulary;
        std::optional<Outcome::RefusalReason> reason; // nothing: no outcome added
        bool indeterminate;
        std::string hint;
    };
    using Reason = Outcome::RefusalReason;
    const std::vector<Case> cases{
        {Stage::invalidRequest, Vocabulary::current, Reason::invalidRequest, false, "Correct the request before retrying."},
        {Stage::permissionDenied, Vocabulary::legacy, Reason::permissionDenied, false,
         "Grant the required permission before retrying."},
        {Stage::targetUnavailable, Vocabulary::current, Reason::targetUnavailable, false,
         "Refresh the exact target before retrying."},
        {Stage::transportSessionUnavailable, Vocabulary::current, Reason::transportSessionUnavailable, false,
         "Reconnect the Bridge session before retrying."},
        {Stage::transportSessionUnavailable, Vocabulary::legacy, Reason::runtimeIncompatible, false,
         "Update the Bridge runtime before retrying."},
        {Stage::requestCancelled, Vocabulary::current, Reason::requestCancelled, false,
         "Submit a new request only if the operation is still wanted."},
        {Stage::requestCancelled, Vocabulary::legacy, std::nullopt, false, ""},
        {Stage::runtimeIncompatible, Vocabulary::current, Reason::runtimeIncompatible, false,
         "Update the Bridge runtime before retrying."},
        {Stage::foregroundConsentRequired, Vocabulary::current, Reason::foregroundConsentRequired, false,
         "Retry only with explicit foreground consent."},
        {Stage::operationUnsupported, Vocabulary::legacy, Reason::operationUnsupported, false,
         "Use a host that supports this operation."},
        {Stage::completionUnknown, Vocabulary::current, std::nullopt, true,
         "Observe the intended target before retrying this operation."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(platform::rawValue(testCase.stage)) + " " +
                     std::string(platform::rawValue(testCase.vocabulary)));
        const auto result = ResultSemantics::canonicalFailure(plainEnvelope(), plan("hideDock", testCase.vocabulary),
                                                        testCase.stage);
        EXPECT_EQ(result.errorCode(), TovikBridgeErrorCode::timeout);
        EXPECT_EQ(result.message(), "m");
        EXPECT_EQ(result.details(), "d");
        if (!testCase.reason && !testCase.indeterminate) {
            EXPECT_FALSE(result.actionOutcome());
            EXPECT_FALSE(result.operationMayHaveCompleted());
            continue;
        }
        ASSERT_TRUE(result.actionOutcome());
        const Outcome& outcome = result.actionOutcome()->outcome();
        EXPECT_EQ(outcome.route(), Outcome::Route::bridge);
        EXPECT_EQ(outcome.refusalReason(), testCase.reason);
        EXPECT_EQ(outcome.state(), testCase.indeterminate ? Outcome::State::indeterminate : Outcome::State::refused);
        EXPECT_EQ(result.operationMayHaveCompleted(), testCase.indeterminate);
        EXPECT_EQ(result.actionFailureHint(), testCase.hint);
        EXPECT_EQ(result.actionFailureCauseDescription(), "d");
    }
}

TEST(TovikBridgeCanonicalFailure, ReadOnlyPlansAndEnvelopesWithOutcomesAreKept) {
    EXPECT_FALSE(ResultSemantics::canonicalFailure(plainEnvelope(), plan("listApplications"), Stage::invalidRequest)
                     .actionOutcome());
    const auto withOutcome = ResultSemantics::canonicalFailure(plainEnvelope(), plan("hideDock"), Stage::invalidRequest);
    const auto again = ResultSemantics::canonicalFailure(withOutcome, plan("hideDock"), Stage::completionUnknown);
    EXPECT_EQ(again.actionOutcome()->state(), Outcome::State::refused);
    // Receipt-only vocabulary is removed for legacy peers before anything else, and the stage's
    // own refusal takes its place.
    const auto session = ResultSemantics::canonicalFailure(plainEnvelope(), plan("hideDock"),
                                                     Stage::transportSessionUnavailable);
    ASSERT_TRUE(session.actionOutcome());
    const auto legacy = ResultSemantics::canonicalFailure(session, plan("hideDock", Vocabulary::legacy), Stage::invalidRequest);
    ASSERT_TRUE(legacy.actionOutcome());
    EXPECT_EQ(legacy.actionOutcome()->outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    const auto cancelled =
        ResultSemantics::canonicalFailure(session, plan("hideDock", Vocabulary::legacy), Stage::requestCancelled);
    EXPECT_FALSE(cancelled.actionOutcome());
    EXPECT_EQ(cancelled.message(), "m");
    // An envelope's own context stays; otherwise none is invented for a failure without code.
    const TovikBridgeErrorEnvelope withContext(TovikBridgeErrorCode::timeout, "m", std::nullopt, std::nullopt,
                                               std::nullopt, "ctx");
    EXPECT_EQ(ResultSemantics::canonicalFailure(withContext, plan("hideDock"), Stage::invalidRequest).context(), "ctx");
    EXPECT_EQ(ResultSemantics::canonicalFailure(plainEnvelope(), plan("hideDock"), Stage::invalidRequest).context(),
              std::nullopt);
}

TEST(TovikBridgeDispatchClassification, OutcomesAreReadFromTheProjectionFirst) {
    const auto refused = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable, "gone", std::nullopt, std::nullopt,
        std::nullopt);
    const auto dispatched = DesktopActionFailure::indeterminate(
        Outcome::Route::bridge, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown, std::nullopt, "m",
        std::nullopt, std::nullopt);
    const Response refusedError = Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, refused));
    const Response dispatchedError =
        Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, dispatched));
    EXPECT_TRUE(ResultSemantics::isNoDispatchFailure(refusedError));
    EXPECT_FALSE(ResultSemantics::isDispatchedFailure(refusedError));
    EXPECT_TRUE(ResultSemantics::isDispatchedFailure(dispatchedError));
    EXPECT_FALSE(ResultSemantics::isNoDispatchFailure(dispatchedError));
    EXPECT_FALSE(ResultSemantics::isNoDispatchFailure(sampleResponse("error"))); // no outcome
    EXPECT_FALSE(ResultSemantics::isNoDispatchFailure(Response::ok()));

    // The projection's outcome wins over the inner envelope's.
    const auto project = [](const Response& inner, const Outcome& outcome) {
        return json::decode<Response>(R"({"projectedAction":{"_0":{"response":)" + text(inner) + R"(,"outcome":)" +
                                          json::encode(outcome.projection(), bridge) + "}}}",
                                      bridge);
    };
    EXPECT_TRUE(ResultSemantics::isDispatchedFailure(project(refusedError, dispatched.outcome())));
    EXPECT_TRUE(ResultSemantics::isNoDispatchFailure(project(dispatchedError, refused.outcome())));
    EXPECT_FALSE(ResultSemantics::isNoDispatchFailure(project(Response::ok(), refused.outcome())));

    // The action failure is read through every wrapper, with the code named by the context.
    const TovikBridgeErrorEnvelope stale(TovikBridgeErrorCode::timeout, refused, std::nullopt, std::nullopt,
                                         std::nullopt, "standard_error:SNAPSHOT_STALE");
    const auto failure = ResultSemantics::actionFailure(project(Response::error(stale), refused.outcome()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::snapshotStale);
    const TovikBridgeErrorEnvelope unknownCode(TovikBridgeErrorCode::timeout, refused, std::nullopt, std::nullopt,
                                               std::nullopt, "standard_error:NOT_A_CODE");
    EXPECT_EQ(ResultSemantics::actionFailure(Response::error(unknownCode))->standardErrorCode(), std::nullopt);
    EXPECT_FALSE(ResultSemantics::actionFailure(sampleResponse("error")));
}

TEST(TovikBridgeResultContracts, QuitAnswersWithABooleanThatMustAgreeWithItsOutcome) {
    const auto& quit = plan("quitApplication");
    const Delivery native{Delivery::Mechanism::nativeFramework, Delivery::Mode::background};
    const Outcome noop = Outcome::suspectedNoop(Outcome::Route::bridge, native, std::nullopt);
    EXPECT_FALSE(ResultSemantics::successResponseMatchesPolicy(Response::bool_(true), noop, quit));
    EXPECT_TRUE(ResultSemantics::successResponseMatchesPolicy(Response::bool_(false), noop, quit));
    EXPECT_FALSE(ResultSemantics::successResponseMatchesPolicy(std::nullopt, noop, quit));
    const Outcome notRunning = Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable);
    EXPECT_TRUE(ResultSemantics::nonErrorResponseAllowsFailureOutcome(Response::bool_(false), notRunning, quit));
    EXPECT_FALSE(ResultSemantics::nonErrorResponseAllowsFailureOutcome(Response::bool_(true), notRunning, quit));
    EXPECT_FALSE(ResultSemantics::nonErrorResponseAllowsFailureOutcome(
        Response::bool_(false), Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::permissionDenied),
        quit));
    EXPECT_FALSE(ResultSemantics::nonErrorResponseAllowsFailureOutcome(Response::bool_(false), notRunning, plan("hideDock")));
}

TEST(TovikBridgeResultContracts, SuccessesNeedTheBridgeRouteAMutatingPlanAndAnAcceptedCount) {
    const Delivery native{Delivery::Mechanism::nativeFramework, Delivery::Mode::background};
    const auto dispatched = [&](Outcome::Route route, std::int64_t count) {
        return Outcome::dispatchedUnverified(route, native, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                             Outcome::DispatchUnitCount::make(count));
    };
    EXPECT_TRUE(ResultSemantics::successfulOutcomeMatchesContract(dispatched(Outcome::Route::bridge, 2), Response::ok(),
                                                            plan("hideDock")));
    EXPECT_FALSE(ResultSemantics::successfulOutcomeMatchesContract(dispatched(Outcome::Route::bridge, 3), Response::ok(),
                                                             plan("hideDock")));
    EXPECT_FALSE(ResultSemantics::successfulOutcomeMatchesContract(dispatched(Outcome::Route::local, 2), Response::ok(),
                                                             plan("hideDock")));
    EXPECT_FALSE(ResultSemantics::successfulOutcomeMatchesContract(dispatched(Outcome::Route::bridge, 2), Response::ok(),
                                                             plan("listApplications")));
}

TEST(TovikBridgeResultContracts, FailuresMayReportProgressUpToWhatTheirRouteAllows) {
    const Delivery composite{Delivery::Mechanism::composite, Delivery::Mode::background};
    const auto indeterminate = [](std::optional<Delivery> delivery, std::optional<std::int64_t> count) {
        return Outcome::indeterminate(Outcome::Route::bridge, delivery, Outcome::IndeterminateEvidence::completionUnknown,
                                      count ? Outcome::DispatchUnitCount::make(*count) : std::nullopt);
    };
    // The prepared background chord: between two and eight composite events.
    const auto& hotkey = planOf(
        R"({"exactWindowTargetedHotkey":{"_0":{"keys":"cmd+v","holdDuration":1,"clipboardClaim":{"changeCount":3},)"
        R"("backgroundPreparation":"blankWindowChrome","expectedFocusedElement":{"processIdentifier":412,)"
        R"("windowID":7,"role":"AXTextField","frame":[[1,2],[3,4]]},"expectedWindowIdentity":)" +
            testing::windowIdentityJson() + R"(,"expectedWindowBounds":[[0,0],[800,600]]}}})",
        Vocabulary::current);
    ASSERT_TRUE(hotkey.deliveryRule(composite));
    for (const std::int64_t count : {1, 9})
        EXPECT_FALSE(ResultSemantics::failureOutcomeMatchesContract(indeterminate(composite, count), hotkey)) << count;
    for (const std::int64_t count : {2, 5, 8})
        EXPECT_TRUE(ResultSemantics::failureOutcomeMatchesContract(indeterminate(composite, count), hotkey)) << count;
    EXPECT_FALSE(ResultSemantics::failureOutcomeMatchesContract(
        Outcome::partial(Outcome::Route::bridge, composite, Outcome::DispatchUnitCount::make(2)), hotkey));

    // Without a route, the operation's route-free units decide.
    EXPECT_FALSE(ResultSemantics::failureOutcomeMatchesContract(indeterminate(std::nullopt, 3), plan("rightClickDockItem")));
    EXPECT_TRUE(ResultSemantics::failureOutcomeMatchesContract(indeterminate(std::nullopt, 3), plan("hideOtherApplications")));
    EXPECT_FALSE(ResultSemantics::failureOutcomeMatchesContract(indeterminate(std::nullopt, 3), plan("hideDock")));
    for (const std::string name : {"rightClickDockItem", "hideOtherApplications", "hideDock"})
        EXPECT_TRUE(ResultSemantics::failureOutcomeMatchesContract(indeterminate(std::nullopt, std::nullopt), plan(name)))
            << name;

    // A refusal must be plain; a confirmed or local outcome is no failure of the bridge.
    const Outcome refused = Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable);
    EXPECT_TRUE(ResultSemantics::failureOutcomeMatchesContract(refused, plan("hideDock")));
    EXPECT_FALSE(ResultSemantics::failureOutcomeMatchesContract(refused.routed(Outcome::Route::local), plan("hideDock")));
    EXPECT_FALSE(ResultSemantics::failureOutcomeMatchesContract(Outcome::confirmedNoChange(Outcome::Route::bridge),
                                                          plan("hideDock")));
}

} // namespace
} // namespace tovik::bridge

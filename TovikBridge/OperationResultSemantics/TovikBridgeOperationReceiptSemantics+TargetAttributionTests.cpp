/*
 * Runs the receipt target checks against requests, responses and receipts built by hand, in the
 * roles of both host and client. hostReceipt produces what an honest host would sign, and
 * clientCheck judges a receipt from its carriage request and response alone. The tests first show
 * that an honest combination passes, then alter one part and expect the exact mismatch phrase. The
 * last test does the same for browser, agent trace, capture and certification records, some of
 * them through other entry points. Requests are shared by reference through keep, while receipts
 * and responses are passed by value.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationAttestationTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeResolvedOperationTarget.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptBundleTestFixtures.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace Semantics = TovikBridgeOperationReceiptSemantics;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
namespace Attribution = TovikBridgeOperationTargetAttribution;
using Outcome = DesktopActionOutcome;
using Response = TovikBridgeResponse;
using Failure = TovikBridgeTargetAttributionFailure;
using testing::expectError;
using testing::ReceiptFields;
using testing::receiptOf;

using testing::decoded;
using testing::keep;

// Mutating requests have to travel inside this wrapper; the plainClick case further down shows the
// same click refused without it. Callers bind the result by reference, so keep has to hold the
// request as long as the cases use it.
const TovikBridgeRequest& projected(TovikBridgeRequest inner) {
    return keep(TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{std::move(inner)}));
}

// The inner answer and the outcome are set independently, so each caller must pair them
// consistently unless the disagreement is the point of its case.
Response projectedResponse(Response inner, std::optional<Outcome::Projection> outcome) {
    return Response::projectedAction(TovikBridgeProjectedActionResponse{std::move(inner), std::move(outcome)});
}

// The pinned identity of window 42, owned by process 812 with start identity 777. focusedWindow
// repeats the same numbers, bounds included; if the two drift apart, the honest focus case no
// longer describes one window.
const std::string window42 = R"({"windowID":42,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":777,)"
                             R"("capturedBounds":[[0,0],[800,600]],"isMinimized":false})";

// The request names its process twice. targetProcessIdentifier stays at 812 while identityPid sets
// the one inside the expected identity, so the default agrees with itself and 813 yields a request
// that contradicts itself before anything runs.
const TovikBridgeRequest& targetedClick(std::int32_t identityPid = 812) {
    return projected(decoded("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
                                              R"("targetProcessIdentifier":812,"expectedProcessIdentity":)"
                                              R"({"processIdentifier":)" +
                                                  std::to_string(identityPid) + R"(,"processStartIdentity":777}})"));
}

// Window 42 appears both as the target and in the expected identity, so the request alone settles
// which window the receipt has to name.
const TovikBridgeRequest& focusWindow() {
    return projected(
        decoded("focusWindow", R"({"target":{"kind":"windowId","windowId":42},"expectedIdentity":)" + window42 + "}"));
}

// One dispatched unit over the bridge route. The route matters: the same kind of outcome with the
// local route is refused in CarriageAndTargetlessPhrases.
Outcome::Projection confirmed(Outcome::Delivery::Mechanism mechanism, Outcome::Delivery::Mode mode) {
    return Outcome::confirmedChange(Outcome::Route::bridge, {mechanism, mode}, Outcome::DispatchUnitCount::one())
        .projection();
}

// The retry-safe form that validateFailureResponseSemantics demands when nothing was dispatched.
// It serves both as a response's projection and as a receipt's outcome, which have to agree.
Outcome::Projection invalidRequestRefusal() {
    return Outcome::preDispatchRefusalProjection(Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest);
}

Response clickResponse() {
    return projectedResponse(Response::ok(), confirmed(Outcome::Delivery::Mechanism::accessibilityAction,
                                                       Outcome::Delivery::Mode::background));
}

// The window as the host reports it after the focus. Its mutation identity holds the same window,
// process, start identity, bounds and minimized state as window42.
automation::ServiceWindowInfo focusedWindow() {
    automation::ServiceWindowInfo window;
    window.windowID = 42;
    window.title = "Report";
    window.bounds = platform::Rect(0, 0, 800, 600);
    window.isKeyWindow = true;
    window.mutationIdentity = automation::WindowMutationIdentity{42, 812, 777, platform::Rect(0, 0, 800, 600), false};
    return window;
}

Response focusResponse() {
    return projectedResponse(Response::window(focusedWindow()),
                             confirmed(Outcome::Delivery::Mechanism::composite, Outcome::Delivery::Mode::foreground));
}

// A refusal envelope carrying the attribution failure's context, as the host answers one.
Response refusalResponse(const std::string& code) {
    // The refusal sits in the envelope and again in the projection returned below; both use the
    // invalidRequest reason so that the response does not contradict itself.
    const auto failure = DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge,
                                                                  Outcome::RefusalReason::invalidRequest, "refused",
                                                                  std::nullopt, std::nullopt, std::nullopt);
    // The prefix is spelled out here and not shared with the checked code, so a change to the
    // constant there makes these cases fail. With incomplete_exact_window the context reads
    // bridge_target_attribution:incomplete_exact_window.
    const TovikBridgeErrorEnvelope envelope(TovikBridgeErrorCode::invalidRequest, failure, std::nullopt, std::nullopt,
                                            std::nullopt, "bridge_target_attribution:" + code);
    return projectedResponse(Response::error(envelope), invalidRequestRefusal());
}

// The receipt as the host signs it: its plan built while the attested flag is bound, the
// target resolved from that plan, and the carriage checked before signing.
TovikBridgeOperationReceiptPayload
hostReceipt(const TovikBridgeRequest& carriage, const Response& response,
            const std::optional<automation::DesktopTargetIdentity>& handled = std::nullopt,
            std::optional<std::vector<DesktopSelectedLeafEvidence>> leaves = std::nullopt) {
    // The flag is bound only while the lambda runs. Plan, target, receipt and carriage check
    // therefore all have to stay inside it, and the finished receipt leaves by value.
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
        const auto plan = ResultSemantics::requestPlan(carriage, ResultSemantics::contextVocabulary());
        // handled stands for an identity that only the handler could know, such as the Dock
        // process of a launch. Without it the target has to come from the plan and the response.
        const TovikBridgeResolvedOperationTarget target(Attribution::resolve(plan, response, handled));
        // The fields are positional: operation, target, focused element, attribution failure,
        // failure evidence, selected leaves, outcome. The same order holds for every receiptOf
        // call below, where most slots are empty.
        const auto receipt = receiptOf({carriage.operation(), target.target, target.focusedElement, std::nullopt,
                                        std::nullopt, leaves, Semantics::outcome(response)});
        EXPECT_TRUE(receipt);
        // A receipt that its own host would not sign throws here, so the error comes from this
        // helper and not from the client's check.
        Semantics::validateReceiptCarriage(*receipt, plan, response);
        return *receipt;
    });
}

// The check as the client runs it, with nothing bound.
void clientCheck(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequest& carriage,
                 const Response& response) {
    // The plan is rebuilt from the carriage and not taken over from the host, so a receipt that
    // passes shows that both sides reach the same target independently.
    const auto plan = ResultSemantics::requestPlan(carriage, ResultSemantics::contextVocabulary());
    Semantics::validateTargetAttribution(receipt, plan, response);
}

// Each receipt, checked as the client checks it, fails with its phrase.
struct ClientCase {
    std::string label;
    TovikBridgeOperationReceiptPayload receipt;
    // Held by reference, unlike the receipt and the response, so it must be bound to a request
    // that outlives the table.
    const TovikBridgeRequest& carriage;
    Response response;
    // The bare mismatch phrase, without the sentence that the error's description puts around it.
    std::string phrase;
};

// The whole error is compared, so a case that trips over another check first fails as well. Each
// case has to be sound in everything but the one point its phrase names.
void expectMismatches(const std::vector<ClientCase>& cases) {
    for (const auto& c : cases) {
        expectError([&] { clientCheck(c.receipt, c.carriage, c.response); },
                    TovikBridgeOperationReceiptError::receiptMismatch(c.phrase), c.label);
    }
}

// The request's own claims, in the receipt's form.
std::vector<TovikBridgeOperationTargetEvidence> requestEvidenceOf(const TovikBridgeRequest& carriage) {
    // Repeats the conversion that the failure check applies to the request's claims. Order and
    // fields must stay the same as there, because the check compares the lists entry by entry.
    std::vector<TovikBridgeOperationTargetEvidence> evidence;
    for (const auto& claim : carriage.operationTargetEvidence()) {
        evidence.push_back({claim.processIdentifier, claim.processIdentity, claim.windowID, claim.windowIdentity,
                            claim.windowBounds, claim.focusedElement});
    }
    return evidence;
}

// A click refused before dispatch because its target is gone.
Response refusedClickResponse() {
    // Error and projection both give targetUnavailable as the reason. The envelope has no
    // attribution context, so this is an ordinary refusal and its receipt needs neither a failure
    // claim nor a target.
    return projectedResponse(
        Response::error(TovikBridgeErrorEnvelope(
            TovikBridgeErrorCode::notFound,
            DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                                     "gone", std::nullopt, std::nullopt, std::nullopt))),
        Outcome::preDispatchRefusalProjection(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable));
}

// The baseline for the rejections below: a request pinned to a process, one pinned to a window,
// and a read-only listing each pass from host to client.
TEST(TovikBridgeOperationReceiptSemanticsAttribution, HostSignedReceiptsVerifyOnTheClient) {
    const auto& click = targetedClick();
    EXPECT_NO_THROW(clientCheck(hostReceipt(click, clickResponse()), click, clickResponse()));
    const auto& focus = focusWindow();
    EXPECT_NO_THROW(clientCheck(hostReceipt(focus, focusResponse()), focus, focusResponse()));
    // A read-only request goes out unwrapped, and its response carries no action outcome.
    const auto& list = keep(decoded("listWindows", R"({"target":{"kind":"frontmost"}})"));
    const auto windows = Response::windows({focusedWindow()});
    EXPECT_NO_THROW(clientCheck(hostReceipt(list, windows), list, windows));
}

TEST(TovikBridgeOperationReceiptSemanticsAttribution, DishonestHostsAreCaught) {
    const auto& click = targetedClick();
    const auto& focus = focusWindow();
    // Used for its genuine outcome, so that the window 43 case is wrong in its target alone.
    const auto honestFocus = hostReceipt(focus, focusResponse());
    // Differs from the requested window only in the number; process, start identity and bounds are
    // the same.
    const auto window43 = TovikBridgeOperationTargetReceipt::window(
        automation::WindowMutationIdentity{43, 812, 777, platform::Rect(0, 0, 800, 600), false});
    const auto processTarget =
        TovikBridgeOperationTargetReceipt::process(automation::ApplicationProcessIdentity{812, 777});

    // A request whose own claims contradict each other fails before dispatch.
    const auto& contradictory = targetedClick(813);
    const auto contradictoryRefusal = refusalResponse("contradictory_process_identifier");
    const auto requestEvidence = requestEvidenceOf(contradictory);
    // Builds a receipt that claims failure before dispatch. Target and focused element stay empty,
    // and only the evidence varies between the accepted and the rejected use.
    const auto preDispatch = [&](std::vector<TovikBridgeOperationTargetEvidence> evidence) {
        return *receiptOf({contradictory.operation(), std::nullopt, std::nullopt,
                           Failure(Failure::Code::contradictoryProcessIdentifier, "contradictory", Failure::Stage::preDispatch),
                           std::move(evidence), std::nullopt, invalidRequestRefusal()});
    };
    // The added entry leaves the request's claims intact at the front, so the prefix test passes.
    // It is the exact comparison for the pre-dispatch stage that refuses the longer list.
    auto extraEvidence = requestEvidence;
    extraEvidence.push_back(TovikBridgeOperationTargetEvidence{812, std::nullopt, 42, std::nullopt, std::nullopt,
                                                               std::nullopt});
    // Claims of 812 and 813 do contradict each other, so with the request's own evidence the
    // claimed failure is proven. This shows that the rejected variant fails because of its extra
    // entry.
    EXPECT_NO_THROW(clientCheck(preDispatch(requestEvidence), contradictory, contradictoryRefusal));

    const auto refusedClick = refusedClickResponse();

    // A Dock launch chooses its item by name; the evidence must show one winner.
    const auto& launch = projected(decoded("launchDockItem", R"({"appName":"Safari"})"));
    // The launch is accepted for delivery but its effect is not confirmed, hence a dispatched and
    // unverified outcome in place of a confirmed change.
    const auto launched = projectedResponse(
        Response::ok(), Outcome::dispatchedUnverified(Outcome::Route::bridge,
                                                      {Outcome::Delivery::Mechanism::accessibilityAction,
                                                       Outcome::Delivery::Mode::foreground},
                                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                      Outcome::DispatchUnitCount::one())
                            .projection());
    // The request has only an application name, so this identity reaches the resolver as the
    // handler's result. The leaf evidence below and the forged receipt repeat 900 and 12 to stay
    // consistent with it.
    const automation::DesktopTargetIdentity dockProcess(automation::ApplicationProcessIdentity{900, 12});
    // Two candidates, Finder and Safari, with the number of winners as the only variable. One
    // winner sets the closing tie flag to false, two set it to true.
    const auto safari = [](std::int64_t winners) {
        return DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::dockItem, "safari",
                                           DesktopSelectedLeafEvidence::MatchKind::exact,
                                           DesktopActionTargetReceipt{900, 12, std::nullopt}, 2, "Safari", std::nullopt,
                                           "AXDockItem", std::nullopt, platform::Rect(400, 1000, 64, 64),
                                           DesktopSelectedLeafEvidence::digestCandidateSet({"Finder", "Safari"}), 2,
                                           winners, winners > 1);
    };
    // With a single winner the launch verifies, so the later rejection of safari(2) comes from the
    // tie and not from any other part of the leaf.
    EXPECT_NO_THROW(clientCheck(hostReceipt(launch, launched, dockProcess, std::vector{safari(1)}), launch, launched));

    // The same payload as targetedClick, but without the projected action wrapper. Paired with an
    // honest receipt and response, it leaves the form of carriage as the only fault.
    const auto& plainClick = keep(
        decoded("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
                                 R"("targetProcessIdentifier":812,"expectedProcessIdentity":{"processIdentifier":812,)"
                                 R"("processStartIdentity":777}})"));
    // Each entry joins sound parts that do not belong together. In the second, for example, the
    // receipt holds a confirmed click while the response is a refusal; in the third, the receipt
    // claims no failure although the response's context names one.
    expectMismatches({
        {"window 43 for a request pinned to 42",
         *receiptOf({focus.operation(), window43, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     honestFocus.outcome()}),
         focus, focusResponse(), "canonical target attribution"},
        {"confirmed outcome over a refused response",
         *receiptOf({click.operation(), processTarget, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     clickResponse().as<Response::ProjectedAction>()->value->outcome}),
         click, refusedClick, "mutating action outcome carriage"},
        {"success over an attribution failure context",
         *receiptOf({click.operation(), processTarget, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     invalidRequestRefusal()}),
         click, refusalResponse("incomplete_exact_window"), "target attribution success response context"},
        {"pre-dispatch failure with one extra evidence entry", preDispatch(extraEvidence), contradictory,
         contradictoryRefusal, "pre-dispatch target evidence"},
        {"leaf evidence with a winning tie",
         *receiptOf({launch.operation(),
                     TovikBridgeOperationTargetReceipt::process(automation::ApplicationProcessIdentity{900, 12}),
                     std::nullopt, std::nullopt, std::nullopt, std::vector{safari(2)}, Semantics::outcome(launched)}),
         launch, launched, "selected-leaf request binding"},
        {"mutating request carried plainly", hostReceipt(click, clickResponse()), plainClick, clickResponse(),
         "attested request carriage"},
    });
}

// The only kind of outcome accepted for a failure after dispatch: one unit went out and its
// completion is unknown. Mechanism and mode are parameters because they must fit the request,
// accessibility action for the click and composite for the focus.
Outcome::Projection unknownCompletion(Outcome::Delivery::Mechanism mechanism, Outcome::Delivery::Mode mode) {
    return Outcome::indeterminate(Outcome::Route::bridge, Outcome::Delivery{mechanism, mode},
                                  Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::one())
        .projection();
}

Response failedAfterDispatch(const Outcome::Projection& outcome, const std::string& code) {
    // The failure is made from the same outcome that the projection carries, so the two copies in
    // the response cannot disagree.
    const auto failure = DesktopActionFailure::make(outcome.outcome(), "lost");
    // internalError and not invalidRequest, because the request was accepted and the target was
    // lost only after dispatch.
    const TovikBridgeErrorEnvelope envelope(TovikBridgeErrorCode::internalError, *failure, std::nullopt, std::nullopt,
                                            std::nullopt, "bridge_target_attribution:" + code);
    return projectedResponse(Response::error(envelope), outcome);
}

// Calls the envelope check directly, without a receipt, so that stage, plan and envelope can be
// combined freely, including pairs that a receipt check would stop earlier.
TEST(TovikBridgeOperationReceiptSemanticsAttribution, FailureEnvelopesMatchTheStageAndPlan) {
    const auto& click = targetedClick();
    const auto& list = keep(decoded("listWindows", R"({"target":{"kind":"frontmost"}})"));
    const auto clickPlan = ResultSemantics::requestPlan(click, TovikBridgeRequestPlan::Vocabulary::current);
    const auto listPlan = ResultSemantics::requestPlan(list, TovikBridgeRequestPlan::Vocabulary::current);
    // The two failures differ only in their stage, so any difference in verdict for the same
    // envelope comes from the stage.
    const Failure preDispatch(Failure::Code::incompleteExactWindow, "m", Failure::Stage::preDispatch);
    const Failure postExecution(Failure::Code::incompleteExactWindow, "m", Failure::Stage::postExecution);
    const auto refusal = *Semantics::errorEnvelope(refusalResponse("incomplete_exact_window"));
    const auto lost = *Semantics::errorEnvelope(failedAfterDispatch(
        unknownCompletion(Outcome::Delivery::Mechanism::accessibilityAction, Outcome::Delivery::Mode::background),
        "incomplete_exact_window"));
    // Neither of these two envelopes carries an action outcome. That is right for a read-only plan
    // and wrong for a mutating one.
    const TovikBridgeErrorEnvelope bare(TovikBridgeErrorCode::invalidRequest, "bad");
    const TovikBridgeErrorEnvelope internal(TovikBridgeErrorCode::internalError, "bad");
    struct Case {
        std::string label;
        // References are enough here because all the failures, plans and envelopes are locals of
        // this test and outlive the table.
        const Failure& failure;
        const TovikBridgeRequestPlan& plan;
        const TovikBridgeErrorEnvelope& envelope;
        // An empty phrase marks a case that must be accepted.
        std::string phrase;
    };
    // The second case is the subtle one: a post-execution stage with a refusal envelope. Nothing
    // was dispatched, so the check skips the retry-unsafe form and accepts the refusal. The fourth
    // reverses this, with a pre-dispatch claim over an outcome that was dispatched.
    const std::vector<Case> cases = {
        {"pre-dispatch refusal", preDispatch, clickPlan, refusal, ""},
        {"post-execution, nothing dispatched", postExecution, clickPlan, refusal, ""},
        {"post-execution after dispatch", postExecution, clickPlan, lost, ""},
        {"pre-dispatch after dispatch", preDispatch, clickPlan, lost, "retry-safe target attribution refusal"},
        {"mutating without outcome", preDispatch, clickPlan, bare, "mutating target attribution failure outcome"},
        {"read-only invalid request", preDispatch, listPlan, bare, ""},
        {"read-only internal error", preDispatch, listPlan, internal, "read-only target attribution failure semantics"},
        {"read-only with outcome", preDispatch, listPlan, refusal, "read-only target attribution failure semantics"},
    };
    for (const auto& c : cases) {
        testing::expectPhrase([&] { Semantics::validateFailureResponseSemantics(c.failure, c.plan, c.envelope); }, c.phrase, c.label);
    }
}

// A host cannot just claim that attribution failed: the evidence in its receipt has to reproduce
// the failure, with the same code and at the same stage.
TEST(TovikBridgeOperationReceiptSemanticsAttribution, ClaimedFailuresMustBeProvenByTheirEvidence) {
    const auto& focus = focusWindow();
    const auto lost =
        failedAfterDispatch(unknownCompletion(Outcome::Delivery::Mechanism::composite, Outcome::Delivery::Mode::foreground),
                            "contradictory_window_identifier");
    const auto evidence = requestEvidenceOf(focus);
    // The request's claims stay at the front and one entry for window 43 follows. Coalescing 42
    // with 43 raises the contradictory window identifier error, which is the failure that the
    // honest receipt claims.
    auto contradicted = evidence;
    contradicted.push_back(TovikBridgeOperationTargetEvidence{812, std::nullopt, 43, std::nullopt, std::nullopt,
                                                              std::nullopt});
    // The outcome follows the stage, a refusal before dispatch and an unknown completion after it,
    // so that it agrees with the response each case uses.
    const auto receipt = [&](Failure::Code code, Failure::Stage stage,
                             std::vector<TovikBridgeOperationTargetEvidence> claims) {
        return *receiptOf({focus.operation(), std::nullopt, std::nullopt, Failure(code, "m", stage), std::move(claims),
                           std::nullopt,
                           stage == Failure::Stage::preDispatch ? invalidRequestRefusal() : *Semantics::outcome(lost)});
    };
    using Code = Failure::Code;
    using Stage = Failure::Stage;
    // The honest case: the request resolves by itself, the added entry contradicts it, and
    // receipt, envelope and evidence all arrive at the same code.
    EXPECT_NO_THROW(clientCheck(receipt(Code::contradictoryWindowIdentifier, Stage::postExecution, contradicted), focus,
                                lost));
    // The cases fail at successive points of the check. In the second, the envelope is rebuilt
    // with the wrong code too; otherwise it would stop at the envelope's context, as the third
    // does, and never reach the comparison with the evidence. In the last, the request resolves to
    // window 42, so no error exists to back the claim.
    expectMismatches({
        {"evidence proves the target", receipt(Code::contradictoryWindowIdentifier, Stage::postExecution, evidence),
         focus, lost, "claimed target attribution failure"},
        {"another code than the evidence shows",
         receipt(Code::contradictoryWindowIdentity, Stage::postExecution, contradicted),
         focus, failedAfterDispatch(unknownCompletion(Outcome::Delivery::Mechanism::composite, Outcome::Delivery::Mode::foreground),
                             "contradictory_window_identity"),
         "target attribution failure code"},
        {"envelope names another code", receipt(Code::contradictoryWindowIdentity, Stage::postExecution, contradicted),
         focus, lost, "target attribution failure response"},
        {"request evidence left out",
         receipt(Code::contradictoryWindowIdentifier, Stage::postExecution,
                 {TovikBridgeOperationTargetEvidence{812, std::nullopt, 43, std::nullopt, std::nullopt, std::nullopt}}),
         focus, lost, "target attribution request evidence"},
        {"pre-dispatch failure of a request that resolves",
         receipt(Code::contradictoryWindowIdentifier, Stage::preDispatch, evidence),
         focus, refusalResponse("contradictory_window_identifier"), "claimed pre-dispatch target attribution failure"},
    });
}

// Covers receipts that must not name a target, and outcomes that do not fit the kind of request
// they are attached to.
TEST(TovikBridgeOperationReceiptSemanticsAttribution, CarriageAndTargetlessPhrases) {
    const auto& click = targetedClick();
    const auto refusedClick = refusedClickResponse();
    // Only the target varies, so the accepted receipt and the rejected one with a global target
    // are otherwise the same.
    const auto targetless = [&](std::optional<TovikBridgeOperationTargetReceipt> target) {
        return *receiptOf({click.operation(), std::move(target), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           Semantics::outcome(refusedClick)});
    };
    // A refusal without dispatch touched no target, so an empty target is the required form here
    // and not a gap.
    EXPECT_NO_THROW(clientCheck(targetless(std::nullopt), click, refusedClick));

    const auto& list = keep(decoded("listWindows", R"({"target":{"kind":"frontmost"}})"));
    const auto windows = Response::windows({focusedWindow()});
    const auto& local = targetedClick();
    // The receipt takes its outcome from this very response, so the two agree and the local route
    // is left as the reason for the refusal.
    const auto localResponse = projectedResponse(
        Response::ok(), Outcome::confirmedChange(Outcome::Route::local,
                                                 {Outcome::Delivery::Mechanism::accessibilityAction,
                                                  Outcome::Delivery::Mode::background},
                                                 Outcome::DispatchUnitCount::one())
                            .projection());
    // The global target in the first case is not treated as equal to no target. The second takes a
    // click's outcome and attaches it to a listing, whose response has none.
    expectMismatches({
        {"no-dispatch refusal with a global target", targetless(TovikBridgeOperationTargetReceipt::global()), click,
         refusedClick, "no-dispatch failure target"},
        {"read-only answer with an outcome",
         *receiptOf({list.operation(), TovikBridgeOperationTargetReceipt::global(), std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, Semantics::outcome(clickResponse())}),
         list, windows, "read-only action outcome carriage"},
        {"local route",
         *receiptOf({local.operation(), TovikBridgeOperationTargetReceipt::process({812, 777}), std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, Semantics::outcome(localResponse)}),
         local, localResponse, "mutating action outcome carriage"},
    });
}

// What a check ends in: "valid" or a receipt mismatch's description. Any other error escapes
// and fails the test.
std::string neighbourVerdict(const std::function<void()>& check) {
    try {
        check();
        return "valid";
    } catch (const TovikBridgeOperationReceiptError& error) {
        // The description is a full sentence, for example Bridge operation receipt does not match
        // browser connection target attribution. That is why the verdicts below are longer than
        // the bare phrases in the other tables.
        return error.localizedDescription();
    }
}

// Builds the coded form of a response case by hand: the name as the key, and the payload under _0.
// The payload is inserted as it stands, so it has to be valid JSON already.
Response neighbourResponse(const std::string& name, const std::string& payload) {
    return json::decode<Response>("{\"" + name + "\":{\"_0\":" + payload + "}}", json::CoderOptions::bridge());
}

const TovikBridgeRequest& neighbourRequest(const std::string& name) {
    // An operation without a sample payload makes at throw, which ends the test at once and does
    // not run it on an empty request.
    return keep(decoded(name, testing::requestPayloads().at(name)));
}

// The receipt of `carriage` answered by `response`, naming the browser's or agent's process.
TovikBridgeOperationReceiptPayload neighbourReceipt(const TovikBridgeRequest& carriage, const Response& response) {
    // The identifier and start identity are those in the connection JSON of the test below. The
    // target is a process and not a browser receipt, so the cases expected to be valid go through
    // the general comparison and not the exit for external browsers.
    return *receiptOf({carriage.operation(), TovikBridgeOperationTargetReceipt::process({4100, 1734489000000000}),
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, Semantics::outcome(response)});
}

// A browser connection is judged by its receipt: a canonical one bound as asked passes, any
// other is refused. An agent run's trace is read: its requesting peer must be the receipt's
// client. Certification evidence is bound to its request as the client reads it, and to the
// listener too inside an exported bundle. A record this host does not carry yet cannot be read,
// so a check that needs it must refuse, never pass: the capture binding.
TEST(TovikBridgeOperationReceiptSemanticsAttribution, ChecksOverRecordsOfNeighbouringSubsystems) {
    // A connection receipt naming one local Chrome generation with its endpoint, and the same
    // without the endpoint's socket and versions, which is in no canonical form.
    const std::string connection =
        R"({"channel":"stable","processIdentifier":4100,"processStartIdentity":1734489000000000,)"
        R"("processStartIdentityDecimal":"1734489000000000","bundleIdentifier":"com.google.Chrome",)"
        R"("browserURL":"http://127.0.0.1:9222","webSocketDebuggerURL":"ws://127.0.0.1:9222/devtools/browser/b1",)"
        R"("devToolsBrowserID":"b1","browserVersion":"Chrome/131","protocolVersion":"1.3"})";
    const std::string partial =
        R"({"channel":"stable","processIdentifier":4100,"processStartIdentity":1734489000000000,)"
        R"("processStartIdentityDecimal":"1734489000000000","bundleIdentifier":"com.google.Chrome",)"
        R"("browserURL":"http://127.0.0.1:9222","devToolsBrowserID":"b1"})";
    // One dispatch unit, in step with the single completed and dispatched call that toolAnswer
    // reports.
    const auto executeOutcome =
        Outcome::dispatchedUnverified(
            Outcome::Route::bridge,
            {Outcome::Delivery::Mechanism::browserProtocol, Outcome::Delivery::Mode::background},
            Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::one())
            .projection();
    // The connection receipt is spliced in as JSON, so the canonical and the partial form can be
    // answered in otherwise equal responses.
    const auto toolAnswer = [&](const std::string& receipt) {
        return projectedResponse(neighbourResponse("browserToolResponse",
                                                   R"({"content":[],"isError":false,"completedCallCount":1,)"
                                                   R"("dispatchedCallCount":1,"connectionReceipt":)" +
                                                       receipt + "}"),
                                 executeOutcome);
    };
    // Asks for the stable channel but names no expected connection. It therefore gets past the
    // channel check and is stopped where the expected receipt is required.
    const auto& execute =
        projected(decoded("browserExecute", R"({"toolName":"t","arguments":{},"channel":"stable"})"));
    // Carries the same connection text that the answer will contain, so the expected receipt and
    // the answered one compare equal.
    const auto& boundExecute = projected(decoded(
        "browserExecute",
        R"({"toolName":"t","arguments":{},"channel":"stable","connectionPolicy":"require_existing_live_receipt",)"
        R"("expectedConnectionReceipt":)" +
            connection + "}"));
    const auto executed = toolAnswer(connection);
    const auto partlyExecuted = toolAnswer(partial);
    // Connecting is reported as foreground delivery, whereas the execution outcome above uses
    // background; the rest is the same.
    const auto connectOutcome =
        Outcome::dispatchedUnverified(
            Outcome::Route::bridge,
            {Outcome::Delivery::Mechanism::browserProtocol, Outcome::Delivery::Mode::foreground},
            Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::one())
            .projection();
    const auto statusAnswer = [&](const std::string& receipt) {
        return projectedResponse(
            neighbourResponse(
                "browserStatus",
                R"({"isConnected":true,"toolCount":1,"detectedBrowsers":[],"connectionReceipt":)" + receipt +
                    "}"),
            connectOutcome);
    };
    const auto& connect = projected(decoded("browserConnect", R"({"channel":"stable"})"));
    // Answered below with the connection on the stable channel, so only the requested channel
    // disagrees.
    const auto& betaConnect = projected(decoded("browserConnect", R"({"channel":"beta"})"));
    const auto connected = statusAnswer(connection);
    const auto partlyConnected = statusAnswer(partial);

    const auto& trace = projected(neighbourRequest("agentExecutionTrace"));
    const auto traced = projectedResponse(
        neighbourResponse("agentExecutionTrace", testing::responsePayloads().at("agentExecutionTrace")),
        Outcome::dispatchedUnverified(Outcome::Route::bridge,
                                      {Outcome::Delivery::Mechanism::nativeFramework, Outcome::Delivery::Mode::background},
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      Outcome::DispatchUnitCount::one())
            .projection());
    // Changes nothing but the peer's code signature hash, now forty letters e. The trace stays
    // readable, and its refusal shows that the peer is really compared with the receipt's client.
    testing::AgentTraceBuilder otherPeer;
    otherPeer.peer.codeSignatureHash = std::string(40, 'e');
    const auto tracedForOtherPeer = projectedResponse(
        neighbourResponse("agentExecutionTrace",
                          platform::json::encode(otherPeer.build(), platform::json::CoderOptions::bridge())),
        Outcome::dispatchedUnverified(Outcome::Route::bridge,
                                      {Outcome::Delivery::Mechanism::nativeFramework, Outcome::Delivery::Mode::background},
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      Outcome::DispatchUnitCount::one())
            .projection());
    // The receipt names the launched agent's generation, as the host attributes a run.
    const auto agentReceipt = [&trace](const Response& response) {
        return *receiptOf({trace.operation(), TovikBridgeOperationTargetReceipt::process({5151, 1734490000000777}),
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, Semantics::outcome(response)});
    };
    // A run refused before dispatch has no trace and so no requesting peer to compare; the check
    // must accept that and not demand one.
    const auto traceRefused = projectedResponse(
        Response::error(TovikBridgeErrorEnvelope(
            TovikBridgeErrorCode::invalidRequest,
            DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest,
                                                     "refused", std::nullopt, std::nullopt, std::nullopt))),
        invalidRequestRefusal());
    // With neither target nor failure claim, this receipt can pass only through the targetless
    // branch for failures without dispatch.
    const auto traceRefusedReceipt = *receiptOf({trace.operation(), std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, Semantics::outcome(traceRefused)});

    const auto& capture = neighbourRequest("captureArea");
    const auto captured = neighbourResponse("capture", testing::responsePayloads().at("capture"));

    // Certification evidence signed by the seal fixtures' throwaway team, standing in for the maker.
    const TovikBridgeMakerTeamOverride makerTeam(testing::certification::throwawayTeam);
    const auto& certification = neighbourRequest("certificationProducerAttestation");
    const auto evidence = json::decode<TovikBridgeCertificationProducerAttestationResponse>(
        testing::responsePayloads().at("certificationProducerAttestation"), json::CoderOptions::bridge());
    // Zero puts the observation before the start of the run, while everything else in the evidence
    // is unchanged.
    auto unobserved = evidence;
    unobserved.observedAtUnixMilliseconds = 0;
    // The digest of a different test key. The evidence now names a listener other than the one the
    // bundle belongs to, which is why this variant is checked through the bundle.
    auto otherListener = evidence;
    otherListener.listenerPublicKeySHA256 =
        TovikBridgeOperationReceiptCoding::sha256(testing::otherTestKey().publicKey().rawRepresentation());
    const auto attested = Response::certificationProducerAttestation(evidence);
    const auto attestedUnobserved = Response::certificationProducerAttestation(unobserved);
    // One receipt serves both client cases, because only the evidence in the response changes. It
    // has a global target and no outcome, as the exported bundle also does.
    const auto certificationReceipt = *receiptOf({certification.operation(), TovikBridgeOperationTargetReceipt::global(),
                                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // Rebuilds request and response as JSON text for a bundle, so that altered evidence goes
    // through encoding and the integrity check as an exported one would.
    const auto certificationBundle = [](const TovikBridgeCertificationProducerAttestationResponse& answered) {
        testing::BundleParts parts;
        parts.request = "{\"certificationProducerAttestation\":{\"_0\":" +
                        testing::requestPayloads().at("certificationProducerAttestation") + "}}";
        parts.response = "{\"certificationProducerAttestation\":{\"_0\":" +
                         json::encode(answered, json::CoderOptions::bridge()) + "}}";
        parts.target = TovikBridgeOperationTargetReceipt::global();
        parts.outcome = std::nullopt;
        return testing::bundleOf(parts);
    };

    struct Case {
        std::string label;
        // A callable and not a receipt with its response, because the cases use three entry
        // points: the client check, the carriage check and the bundle's integrity check.
        std::function<void()> check;
        std::string verdict;
    };
    // The lambdas capture by reference and run only in the loop below, so everything they use must
    // be a local declared before this table. The partial connection ends in two different phrases:
    // a tool response is refused by the check on progress and outcome, while a connect answer gets
    // as far as the check for a canonical target.
    const std::vector<Case> cases = {
        {"browser execution bound to its canonical receipt",
         [&] { clientCheck(neighbourReceipt(boundExecute, executed), boundExecute, executed); }, "valid"},
        {"browser execution answered through a receipt it was not bound to",
         [&] { clientCheck(neighbourReceipt(execute, executed), execute, executed); },
         "Bridge operation receipt does not match browser request connection attribution"},
        {"browser tool response with a noncanonical receipt",
         [&] { clientCheck(neighbourReceipt(execute, partlyExecuted), execute, partlyExecuted); },
         "Bridge operation receipt does not match browser response progress and outcome"},
        {"browser connection carried by its canonical status",
         [&] { clientCheck(neighbourReceipt(connect, connected), connect, connected); }, "valid"},
        {"browser connection for another channel",
         [&] { clientCheck(neighbourReceipt(betaConnect, connected), betaConnect, connected); },
         "Bridge operation receipt does not match browser connection request attribution"},
        {"browser connection with a noncanonical receipt",
         [&] { clientCheck(neighbourReceipt(connect, partlyConnected), connect, partlyConnected); },
         "Bridge operation receipt does not match browser connection target attribution"},
        {"agent run answered by its trace for the receipt's client",
         [&] { clientCheck(agentReceipt(traced), trace, traced); }, "valid"},
        {"agent run answered for a peer of another code signature",
         [&] { clientCheck(agentReceipt(tracedForOtherPeer), trace, tracedForOtherPeer); },
         "Bridge operation receipt does not match Agent execution authenticated requesting peer"},
        {"agent run refused: no requesting peer to show",
         [&] { clientCheck(traceRefusedReceipt, trace, traceRefused); }, "valid"},
        {"capture answering its request",
         [&] {
             // Goes straight to the carriage check and leaves out target attribution, so the
             // verdict speaks for the capture binding alone.
             const auto plan = ResultSemantics::requestPlan(capture, ResultSemantics::contextVocabulary());
             Semantics::validateReceiptCarriage(*receiptOf({capture.operation(), TovikBridgeOperationTargetReceipt::global(),
                                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                            std::nullopt}),
                                                plan, captured);
         },
         // The sample reply carries no scale diagnostics, so the binding's first check refuses it.
         "Bridge operation receipt does not match capture capture diagnostics"},
        {"certification evidence, as the client checks it",
         [&] { clientCheck(certificationReceipt, certification, attested); }, "valid"},
        {"certification evidence accepted before the run began, as the client checks it",
         [&] { clientCheck(certificationReceipt, certification, attestedUnobserved); },
         "Bridge operation receipt does not match certification producer response envelope"},
        {"certification evidence in an exported bundle",
         [&] { certificationBundle(evidence).validateIntegrity(); }, "valid"},
        {"certification evidence bound to another listener key, in an exported bundle",
         [&] { certificationBundle(otherListener).validateIntegrity(); },
         "Bridge operation receipt does not match certification producer response identity"},
    };
    // A wrong verdict is reported with its label and the loop goes on, but an error of another
    // type leaves neighbourVerdict and ends the test with the later cases not run.
    for (const auto& c : cases) {
        EXPECT_EQ(neighbourVerdict(c.check), c.verdict) << c.label;
    }
}

} // namespace
} // namespace tovik::bridge

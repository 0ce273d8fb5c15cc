#include <gtest/gtest.h>

#include <list>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationTargetAttribution.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeResolvedOperationTarget.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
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

const TovikBridgeRequest& keep(TovikBridgeRequest request) {
    static std::list<TovikBridgeRequest> requests;
    return requests.emplace_back(std::move(request));
}

TovikBridgeRequest decoded(const std::string& name, const std::string& payload) {
    return json::decode<TovikBridgeRequest>("{\"" + name + "\":{\"_0\":" + payload + "}}",
                                            json::CoderOptions::bridge());
}

const TovikBridgeRequest& projected(TovikBridgeRequest inner) {
    return keep(TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{std::move(inner)}));
}

Response projectedResponse(Response inner, std::optional<Outcome::Projection> outcome) {
    return Response::projectedAction(TovikBridgeProjectedActionResponse{std::move(inner), std::move(outcome)});
}

const std::string window42 = R"({"windowID":42,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":777,)"
                             R"("capturedBounds":[[0,0],[800,600]],"isMinimized":false})";

const TovikBridgeRequest& targetedClick(std::int32_t identityPid = 812) {
    return projected(decoded("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
                                              R"("targetProcessIdentifier":812,"expectedProcessIdentity":)"
                                              R"({"processIdentifier":)" +
                                                  std::to_string(identityPid) + R"(,"processStartIdentity":777}})"));
}

const TovikBridgeRequest& focusWindow() {
    return projected(
        decoded("focusWindow", R"({"target":{"kind":"windowId","windowId":42},"expectedIdentity":)" + window42 + "}"));
}

Outcome::Projection confirmed(Outcome::Delivery::Mechanism mechanism, Outcome::Delivery::Mode mode) {
    return Outcome::confirmedChange(Outcome::Route::bridge, {mechanism, mode}, Outcome::DispatchUnitCount::one())
        .projection();
}

Outcome::Projection invalidRequestRefusal() {
    return Outcome::preDispatchRefusalProjection(Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest);
}

Response clickResponse() {
    return projectedResponse(Response::ok(), confirmed(Outcome::Delivery::Mechanism::accessibilityAction,
                                                       Outcome::Delivery::Mode::background));
}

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
    const auto failure = DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge,
                                                                  Outcome::RefusalReason::invalidRequest, "refused",
                                                                  std::nullopt, std::nullopt, std::nullopt);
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
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
        const auto plan = ResultSemantics::requestPlan(carriage, ResultSemantics::contextVocabulary());
        const TovikBridgeResolvedOperationTarget target(Attribution::resolve(plan, response, handled));
        const auto receipt = receiptOf({carriage.operation(), target.target, target.focusedElement, std::nullopt,
                                        std::nullopt, leaves, Semantics::outcome(response)});
        EXPECT_TRUE(receipt);
        Semantics::validateReceiptCarriage(*receipt, plan, response);
        return *receipt;
    });
}

// The check as the client runs it, with nothing bound.
void clientCheck(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequest& carriage,
                 const Response& response) {
    const auto plan = ResultSemantics::requestPlan(carriage, ResultSemantics::contextVocabulary());
    Semantics::validateTargetAttribution(receipt, plan, response);
}

TEST(TovikBridgeOperationReceiptSemanticsAttribution, HostSignedReceiptsVerifyOnTheClient) {
    const auto& click = targetedClick();
    EXPECT_NO_THROW(clientCheck(hostReceipt(click, clickResponse()), click, clickResponse()));
    const auto& focus = focusWindow();
    EXPECT_NO_THROW(clientCheck(hostReceipt(focus, focusResponse()), focus, focusResponse()));
    const auto& list = keep(decoded("listWindows", R"({"target":{"kind":"frontmost"}})"));
    const auto windows = Response::windows({focusedWindow()});
    EXPECT_NO_THROW(clientCheck(hostReceipt(list, windows), list, windows));
}

TEST(TovikBridgeOperationReceiptSemanticsAttribution, DishonestHostsAreCaught) {
    const auto& click = targetedClick();
    const auto& focus = focusWindow();
    const auto honestFocus = hostReceipt(focus, focusResponse());
    const auto window43 = TovikBridgeOperationTargetReceipt::window(
        automation::WindowMutationIdentity{43, 812, 777, platform::Rect(0, 0, 800, 600), false});
    const auto processTarget =
        TovikBridgeOperationTargetReceipt::process(automation::ApplicationProcessIdentity{812, 777});

    // A request whose own claims contradict each other fails before dispatch.
    const auto& contradictory = targetedClick(813);
    const auto contradictoryRefusal = refusalResponse("contradictory_process_identifier");
    std::vector<TovikBridgeOperationTargetEvidence> requestEvidence;
    for (const auto& claim : contradictory.operationTargetEvidence()) {
        requestEvidence.push_back({claim.processIdentifier, claim.processIdentity, claim.windowID, claim.windowIdentity,
                                   claim.windowBounds, claim.focusedElement});
    }
    const auto preDispatch = [&](std::vector<TovikBridgeOperationTargetEvidence> evidence) {
        return *receiptOf({contradictory.operation(), std::nullopt, std::nullopt,
                           Failure(Failure::Code::contradictoryProcessIdentifier, "contradictory", Failure::Stage::preDispatch),
                           std::move(evidence), std::nullopt, invalidRequestRefusal()});
    };
    auto extraEvidence = requestEvidence;
    extraEvidence.push_back(TovikBridgeOperationTargetEvidence{812, std::nullopt, 42, std::nullopt, std::nullopt,
                                                               std::nullopt});
    EXPECT_NO_THROW(clientCheck(preDispatch(requestEvidence), contradictory, contradictoryRefusal));

    const auto refusedClick = projectedResponse(
        Response::error(TovikBridgeErrorEnvelope(
            TovikBridgeErrorCode::invalidRequest,
            DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                                     "gone", std::nullopt, std::nullopt, std::nullopt))),
        Outcome::preDispatchRefusalProjection(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable));

    // A Dock launch chooses its item by name; the evidence must show one winner.
    const auto& launch = projected(decoded("launchDockItem", R"({"appName":"Safari"})"));
    const auto launched = projectedResponse(
        Response::ok(), Outcome::dispatchedUnverified(Outcome::Route::bridge,
                                                      {Outcome::Delivery::Mechanism::accessibilityAction,
                                                       Outcome::Delivery::Mode::foreground},
                                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                      Outcome::DispatchUnitCount::one())
                            .projection());
    const automation::DesktopTargetIdentity dockProcess(automation::ApplicationProcessIdentity{900, 12});
    const auto safari = [](std::int64_t winners) {
        return DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::dockItem, "safari",
                                           DesktopSelectedLeafEvidence::MatchKind::exact,
                                           DesktopActionTargetReceipt{900, 12, std::nullopt}, 2, "Safari", std::nullopt,
                                           "AXDockItem", std::nullopt, platform::Rect(400, 1000, 64, 64),
                                           DesktopSelectedLeafEvidence::digestCandidateSet({"Finder", "Safari"}), 2,
                                           winners, winners > 1);
    };
    EXPECT_NO_THROW(clientCheck(hostReceipt(launch, launched, dockProcess, std::vector{safari(1)}), launch, launched));

    const auto& plainClick = keep(
        decoded("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
                                 R"("targetProcessIdentifier":812,"expectedProcessIdentity":{"processIdentifier":812,)"
                                 R"("processStartIdentity":777}})"));
    struct Case {
        std::string label;
        TovikBridgeOperationReceiptPayload receipt;
        const TovikBridgeRequest& carriage;
        Response response;
        std::string phrase;
    };
    const std::vector<Case> cases = {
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
    };
    for (const auto& c : cases) {
        expectError([&] { clientCheck(c.receipt, c.carriage, c.response); },
                    TovikBridgeOperationReceiptError::receiptMismatch(c.phrase), c.label);
    }
}

} // namespace
} // namespace tovik::bridge

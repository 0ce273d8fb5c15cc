/*
 * Answers scroll and focused-element requests for the bridge server. Scrolls go through the shared
 * automation-action path, which is given both an outcome-reporting call and a plain one, while
 * focus reads go straight to the per-process service. A focus read pinned to a process generation
 * compares start identities before and after the read, then hands back the pinned process as its
 * read target.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <variant>

#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"

namespace tovik::bridge {

namespace {

// The refusals here carry their code and message only: nothing was read or dispatched.
TovikBridgeErrorEnvelope focusedElementRefusal(TovikBridgeErrorCode code, std::string message) {
    return TovikBridgeErrorEnvelope(code, std::move(message));
}

} // namespace

TovikBridgeHandledResponse TovikBridgeServer::handleScroll(const automation::ScrollRequest& request) {
    std::optional<TargetDisposition> fallback;
    // Global is claimed just for a foreground scroll with neither element nor point. A foreground
    // scroll on element "e1" leaves the fallback empty, so a result without a target is not passed
    // off as global.
    if (request.foreground && !request.target && !request.point)
        fallback = TargetDisposition::global();
    return handleAutomationAction<std::monostate>(
        [&](automation::UIAutomationActionOutcomeProviding& provider) {
            return provider.scrollWithOutcome(request);
        },
        [&] {
            services_->automation()->scroll(request);
            return std::monostate{};
        },
        fallback, std::nullopt, [](const std::monostate&) { return TovikBridgeResponse::ok(); });
}

TovikBridgeHandledResponse
TovikBridgeServer::handleFocusedElementRequest(const TovikBridgeFocusedElementRequest& request) {
    using Code = TovikBridgeErrorCode;
    // Support is discovered by the cast: a service without the per-process interface yields null
    // and is refused.
    const auto service =
        std::dynamic_pointer_cast<automation::TargetedFocusedElementServiceProtocol>(services_->automation());
    if (!service)
        throw focusedElementRefusal(
            Code::operationNotSupported,
            "PID-scoped focused-element queries are not supported by this bridge host");
    const std::int32_t pid = request.targetProcessIdentifier;
    if (!request.expectedProcessIdentity)
        return TovikBridgeHandledResponse{
            TovikBridgeResponse::focusedElement(service->getFocusedElement(pid)), std::nullopt, std::nullopt,
            std::nullopt};

    const automation::ApplicationProcessIdentity& expected = *request.expectedProcessIdentity;
    // Start identities tell a process from a later one reusing its pid. With 7 expected, a live
    // value of 8 or no value at all compares unequal, and the service is not asked.
    if (expected.processIdentifier != pid ||
        processStartIdentityProvider_(pid) != expected.processStartIdentity)
        throw focusedElementRefusal(Code::invalidRequest,
                                    "Focused-element target process generation changed before inspection");
    std::optional<automation::UIFocusInfo> answer = service->getFocusedElement(pid);
    // Only an answer read between two sightings of the same generation belongs to it.
    if (processStartIdentityProvider_(pid) != expected.processStartIdentity)
        throw focusedElementRefusal(Code::invalidRequest,
                                    "Focused-element target process generation changed during inspection");
    // An empty answer passes, since a process may have nothing focused.
    if (answer && answer->processId != pid)
        throw focusedElementRefusal(Code::invalidRequest,
                                    "Focused-element result belongs to a different process");
    // Building the target throws for a pid below 1, so such a request fails here even after a
    // completed read.
    automation::DesktopTargetIdentity readTarget(expected);
    return TovikBridgeHandledResponse{TovikBridgeResponse::focusedElement(std::move(answer)), std::nullopt,
                                      std::nullopt, std::move(readTarget)};
}

} // namespace tovik::bridge

/*
 * Supplies the default behaviour of an application service on top of its identifier-based
 * operations. Request-taking forms pass on what those operations can express and refuse the rest
 * with an error. Each …Result operation asks at run time whether the service adopts a refinement,
 * calls it if so, and otherwise falls back to the basic form or refuses. Defaults call one another
 * inside the main domain, so MainActor::run must accept nested calls.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMutationInventoryProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceTargetedActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::MainActor;

// The rich form when the service adopts `Refinement`, otherwise the fallback; both in the main
// domain, errors passed on unchanged.
template <typename Refinement, typename Rich, typename Fallback>
auto richOrFallback(ApplicationServiceProtocol& service, Rich rich, Fallback fallback) {
    // The type of the service alone decides the branch: an error from the rich form reaches the
    // caller and does not trigger the fallback, which could otherwise perform the action a second
    // time. Both branches must return the same type, because the lambda's return type is deduced
    // from them.
    return MainActor::run([&] {
        if (auto* refined = dynamic_cast<Refinement*>(&service))
            return rich(*refined);
        return fallback();
    });
}

// Outcome for basic operations that return nothing: the call came back without an error, so
// delivery is claimed but the effect is not.
DesktopActionOutcome unverifiedAccessibilityDispatch() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                       DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
}

// Built for throwing, before anything has been dispatched, so the caller learns that no
// application was touched.
DesktopActionFailure targetedHideRefusal(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
        std::move(message), "Update the runtime host before retrying this application mutation.",
        std::nullopt, std::nullopt);
}

// Shared by the protocol's fallback and the refinement's default, so both refuse a pinned hide in
// the same words.
constexpr const char* pinnedHideRefusal =
    "The application service cannot pin hide to the caller's process generation.";
constexpr const char* unstableDiscovery =
    "Application discovery did not return a stable process-generation identity for exact activation";

} // namespace

ServiceApplicationInfo ApplicationServiceProtocol::namedApplication(const std::string& identifier) {
    ServiceApplicationInfo found = findApplication(identifier);
    // The search may return an application that merely resembles the selector, so the match is
    // checked before the result reaches a caller that will act on it.
    ApplicationIdentifierMatcher::requireNamed(found, identifier);
    return found;
}

ServiceApplicationInfo
ApplicationServiceProtocol::launchApplication(const ApplicationLaunchRequest& request) {
    return MainActor::run([&] {
        // The identifier-based launch has no way to carry options, so a request that uses one is
        // refused instead of being launched without it. With identifier "Notes" and activates
        // true, all else default, the request is plain. With activates left at its default of
        // false it is refused, as is a request that has only a bundle identifier.
        const bool plain = request.applicationIdentifier && request.openURLs.empty() && request.activates &&
                           !request.waitUntilReady && !request.waitForWindow && !request.createsNewInstance;
        if (!plain)
            throw TovikError::serviceUnavailable(
                "This application service does not support launch options; update the Tovik runtime host");
        // The string argument selects the identifier-based overload, which the conformer must
        // implement; passing the request here would recurse.
        return launchApplication(*request.applicationIdentifier);
    });
}

ServiceApplicationInfo ApplicationServiceProtocol::relaunchApplication(const ApplicationRelaunchRequest&) {
    return MainActor::run([]() -> ServiceApplicationInfo {
        throw TovikError::serviceUnavailable(
            "This application service does not support atomic relaunch; update the Tovik runtime host");
    });
}

void ApplicationServiceProtocol::activateApplication(const ApplicationActivationRequest& request) {
    MainActor::run([&] {
        // The identifier-based form cannot carry the pin. Dropping it could activate a later
        // process that the same identifier finds, so the request is refused.
        if (request.expectedIdentity)
            throw TovikError::serviceUnavailable(
                "This application service does not support process-generation-pinned activation");
        activateApplication(request.identifier);
    });
}

bool ApplicationServiceProtocol::quitApplication(const ApplicationQuitRequest& request) {
    return MainActor::run([&] {
        // Same rule as for activation, checked before the call so that a pinned request never ends
        // a different generation.
        if (request.expectedIdentity)
            throw TovikError::serviceUnavailable("This application service does not support "
                                                 "process-generation-pinned quit; update the runtime host");
        return quitApplication(request.identifier, request.force);
    });
}

DesktopTargetPlanning::Inventory<ServiceApplicationInfo>
ApplicationServiceProtocol::mutationApplicationInventory() {
    return richOrFallback<ApplicationMutationInventoryProviding>(
        *this, [](auto& service) { return service.applicationMutationInventory(); },
        [this] {
            // A plain listing makes no statement about completeness, so it is marked partial with
            // a reason and callers cannot take it for the full set.
            return DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::partial(
                listApplications().data.applications,
                {"Application mutation inventory completeness was not reported by this service."});
        });
}

DesktopActionResult<ServiceApplicationInfo>
ApplicationServiceProtocol::launchApplicationResult(const ApplicationLaunchRequest& request) {
    return richOrFallback<ApplicationServiceActionResultProviding>(
        *this, [&](auto& service) { return service.launchApplicationActionResult(request); },
        [&] {
            // The call is virtual, so a conformer that overrides the request-taking form is used
            // even without the refinement. The empty outcome means that none was reported.
            return DesktopActionResult<ServiceApplicationInfo>(launchApplication(request), std::nullopt);
        });
}

DesktopActionResult<ServiceApplicationInfo>
ApplicationServiceProtocol::relaunchApplicationResult(const ApplicationRelaunchRequest& request) {
    return richOrFallback<ApplicationServiceActionResultProviding>(
        *this, [&](auto& service) { return service.relaunchApplicationActionResult(request); },
        [&] {
            // With the default relaunchApplication this throws; a result is returned only when the
            // conformer overrides it.
            return DesktopActionResult<ServiceApplicationInfo>(relaunchApplication(request), std::nullopt);
        });
}

DesktopActionResult<>
ApplicationServiceProtocol::activateApplicationResult(const ApplicationActivationRequest& request) {
    return richOrFallback<ApplicationServiceActionResultProviding>(
        *this, [&](auto& service) { return service.activateApplicationActionResult(request); },
        [&] {
            // Nothing comes back from this call, so reaching the next line is the only sign of
            // success; a refused pin leaves by exception.
            activateApplication(request);
            return DesktopActionResult<>(std::nullopt);
        });
}

DesktopActionResult<bool>
ApplicationServiceProtocol::quitApplicationResult(const ApplicationQuitRequest& request) {
    return richOrFallback<ApplicationServiceActionResultProviding>(
        *this, [&](auto& service) { return service.quitApplicationActionResult(request); },
        [&] { return DesktopActionResult<bool>(quitApplication(request), std::nullopt); });
}

DesktopActionResult<> ApplicationServiceProtocol::hideApplicationResult(const std::string& identifier) {
    return richOrFallback<ApplicationServiceActionResultProviding>(
        *this, [&](auto& service) { return service.hideApplicationActionResult(identifier); },
        [&] {
            hideApplication(identifier);
            return DesktopActionResult<>(std::nullopt);
        });
}

DesktopActionResult<> ApplicationServiceProtocol::unhideApplicationResult(const std::string& identifier) {
    return richOrFallback<ApplicationServiceActionResultProviding>(
        *this, [&](auto& service) { return service.unhideApplicationActionResult(identifier); },
        [&] {
            unhideApplication(identifier);
            return DesktopActionResult<>(std::nullopt);
        });
}

UIAutomationActionResult<>
ApplicationServiceProtocol::activateApplicationTargetedResult(const ApplicationActivationRequest& request) {
    return richOrFallback<ApplicationServiceTargetedActionResultProviding>(
        *this, [&](auto& service) { return service.activateApplicationTargetedActionResult(request); },
        [&] {
            // Resolves the selector once and acts on that exact process. Suppose "Notes" resolves
            // to process 812 with start identity 5000. An unpinned request continues with that
            // identity, while one pinned to {812, 4000} is refused before activation.
            const ServiceApplicationInfo application = namedApplication(request.identifier);
            const auto identity = application.processIdentity();
            // The missing identity is tested first, because the comparison dereferences it.
            if (!identity || (request.expectedIdentity && *request.expectedIdentity != *identity))
                throw TovikError::serviceUnavailable(unstableDiscovery);
            // Selecting by process id and pinning the generation keeps a second lookup from
            // landing on another application. For a service without the outcome refinement, the
            // default activateApplication refuses pinned requests, so it must override that form
            // for this path to succeed.
            const ApplicationActivationRequest pinned("PID:" + std::to_string(identity->processIdentifier),
                                                      *identity);
            DesktopActionResult<> result = activateApplicationResult(pinned);
            // The target reported is the identity resolved before the activation, the same one the
            // request was pinned to.
            return UIAutomationActionResult<>(std::monostate{}, std::move(result.outcome),
                                              DesktopTargetIdentity(*identity));
        });
}

UIAutomationActionResult<>
ApplicationServiceProtocol::hideApplicationTargetedResult(const std::string& identifier) {
    return richOrFallback<ApplicationServiceTargetedActionResultProviding>(
        *this, [&](auto& service) { return service.hideApplicationTargetedActionResult(identifier); },
        []() -> UIAutomationActionResult<> {
            // The basic hide returns nothing that tells which process it reached, so there is no
            // fallback to it and nothing is hidden.
            throw targetedHideRefusal("The application service cannot return an exact hide target.");
        });
}

UIAutomationActionResult<>
ApplicationServiceProtocol::hideApplicationTargetedResult(const ApplicationHideRequest& request) {
    // Having the refinement is not enough for a pinned hide: its own default for this overload
    // refuses too, so the service must override it.
    return richOrFallback<ApplicationServiceTargetedActionResultProviding>(
        *this, [&](auto& service) { return service.hideApplicationTargetedActionResult(request); },
        []() -> UIAutomationActionResult<> { throw targetedHideRefusal(pinnedHideRefusal); });
}

DesktopActionResult<> ApplicationServiceProtocol::hideOtherApplicationsResult(const std::string& identifier) {
    return richOrFallback<ApplicationServiceTargetedActionResultProviding>(
        *this, [&](auto& service) { return service.hideOtherApplicationsActionResult(identifier); },
        [&] {
            hideOtherApplications(identifier);
            // Unlike the single hide, which leaves the outcome empty, this fallback reports a
            // dispatch whose effect was not verified.
            return DesktopActionResult<>(unverifiedAccessibilityDispatch());
        });
}

DesktopActionResult<> ApplicationServiceProtocol::showAllApplicationsResult() {
    return richOrFallback<ApplicationServiceTargetedActionResultProviding>(
        *this, [](auto& service) { return service.showAllApplicationsActionResult(); },
        [this] {
            showAllApplications();
            // Created only after the call returns, so an error from showAllApplications leaves no
            // outcome claiming delivery.
            return DesktopActionResult<>(unverifiedAccessibilityDispatch());
        });
}

UIAutomationActionResult<>
ApplicationServiceTargetedActionResultProviding::hideApplicationTargetedActionResult(
    const ApplicationHideRequest&) {
    // Reached when a service adopts the refinement without overriding the pinned form. It refuses
    // instead of passing the identifier on without its pin.
    return MainActor::run(
        []() -> UIAutomationActionResult<> { throw targetedHideRefusal(pinnedHideRefusal); });
}

} // namespace tovik::automation

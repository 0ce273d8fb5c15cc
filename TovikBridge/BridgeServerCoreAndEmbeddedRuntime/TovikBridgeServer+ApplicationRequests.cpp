#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationActionResultSemantics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceTargetedActionResultProviding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::bridge {

namespace application_requests {

using Outcome = DesktopActionOutcome;
using Mode = DesktopActionOutcome::Delivery::Mode;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
namespace semantics = automation::ApplicationActionResultSemantics;

bool applicationRequestIsAttested() {
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
}

bool reportsLaunchOutcomes(const automation::ApplicationServiceProtocol& service) {
    return dynamic_cast<const automation::ApplicationServiceActionResultProviding*>(&service) != nullptr;
}

bool reportsTargetedOutcomes(const automation::ApplicationServiceProtocol& service) {
    return dynamic_cast<const automation::ApplicationServiceTargetedActionResultProviding*>(&service) !=
           nullptr;
}

TovikBridgeHandledResponse applicationMutationResponse(TovikBridgeResponse response, const Outcome& outcome,
                                                       Disposition target) {
    return TovikBridgeHandledResponse{std::move(response),
                                      TovikBridgeHandledResponse::Mutation{outcome, std::move(target)},
                                      std::nullopt, std::nullopt};
}

// A legacy answer records a mutation only where the service reported an outcome.
TovikBridgeHandledResponse legacyApplicationResponse(TovikBridgeResponse response,
                                                     const std::optional<Outcome>& outcome) {
    if (!outcome)
        return TovikBridgeHandledResponse{std::move(response), std::nullopt, std::nullopt, std::nullopt};
    return applicationMutationResponse(std::move(response), *outcome, Disposition::external());
}

Mode applicationLaunchMode(bool activates) {
    return activates ? Mode::foreground : Mode::background;
}

} // namespace application_requests

using namespace application_requests;

TovikBridgeHandledResponse TovikBridgeServer::readResponse(TovikBridgeResponse response) {
    return TovikBridgeHandledResponse{std::move(response), std::nullopt, std::nullopt, std::nullopt};
}

TovikBridgeHandledResponse TovikBridgeServer::handleApplicationRequest(const TovikBridgeRequest& request) {
    // A bare identifier carries no foreground consent, so the request never reaches the service.
    if (request.is<TovikBridgeRequest::UnhideApplication>())
        throw ApplicationLifecycleRefusalError::legacyBridgeUnhide();

    const auto service = services_->applications();
    if (request.is<TovikBridgeRequest::ListApplications>())
        return readResponse(TovikBridgeResponse::applications(service->listApplications().data.applications));
    if (request.is<TovikBridgeRequest::ListApplicationMutationInventory>())
        return readResponse(
            TovikBridgeResponse::applicationMutationInventory(service->mutationApplicationInventory()));
    if (const auto* find = request.payload<TovikBridgeRequest::FindApplication>())
        return readResponse(TovikBridgeResponse::application(service->findApplication(find->identifier)));
    if (request.is<TovikBridgeRequest::GetFrontmostApplication>())
        return readResponse(TovikBridgeResponse::application(service->getFrontmostApplication()));
    if (const auto* running = request.payload<TovikBridgeRequest::IsApplicationRunning>())
        return readResponse(TovikBridgeResponse::bool_(service->isApplicationRunning(running->identifier)));

    if (const auto* launch = request.payload<TovikBridgeRequest::LaunchApplication>())
        return handleApplicationLaunch(*launch);
    if (const auto* launch = request.payload<TovikBridgeRequest::LaunchApplicationWithOptions>())
        return handleApplicationLaunchWithOptions(*launch);
    if (const auto* quit = request.payload<TovikBridgeRequest::QuitApplication>())
        return handleApplicationQuit(*quit);
    if (const auto* hide = request.payload<TovikBridgeRequest::HideApplication>())
        return handleApplicationHide(*hide);

    if (const auto* relaunch = request.payload<TovikBridgeRequest::RelaunchApplicationWithOptions>()) {
        const Mode mode = applicationLaunchMode(relaunch->launchRequest.activates);
        if (!applicationRequestIsAttested()) {
            const auto result = service->relaunchApplicationResult(*relaunch);
            if (automationActivityObserver_)
                automationActivityObserver_(result.payload.processIdentifier);
            semantics::requireSuccessfulOutcome(result.outcome, "Application relaunch");
            return legacyApplicationResponse(TovikBridgeResponse::application(result.payload),
                                             result.outcome);
        }
        // Without the generation it replaces, a new process proves nothing.
        if (!relaunch->expectedTargetIdentity)
            throw DesktopActionFailure::preDispatchRefusal(
                Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest,
                "Application relaunch requires the selected process-generation receipt.",
                FreshObservationHint::applicationsChanged(),
                std::nullopt, std::nullopt);
        const auto expected = *relaunch->expectedTargetIdentity;
        const auto result = service->relaunchApplicationResult(*relaunch);
        if (automationActivityObserver_)
            automationActivityObserver_(result.payload.processIdentifier);
        const auto& relaunched = result.payload;
        const Outcome outcome =
            requireApplicationOutcome(result.outcome, "Relaunch application", reportsLaunchOutcomes(*service),
                                      mode, applicationTargetReceipt(relaunched));
        if (!relaunched.processStartIdentity ||
            (relaunched.processIdentifier == expected.processIdentifier &&
             *relaunched.processStartIdentity == expected.processStartIdentity))
            throw DesktopActionFailure::indeterminate(
                Outcome::Route::bridge,
                Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework, mode},
                Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                "Application relaunch did not return a distinct exact process generation.",
                FreshObservationHint::applicationsUncertain(), std::nullopt);
        if (outcome.state() == Outcome::State::confirmedNoChange)
            throw DesktopActionFailure::indeterminate(
                Outcome::Route::bridge, outcome.delivery(), Outcome::IndeterminateEvidence::completionUnknown,
                outcome.dispatchState().unitCount(),
                "Application relaunch returned a new process generation with a no-change outcome.",
                "Observe the relaunched application before retrying and update the runtime host.",
                std::nullopt);
        return applicationMutationResponse(TovikBridgeResponse::application(relaunched), outcome,
                                           Disposition::responseResolved());
    }

    if (const auto* activate = request.payload<TovikBridgeRequest::ActivateApplication>()) {
        const automation::ApplicationActivationRequest activation{activate->identifier,
                                                                  activate->expectedIdentity};
        if (!applicationRequestIsAttested()) {
            const auto result = service->activateApplicationResult(activation);
            reportAutomationActivity(activate->identifier);
            semantics::requireSuccessfulOutcome(result.outcome, "Application activation");
            return legacyApplicationResponse(TovikBridgeResponse::ok(), result.outcome);
        }
        const auto result = service->activateApplicationTargetedResult(activation);
        reportAutomationActivity(activate->identifier);
        const Outcome outcome =
            requireApplicationOutcome(result.outcome, "Activate application",
                                      reportsLaunchOutcomes(*service) || reportsTargetedOutcomes(*service),
                                      Mode::foreground, applicationTargetReceipt(result.targetIdentity));
        const auto target = requireActionTarget(result.targetIdentity, outcome, "activate application");
        return applicationMutationResponse(TovikBridgeResponse::ok(), outcome,
                                           Disposition::handlerResolved(target));
    }

    if (const auto* others = request.payload<TovikBridgeRequest::HideOtherApplications>()) {
        if (!applicationRequestIsAttested()) {
            service->hideOtherApplications(others->identifier);
            return readResponse(TovikBridgeResponse::ok());
        }
        const auto result = service->hideOtherApplicationsResult(others->identifier);
        const Outcome outcome =
            requireApplicationOutcome(result.outcome, "Hide other applications",
                                      reportsTargetedOutcomes(*service), Mode::background, std::nullopt);
        return applicationMutationResponse(TovikBridgeResponse::ok(), outcome, Disposition::global());
    }
    if (request.is<TovikBridgeRequest::ShowAllApplications>()) {
        if (!applicationRequestIsAttested()) {
            service->showAllApplications();
            return readResponse(TovikBridgeResponse::ok());
        }
        const auto result = service->showAllApplicationsResult();
        const Outcome outcome =
            requireApplicationOutcome(result.outcome, "Show all applications",
                                      reportsTargetedOutcomes(*service), Mode::background, std::nullopt);
        return applicationMutationResponse(TovikBridgeResponse::ok(), outcome, Disposition::global());
    }
    throw invalidRequest(request);
}

TovikBridgeHandledResponse
TovikBridgeServer::handleApplicationLaunch(const TovikBridgeAppIdentifierRequest& request) {
    const auto service = services_->applications();
    automation::ApplicationLaunchRequest launch;
    launch.applicationIdentifier = request.identifier;
    launch.activates = true;
    auto* reporting = dynamic_cast<automation::ApplicationServiceActionResultProviding*>(service.get());
    const DesktopActionResult<automation::ServiceApplicationInfo> result =
        reporting != nullptr ? reporting->launchApplicationActionResult(launch)
                             : DesktopActionResult<automation::ServiceApplicationInfo>(
                                   service->launchApplication(request.identifier), std::nullopt);
    if (automationActivityObserver_)
        automationActivityObserver_(result.payload.processIdentifier);
    const Outcome outcome =
        requireApplicationOutcome(result.outcome, "Launch application", reporting != nullptr,
                                  Mode::foreground, applicationTargetReceipt(result.payload));
    return applicationMutationResponse(TovikBridgeResponse::application(result.payload), outcome,
                                       Disposition::responseResolved());
}

TovikBridgeHandledResponse
TovikBridgeServer::handleApplicationLaunchWithOptions(const automation::ApplicationLaunchRequest& request) {
    const auto service = services_->applications();
    const bool safeNoOp = request.isSafeBackgroundNoOp();
    if (safeNoOp && !service->supportsSafeBackgroundApplicationLaunchNoOp())
        throw hostRefusalBeforeDispatch(
            TovikBridgeErrorCode::operationNotSupported,
            "Application service cannot guarantee a no-dispatch background launch check");
    const bool resultAware = reportsLaunchOutcomes(*service);
    const auto result = service->launchApplicationResult(request);
    if (automationActivityObserver_)
        automationActivityObserver_(result.payload.processIdentifier);
    const auto receipt = applicationTargetReceipt(result.payload);
    if (safeNoOp) {
        requireAttestedSafeBackgroundLaunchOutcome(result.outcome, resultAware, receipt);
        return readResponse(TovikBridgeResponse::application(result.payload));
    }
    const Outcome outcome = requireApplicationOutcome(result.outcome, "Launch application", resultAware,
                                                      applicationLaunchMode(request.activates), receipt);
    return applicationMutationResponse(TovikBridgeResponse::application(result.payload), outcome,
                                       Disposition::responseResolved());
}

void TovikBridgeServer::requireAttestedSafeBackgroundLaunchOutcome(
    const std::optional<DesktopActionOutcome>& outcome, bool resultAware,
    const std::optional<DesktopActionTargetReceipt>& targetReceipt) {
    if (!applicationRequestIsAttested() || !resultAware)
        return;
    static constexpr std::string_view label = "Safe background application check";
    if (!outcome)
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::bridge, std::nullopt, Outcome::IndeterminateEvidence::completionUnknown,
            std::nullopt, std::string(label) + " result provider returned without a canonical outcome.",
            "Observe the application before retrying and update the runtime host.", std::nullopt)
            .attributed(targetReceipt);
    try {
        semantics::requireSuccessfulOutcome(outcome, label);
    } catch (const DesktopActionFailure& failure) {
        throw failure.attributed(targetReceipt);
    }
    if (outcome->state() == Outcome::State::confirmedNoChange && !outcome->delivery() &&
        !outcome->dispatchState().mutationDispatched())
        return;
    if (auto failure = DesktopActionFailure::make(
            *outcome, "Safe background application check returned a non-success or dispatching outcome.",
            "Update the runtime host before retrying this background application check."))
        throw failure->attributed(targetReceipt);
    // A confirmed outcome that still says something was delivered or changed.
    throw DesktopActionFailure::indeterminate(
        outcome->route(), outcome->delivery(), Outcome::IndeterminateEvidence::completionUnknown,
        outcome->dispatchState().unitCount(),
        "Safe background application check contradicted its no-dispatch contract.",
        "Observe the application before retrying and update the runtime host.", std::nullopt)
        .attributed(targetReceipt);
}

TovikBridgeHandledResponse
TovikBridgeServer::handleApplicationQuit(const TovikBridgeQuitAppRequest& request) {
    if (!request.expectedIdentity)
        throw hostRefusalBeforeDispatch(TovikBridgeErrorCode::invalidRequest,
                                        "Bridge application quit requires a process-generation identity (protocol "
                                        "1.16 or newer); update the client");
    const automation::ApplicationProcessIdentity expected = *request.expectedIdentity;
    if (expected.processIdentifier == platform::process::backend()->currentProcessIdentifier())
        throw DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest,
                                                       "A runtime host cannot quit itself", std::nullopt,
                                                       std::nullopt, std::nullopt);
    const auto receipt = applicationTargetReceipt(expected);
    try {
        const auto result = services_->applications()->quitApplicationResult(
            automation::ApplicationQuitRequest{request.identifier, request.force, expected});
        semantics::requireConsistentQuitResult(result, expected, "Quit application", true,
                                               Outcome::Route::bridge);
        if (applicationRequestIsAttested()) {
            try {
                semantics::requireSuccessfulOutcome(result.outcome, "Quit application");
            } catch (const DesktopActionFailure& failure) {
                throw failure.attributed(receipt);
            }
        }
        // The consistency check above refuses a result without an outcome.
        return applicationMutationResponse(TovikBridgeResponse::bool_(result.payload), *result.outcome,
                                           Disposition::requestPinned());
    } catch (const DesktopActionFailure& failure) {
        // A legacy client learns of an application that declined as a plain "not terminated".
        if (!applicationRequestIsAttested() && isNativeQuitRequestRejection(failure))
            return applicationMutationResponse(TovikBridgeResponse::bool_(false), failure.outcome(),
                                               Disposition::requestPinned());
        throw;
    }
}

bool TovikBridgeServer::isNativeQuitRequestRejection(const DesktopActionFailure& failure) {
    const Outcome& outcome = failure.outcome();
    return outcome.route() == Outcome::Route::local && outcome.state() == Outcome::State::refused &&
           outcome.refusalReason() == Outcome::RefusalReason::targetUnavailable &&
           !outcome.dispatchState().mutationDispatched();
}

TovikBridgeHandledResponse
TovikBridgeServer::handleApplicationHide(const TovikBridgeAppIdentifierRequest& request) {
    const auto service = services_->applications();
    if (!applicationRequestIsAttested()) {
        const auto result = service->hideApplicationResult(request.identifier);
        reportAutomationActivity(request.identifier);
        semantics::requireSuccessfulOutcome(result.outcome, "Application hide");
        return legacyApplicationResponse(TovikBridgeResponse::ok(), result.outcome);
    }
    if (!request.expectedIdentity)
        throw DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::local, Outcome::RefusalReason::invalidRequest,
            "Attested application hide requires a process-generation identity.",
            "Resolve the application again before retrying.", std::nullopt, std::nullopt);
    const automation::ApplicationProcessIdentity expected = *request.expectedIdentity;
    // Refuses an identifier that is not the pinned form of the expected process id.
    const automation::ApplicationHideRequest hide(request.identifier, expected);
    const auto result = service->hideApplicationTargetedResult(hide);
    reportAutomationActivity(request.identifier);
    const Outcome outcome =
        requireApplicationOutcome(result.outcome, "Hide application", true, Mode::background,
                                  applicationTargetReceipt(result.targetIdentity));
    const auto target = requireActionTarget(result.targetIdentity, outcome, "hide application");
    if (target.processIdentity() != expected)
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local, outcome.delivery(), Outcome::IndeterminateEvidence::completionUnknown,
            outcome.dispatchState().unitCount(),
            "Application hide returned a different process-generation target.",
            "Observe the selected application before retrying and update the "
            "runtime host.",
            std::nullopt);
    return applicationMutationResponse(TovikBridgeResponse::ok(), outcome, Disposition::requestPinned());
}

void TovikBridgeServer::reportAutomationActivity(const std::string& appIdentifier) {
    if (!automationActivityObserver_)
        return;
    std::int32_t processIdentifier = 0;
    try {
        processIdentifier = services_->applications()->findApplication(appIdentifier).processIdentifier;
    } catch (...) {
        // Activity is advisory: a lookup that fails tells the observer nothing.
        return;
    }
    automationActivityObserver_(processIdentifier);
}

} // namespace tovik::bridge

#include "TovikBridge/OperationResultSemantics/TovikBridgeSelectorResolutionBinding.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

namespace tovik::bridge::TovikBridgeSelectorResolutionBinding {

namespace {

using automation::SelectorResolutionProof;
using automation::ServiceApplicationInfo;
using automation::ServiceWindowInfo;
using automation::WindowSelection;
using Proofs = std::optional<std::vector<SelectorResolutionProof>>;
using Scope = SelectorResolutionProof::Scope;

std::optional<std::string> missing(bool requireProof, std::string text) {
    if (requireProof) return text;
    return std::nullopt;
}

const SelectorResolutionProof* firstWindowProof(const Proofs& proofs) {
    if (!proofs) return nullptr;
    const auto found = std::find_if(proofs->begin(), proofs->end(),
                                    [](const SelectorResolutionProof& proof) { return proof.scope == Scope::window; });
    return found == proofs->end() ? nullptr : &*found;
}

// The window step shared by every check: the first window proof must choose `window`.
std::optional<std::string> windowStep(const Proofs& proofs, bool windowProofRequired, const WindowSelection& selection,
                                      const ServiceWindowInfo& window,
                                      const std::optional<automation::ApplicationProcessIdentity>& processIdentity) {
    const auto* proof = firstWindowProof(proofs);
    if (!proof) return missing(windowProofRequired, "missing window selector proof");
    if (auto text = proof->windowMismatch(selection, window, processIdentity)) return "window " + *text;
    return std::nullopt;
}

ServiceWindowInfo windowOf(std::int64_t windowID, std::string title, platform::Rect bounds, std::int64_t index,
                           automation::WindowMutationIdentity identity) {
    ServiceWindowInfo window;
    window.windowID = windowID;
    window.title = std::move(title);
    window.bounds = bounds;
    window.index = index;
    window.mutationIdentity = std::move(identity);
    return window;
}

bool windowSelectedByID(const std::optional<WindowSelection>& selection) {
    return selection && selection->is<WindowSelection::Id>();
}

} // namespace

std::optional<std::string>
applicationMismatch(const std::string& identifier, const ServiceApplicationInfo& application,
                    const std::optional<automation::WindowMutationIdentity>& expectedWindowIdentity,
                    const Proofs& proofs, bool requireProof) {
    if (!proofs || proofs->empty()) return missing(requireProof, "missing application selector proof");
    const auto applicationCount = std::count_if(proofs->begin(), proofs->end(), [](const SelectorResolutionProof& p) {
        return p.scope == Scope::application;
    });
    const bool ordered = proofs->size() <= 2 && proofs->front().scope == Scope::application &&
                         (proofs->size() == 1 || (*proofs)[1].scope == Scope::window) && applicationCount == 1;
    if (!ordered) return "application selector proof order";
    if (auto text = proofs->front().applicationMismatch(
            identifier, automation::ApplicationIdentifierMatcher::Candidate::from(application),
            application.processIdentity(), expectedWindowIdentity))
        return "application " + *text;
    return std::nullopt;
}

std::optional<std::string> captureMismatch(const TovikBridgeRequest& request, const automation::CaptureResult& result,
                                           bool requireProof) {
    const auto* capture = request.as<TovikBridgeRequest::CaptureWindow>();
    if (!capture || capture->value.windowId) return std::nullopt;
    const auto& metadata = result.metadata;
    const auto& application = metadata.applicationInfo();
    if (!application) return missing(requireProof, "missing application selector proof");
    const auto& window = metadata.windowInfo();
    if (!window) return missing(requireProof, "missing window selector proof");
    if (auto text = applicationMismatch(platform::text::trimmingWhitespacesAndNewlines(capture->value.appIdentifier),
                                        *application, window->mutationIdentity, metadata.selectorResolutionProofs(),
                                        requireProof))
        return text;
    const auto selection = capture->value.windowIndex ? WindowSelection::index(*capture->value.windowIndex)
                                                      : WindowSelection::automatic();
    return windowStep(metadata.selectorResolutionProofs(), requireProof, selection, *window,
                      application->processIdentity());
}

std::optional<std::string> observationMismatch(const automation::DesktopObservationRequest& request,
                                               const automation::DesktopObservationResult& result, bool requireProof) {
    using Target = automation::DesktopObservationTargetRequest;
    const auto* app = request.target.as<Target::App>();
    const auto* pid = request.target.as<Target::Pid>();
    const std::optional<WindowSelection> selection = app ? app->window : pid ? pid->window : std::nullopt;
    const bool windowProofRequired = requireProof && (app || pid) && !windowSelectedByID(selection);
    const auto& identity = result.target.app();
    if (!identity) {
        if (requireProof && app) return "missing application selector proof";
        if (requireProof && pid) return "PID selector process";
        return std::nullopt;
    }
    if (!app && !pid) return std::nullopt;
    ServiceApplicationInfo application;
    application.processIdentifier = identity->processIdentifier;
    application.processStartIdentity = identity->processStartIdentity;
    application.bundleIdentifier = identity->bundleIdentifier;
    application.name = identity->name;
    application.bundlePath = identity->bundlePath;
    application.executablePath = identity->executablePath;
    application.activationPolicy = identity->activationPolicy;
    application.selectorResolutionProofs = identity->selectorResolutionProofs;
    std::optional<automation::WindowMutationIdentity> expectedWindow;
    const auto& context = result.target.detectionContext();
    if (context && context->windowMutationIdentity) {
        expectedWindow = context->windowMutationIdentity;
    } else if (const auto& captured = result.capture.metadata.windowInfo()) {
        expectedWindow = captured->mutationIdentity;
    }
    const auto& proofs = result.target.selectorResolutionProofs();
    if (app) {
        if (auto text = applicationMismatch(app->identifier, application, expectedWindow, proofs, requireProof))
            return text;
    } else {
        if (application.processIdentifier != pid->processIdentifier) return "PID selector process";
        if (requireProof) {
            const auto count = proofs ? proofs->size() : 0;
            const bool onlyWindow = count == 0 || (count == 1 && proofs->front().scope == Scope::window);
            const bool shaped = windowProofRequired ? count == 1 && onlyWindow : onlyWindow;
            if (!shaped) return "PID window selector proof order";
        }
    }
    const auto& window = result.target.window();
    if (!window || !expectedWindow) return std::nullopt;
    return windowStep(proofs, windowProofRequired, selection.value_or(WindowSelection::automatic()),
                      windowOf(window->windowID, window->title, window->bounds, window->index, *expectedWindow),
                      application.processIdentity());
}

std::optional<std::string> dialogMismatch(const automation::DialogTargetSelector& selector,
                                          const automation::ResolvedDialogTargetEvidence& evidence, bool requireProof) {
    const auto& exact = evidence.target();
    ServiceApplicationInfo application;
    application.processIdentifier = exact.identity().ownerProcessIdentifier;
    application.processStartIdentity = exact.identity().ownerProcessStartIdentity;
    application.bundleIdentifier = evidence.applicationBundleIdentifier();
    application.name = evidence.applicationName();
    application.bundlePath = evidence.applicationBundlePath();
    application.executablePath = evidence.applicationExecutablePath();
    application.activationPolicy = evidence.applicationActivationPolicy();
    if (const auto& identifier = selector.applicationIdentifier()) {
        if (auto text = applicationMismatch(*identifier, application, exact.identity(),
                                            evidence.selectorResolutionProofs(), requireProof))
            return text;
    }
    WindowSelection selection = WindowSelection::automatic();
    if (const auto windowID = selector.windowID()) {
        // An ID outside the window server's range names no window at all.
        if (*windowID < 1 || *windowID > std::numeric_limits<std::uint32_t>::max())
            return "window selector ID out of range";
        selection = WindowSelection::id(static_cast<std::uint32_t>(*windowID));
    } else if (const auto& title = selector.windowTitle()) {
        selection = WindowSelection::title(*title);
    } else if (const auto index = selector.windowIndex()) {
        selection = WindowSelection::index(*index);
    }
    return windowStep(evidence.selectorResolutionProofs(), requireProof, selection,
                      windowOf(exact.identity().windowID, evidence.windowTitle(), exact.bounds(),
                               evidence.windowIndex(), exact.identity()),
                      application.processIdentity());
}

} // namespace tovik::bridge::TovikBridgeSelectorResolutionBinding

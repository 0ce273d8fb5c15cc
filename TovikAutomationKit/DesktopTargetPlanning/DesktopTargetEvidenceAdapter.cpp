#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"

namespace tovik::automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter {

namespace {

std::optional<ApplicationProcessIdentity> ownerOf(const std::optional<WindowMutationIdentity>& identity) {
    if (!identity)
        return std::nullopt;
    return identity->processIdentity();
}

std::optional<ApplicationProcessIdentity> generation(std::int32_t processIdentifier,
                                                     std::optional<std::uint64_t> processStartIdentity) {
    if (!processStartIdentity)
        return std::nullopt;
    return ApplicationProcessIdentity{processIdentifier, *processStartIdentity};
}

} // namespace

Evidence evidence(const ApplicationProcessIdentity& processIdentity,
                  const std::optional<WindowMutationIdentity>& windowIdentity,
                  const std::optional<platform::Rect>& windowBounds,
                  const std::optional<FocusedElementIdentity>& focusedElement) {
    std::optional<std::int64_t> windowID;
    if (windowIdentity)
        windowID = windowIdentity->windowID;
    return Evidence(processIdentity.processIdentifier, processIdentity, windowID, windowIdentity, windowBounds,
                    focusedElement);
}

Evidence evidence(std::optional<std::int32_t> processIdentifier, std::optional<std::uint64_t> processStartIdentity,
                  std::optional<std::int64_t> windowID, const std::optional<WindowMutationIdentity>& windowIdentity,
                  const std::optional<platform::Rect>& windowBounds,
                  const std::optional<FocusedElementIdentity>& focusedElement) {
    std::optional<ApplicationProcessIdentity> identity;
    if (processIdentifier)
        identity = generation(*processIdentifier, processStartIdentity);
    return Evidence(processIdentifier, identity, windowID, windowIdentity, windowBounds, focusedElement);
}

Evidence evidence(const ApplicationIdentity& application) {
    return Evidence(application.processIdentifier,
                    generation(application.processIdentifier, application.processStartIdentity), std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt);
}

Evidence evidence(const ServiceApplicationInfo& application) {
    return Evidence(application.processIdentifier,
                    generation(application.processIdentifier, application.processStartIdentity), std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt);
}

Evidence evidence(const DesktopActionTargetReceipt& receipt) {
    return Evidence(receipt.processIdentifier,
                    ApplicationProcessIdentity{receipt.processIdentifier, receipt.processStartIdentity},
                    receipt.windowID, std::nullopt, std::nullopt, std::nullopt);
}

Evidence evidence(const WindowMutationIdentity& windowIdentity, const std::optional<platform::Rect>& bounds,
                  const std::optional<FocusedElementIdentity>& focusedElement) {
    return Evidence(windowIdentity.ownerProcessIdentifier, windowIdentity.processIdentity(), windowIdentity.windowID,
                    windowIdentity, bounds ? bounds : windowIdentity.capturedBounds, focusedElement);
}

Evidence evidence(const ServiceWindowInfo& window) {
    const auto& identity = window.mutationIdentity;
    std::optional<std::int32_t> processIdentifier;
    if (identity)
        processIdentifier = identity->ownerProcessIdentifier;
    return Evidence(processIdentifier, ownerOf(identity), window.windowID, identity, window.bounds, std::nullopt);
}

Evidence evidence(const WindowIdentity& window) {
    return Evidence(std::nullopt, std::nullopt, window.windowID, std::nullopt, window.bounds, std::nullopt);
}

Evidence evidence(const WindowTarget& windowTarget, const std::optional<WindowMutationIdentity>& windowIdentity) {
    std::optional<std::int64_t> windowID;
    if (const auto* byID = windowTarget.as<WindowTarget::WindowId>()) {
        windowID = byID->windowId;
    } else if (windowIdentity) {
        windowID = windowIdentity->windowID;
    }
    std::optional<std::int32_t> processIdentifier;
    std::optional<platform::Rect> bounds;
    if (windowIdentity) {
        processIdentifier = windowIdentity->ownerProcessIdentifier;
        bounds = windowIdentity->capturedBounds;
    }
    return Evidence(processIdentifier, ownerOf(windowIdentity), windowID, windowIdentity, bounds, std::nullopt);
}

Evidence evidence(const UIAutomationSnapshot& snapshot) {
    std::optional<std::int64_t> windowID;
    if (snapshot.windowID)
        windowID = static_cast<std::int64_t>(*snapshot.windowID);
    return Evidence(snapshot.applicationProcessId, ownerOf(snapshot.windowMutationIdentity), windowID,
                    snapshot.windowMutationIdentity, snapshot.windowBounds, snapshot.focusedElement);
}

Evidence evidence(const WindowContext& context) {
    std::optional<ApplicationProcessIdentity> processIdentity;
    if (context.applicationProcessId && context.applicationProcessStartIdentity)
        processIdentity = ApplicationProcessIdentity{*context.applicationProcessId,
                                                     *context.applicationProcessStartIdentity};
    else
        processIdentity = ownerOf(context.windowMutationIdentity);
    Evidence result(context.applicationProcessId, processIdentity, std::nullopt, context.windowMutationIdentity,
                    std::nullopt, std::nullopt);
    if (const auto& identity = context.windowMutationIdentity) {
        result.windowID = context.windowID ? context.windowID : std::optional<std::int64_t>(identity->windowID);
        result.windowBounds = context.windowBounds ? context.windowBounds : identity->capturedBounds;
        result.focusedElement = context.focusedElement;
    }
    return result;
}

Evidence selectorContextEvidence(const WindowContext& selectorContext) {
    return Evidence(selectorContext.applicationProcessId, ownerOf(selectorContext.windowMutationIdentity),
                    selectorContext.windowID, selectorContext.windowMutationIdentity, selectorContext.windowBounds,
                    selectorContext.focusedElement);
}

std::vector<Evidence> fragments(const CaptureMetadata& captureMetadata) {
    std::vector<Evidence> result;
    if (const auto& application = captureMetadata.applicationInfo())
        result.push_back(evidence(*application));
    if (const auto& window = captureMetadata.windowInfo())
        result.push_back(evidence(*window));
    return result;
}

} // namespace tovik::automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter

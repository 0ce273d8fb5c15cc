#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"

#include <cstdint>
#include <limits>

namespace tovik::automation {

DesktopActionTargetReceipt actionTargetReceipt(const ApplicationProcessIdentity& identity) {
    return DesktopActionTargetReceipt{identity.processIdentifier, identity.processStartIdentity,
                                      std::nullopt};
}

DesktopActionTargetReceipt actionTargetReceipt(const WindowMutationIdentity& identity) {
    return DesktopActionTargetReceipt{identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity,
                                      identity.windowID};
}

DesktopActionTargetReceipt actionTargetReceipt(const UIAutomationTarget::ExactWindow& window) {
    return actionTargetReceipt(window.identity());
}

DesktopActionTargetReceipt actionTargetReceipt(const DesktopTargetIdentity& identity) {
    if (const auto* window = identity.target().as<UIAutomationTarget::ExactWindow>())
        return actionTargetReceipt(*window);
    return actionTargetReceipt(identity.processIdentity());
}

std::optional<DesktopActionTargetReceipt> validActionTargetReceipt(const WindowMutationIdentity& identity) {
    if (identity.ownerProcessIdentifier <= 0 || identity.ownerProcessStartIdentity == 0 ||
        identity.windowID < 1 || identity.windowID > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return std::nullopt;
    return actionTargetReceipt(identity);
}

} // namespace tovik::automation

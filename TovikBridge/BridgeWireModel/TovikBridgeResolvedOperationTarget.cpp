#include "TovikBridge/BridgeWireModel/TovikBridgeResolvedOperationTarget.hpp"

#include "Platform/Core/Precondition.hpp"

namespace tovik::bridge {

namespace {

TovikBridgeOperationTargetReceipt receiptOf(const std::optional<automation::DesktopTargetIdentity>& identity) {
    if (!identity)
        return TovikBridgeOperationTargetReceipt::global();
    const automation::UIAutomationTarget& target = identity->target();
    if (const auto* window = target.as<automation::UIAutomationTarget::ExactWindow>())
        return TovikBridgeOperationTargetReceipt::window(window->identity());
    const auto* process = target.as<automation::UIAutomationTarget::Process>();
    PLATFORM_PRECONDITION(process && process->identity(), "A resolved target names a process generation or a window");
    return TovikBridgeOperationTargetReceipt::process(*process->identity());
}

} // namespace

TovikBridgeResolvedOperationTarget::TovikBridgeResolvedOperationTarget(
    const std::optional<automation::DesktopTargetIdentity>& identity)
    : target(receiptOf(identity)) {
    if (identity)
        if (const auto window = identity->exactWindow())
            focusedElement = window->focusedElement();
}

} // namespace tovik::bridge

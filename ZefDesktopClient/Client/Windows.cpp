/*
 * Turns a host's window inventory into the `windows` reply: Windows::make walks the items and
 * calls Window::make on each, and the Coding specialisations write the result as JSON. Items are
 * not filtered by owner, so a window of another process stays listed and merely goes without a
 * target. Optional fields left unset here are left out of the JSON.
 */
#include "ZefDesktopClient/Client/Windows.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

namespace automation = tovik::automation;

Window Window::make(const automation::ServiceWindowInfo& item, std::int32_t pid) {
    Window window;
    window.windowID = item.windowID;
    window.windowTitle = item.title;
    window.bounds = Bounds(item.bounds);
    window.isOnScreen = item.isOnScreen;
    window.isMinimized = item.isMinimized;
    window.isKey = item.isKeyWindow;
    if (item.observationCapability) {
        window.observationCapability = std::string(platform::rawValue(item.observationCapability->mode()));
        // A mode can come without a reason: `combined_eligible` has none, while `pixels_only`
        // carries one such as `no_matching_accessibility_window`.
        if (const auto reason = item.observationCapability->reason())
            window.observationReason = std::string(platform::rawValue(*reason));
    }
    // Kept as decimal text because the number uses all 64 bits: 18446744073709551615 would lose
    // digits in a JSON reader that works in doubles. It is set even when no target results.
    if (item.mutationIdentity)
        window.processStartIdentityDecimal = std::to_string(item.mutationIdentity->ownerProcessStartIdentity);
    // `pid` is the requested process, not the item's owner, so the two can be compared. The target
    // stays empty, for instance, when the captured bounds differ from the listed ones.
    window.target = ManagementTarget::make(item, pid);
    return window;
}

Windows Windows::make(std::int32_t pid,
                      const automation::DesktopTargetPlanning::Inventory<automation::ServiceWindowInfo>& inventory) {
    Windows result;
    result.pid = pid;
    for (const automation::ServiceWindowInfo& item : inventory.items) result.windows.push_back(Window::make(item, pid));
    result.inventoryCompleteness = std::string(platform::rawValue(inventory.completeness));
    result.inventoryWarnings = inventory.warnings;
    return result;
}

} // namespace zef::client

void platform::json::Coding<zef::client::Window>::encode(Encoder& encoder, const zef::client::Window& value) {
    auto object = encoder.object();
    object.encode("window_id", value.windowID);
    object.encode("window_title", value.windowTitle);
    object.encode("bounds", value.bounds);
    object.encode("is_on_screen", value.isOnScreen);
    object.encode("is_minimized", value.isMinimized);
    object.encodeIfPresent("is_key", value.isKey);
    object.encodeIfPresent("observation_capability", value.observationCapability);
    object.encodeIfPresent("observation_reason", value.observationReason);
    object.encodeIfPresent("process_start_identity_decimal", value.processStartIdentityDecimal);
    object.encodeIfPresent("target", value.target);
}

void platform::json::Coding<zef::client::Windows>::encode(Encoder& encoder, const zef::client::Windows& value) {
    auto object = encoder.object();
    object.encode("pid", value.pid);
    object.encode("windows", value.windows);
    object.encode("inventory_completeness", value.inventoryCompleteness);
    object.encode("inventory_warnings", value.inventoryWarnings);
}

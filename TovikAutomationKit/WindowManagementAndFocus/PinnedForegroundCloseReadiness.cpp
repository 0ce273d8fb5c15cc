#include "TovikAutomationKit/WindowManagementAndFocus/PinnedForegroundCloseReadiness.hpp"

#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

std::string PinnedForegroundCloseReadiness::failureReason(std::int64_t windowID) const {
    const std::string pinned = std::to_string(windowID);
    return visit(platform::Overloaded{
        [](const Ready&) -> std::string { return "The exact target window was ready"; },
        [](const FocusRefused&) -> std::string {
            return "The exact target window refused focus; no global close shortcut was sent";
        },
        [](const ProcessGenerationChanged&) -> std::string {
            return "The target process generation changed before the global close shortcut";
        },
        [](const WindowIdentityChanged&) -> std::string {
            return "The target window identity changed before the global close shortcut";
        },
        [](const ApplicationNotFrontmost&) -> std::string {
            return "The target application did not become frontmost; no global close shortcut was sent";
        },
        [](const KeyWindowUnverifiable&) -> std::string {
            return "The target application's key window could not be verified; no global close shortcut was "
                   "sent";
        },
        [&](const KeyWindowMismatch& mismatch) -> std::string {
            const std::string key = mismatch.keyWindowID ? std::to_string(*mismatch.keyWindowID) : "unknown";
            return "Window " + key + " became key instead of pinned window " + pinned +
                   "; no global close shortcut was sent";
        },
        [&](const SheetPresented&) -> std::string {
            return "Pinned window " + pinned + " presented a sheet; refusing a broader global close shortcut";
        },
    });
}

} // namespace tovik::automation

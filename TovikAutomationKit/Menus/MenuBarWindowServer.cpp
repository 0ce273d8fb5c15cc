/*
 * Asks the window server for menu-bar item windows and narrows the answers by Space. Both listings
 * give up with an empty result when there is no connection or a call they require is absent,
 * before any window is requested. The helpers read the Spaces of one window at a time, and a
 * window whose Spaces cannot be read is kept, so a failed read does not hide an item.
 */
#include "TovikAutomationKit/Menus/MenuBarWindowServer.hpp"

#include <algorithm>
#include <optional>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceManagementService.hpp"

namespace tovik::automation {

namespace {

// The window's Spaces as 32-bit ids; nothing when they cannot be read.
std::optional<std::vector<std::uint32_t>>
menuBarWindowSpaces(platform::cgs::Backend& server, std::uint32_t connection, std::uint32_t windowID) {
    const auto entries = server.copySpacesForWindows(
        connection, 1, platform::Value::array({platform::Value::unsignedInteger(windowID)}));
    const auto* array = entries ? entries->arrayValue() : nullptr;
    if (array == nullptr)
        return std::nullopt;
    std::vector<std::uint32_t> spaces;
    for (const auto& entry : *array) {
        const auto id = SpaceManagementService::spaceID(entry);
        // One unreadable entry voids the whole answer. A partial list could lack the active Space
        // and make the callers drop a window that belongs there.
        if (!id)
            return std::nullopt;
        spaces.push_back(static_cast<std::uint32_t>(*id));
    }
    return spaces;
}

// Unreadable Spaces count as on the active Space: the listing then keeps the window.
bool cgsIsWindowOnActiveSpace(platform::cgs::Backend& server, std::uint32_t connection,
                              std::uint32_t windowID) {
    // Narrowed to 32 bits like the ids it is compared with, so that both sides lose the same upper
    // bits.
    const auto active = static_cast<std::uint32_t>(server.getActiveSpace(connection));
    const auto spaces = menuBarWindowSpaces(server, connection, windowID);
    // A list that was read but is empty counts as not on the active Space, unlike one that could
    // not be read.
    return !spaces || std::find(spaces->begin(), spaces->end(), active) != spaces->end();
}

} // namespace

std::vector<std::uint32_t> cgsMenuBarWindowIDs(bool onScreen, bool activeSpace) {
    const auto server = platform::cgs::backend();
    const std::uint32_t connection = server->defaultConnection();
    if (connection == 0 || !server->menuBarCalls().copyWindowsWithOptions)
        return {};
    // The options are bits added to a base of 2: asking for both filters gives 2 + 1 + 4 = 7.
    std::uint32_t options = 2;
    if (onScreen)
        options |= 1;
    if (activeSpace)
        options |= 4;
    auto ids = server->copyWindowsWithOptions(connection, options);
    if (!ids)
        return {};
    // The option bit alone is not relied on: each returned window is checked again against its own
    // Spaces.
    if (activeSpace)
        std::erase_if(*ids,
                      [&](std::uint32_t id) { return !cgsIsWindowOnActiveSpace(*server, connection, id); });
    return *ids;
}

std::vector<std::uint32_t> cgsProcessMenuBarWindowIDs(bool onScreenOnly) {
    const auto server = platform::cgs::backend();
    const std::uint32_t connection = server->defaultConnection();
    const auto calls = server->menuBarCalls();
    // All four calls must be present, the on-screen pair included, even when onScreenOnly is
    // false.
    if (connection == 0 || !calls.getWindowCount || !calls.processMenuBarWindowList ||
        !calls.onScreenWindowCount || !calls.onScreenWindowList)
        return {};
    auto listed = server->processMenuBarWindowList(connection);
    if (listed.error != platform::cgs::kCGErrorSuccess)
        return {};
    std::vector<std::uint32_t> ids = std::move(listed.ids);
    if (onScreenOnly) {
        const auto onScreen = server->onScreenWindowList(connection);
        // A failed on-screen read leaves the list as it was.
        if (onScreen.error == platform::cgs::kCGErrorSuccess)
            std::erase_if(ids, [&](std::uint32_t id) {
                // Removes ids missing from the on-screen list; the order of the remaining ones
                // does not change.
                return std::find(onScreen.ids.begin(), onScreen.ids.end(), id) == onScreen.ids.end();
            });
    }
    const auto active = static_cast<std::uint32_t>(server->getActiveSpace(connection));
    // Runs whatever onScreenOnly says. The active Space is read once before the loop, so all
    // windows are measured against the same one.
    std::erase_if(ids, [&](std::uint32_t id) {
        const auto spaces = menuBarWindowSpaces(*server, connection, id);
        return spaces && std::find(spaces->begin(), spaces->end(), active) == spaces->end();
    });
    return ids;
}

} // namespace tovik::automation

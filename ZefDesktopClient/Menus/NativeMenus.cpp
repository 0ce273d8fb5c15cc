#include "ZefDesktopClient/Menus/NativeMenus.hpp"

#include <algorithm>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "ZefDesktopClient/Client/ReplyCoding.hpp"
#include "ZefDesktopClient/Client/Success.hpp"
#include "ZefDesktopClient/Menus/MenuError.hpp"

namespace zef::client {

namespace automation = tovik::automation;
using tovik::bridge::TovikBridgeOperation;

void verifyMenuApplication(MenuBridge& bridge, const automation::ApplicationProcessIdentity& process) {
    platform::checkCancellation();
    const auto inventory = bridge.listApplicationMutationInventory();
    // Read straight after the call it attests; the inventory travels as the application listing.
    const bool attested = bridge.lastReceiptOperation() == TovikBridgeOperation::listApplications;
    const bool listed = std::any_of(
        inventory.items.begin(), inventory.items.end(), [&](const automation::ServiceApplicationInfo& item) {
            return item.processStartIdentity && item.processIdentifier == process.processIdentifier &&
                   *item.processStartIdentity == process.processStartIdentity;
        });
    if (!attested || !listed)
        throw MenuError("The observed application generation could not be verified. Refresh desktop_apps "
                        "before reading its menus.");
    platform::checkCancellation();
}

MenuInventory readMenus(MenuBridge& bridge, const MenuRequest& request) {
    request.validate();
    const automation::ApplicationProcessIdentity identity = request.target.processIdentity();
    verifyMenuApplication(bridge, identity);

    const automation::MenuStructure structure =
        bridge.listMenus("PID:" + std::to_string(identity.processIdentifier));
    const bool attested = bridge.lastReceiptOperation() == TovikBridgeOperation::listMenus;
    const automation::ServiceApplicationInfo& application = structure.application;
    if (!attested || !application.processStartIdentity ||
        application.processIdentifier != identity.processIdentifier ||
        *application.processStartIdentity != identity.processStartIdentity)
        throw MenuError("The native menu response did not attest the requested application generation. "
                        "Refresh desktop_apps.");

    // The read alone does not prove the generation outlived it.
    verifyMenuApplication(bridge, identity);
    MenuInventory inventory = MenuInventory::make(identity, structure, request.path);
    platform::checkCancellation();
    return inventory;
}

std::string nativeMenus(tovik::bridge::TovikBridgeClient& client, const MenuRequest& request) {
    MenuBridgeClient bridge(client);
    return encodeReply(Success<MenuInventory>{readMenus(bridge, request), std::nullopt});
}

} // namespace zef::client

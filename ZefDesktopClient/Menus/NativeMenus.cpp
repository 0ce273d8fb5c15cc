#include "ZefDesktopClient/Menus/NativeMenus.hpp"

#include <algorithm>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "ZefDesktopClient/Menus/MenuError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ApplicationLeftOut.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Success.hpp"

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
    if (attested && !listed) {
        // An application that stopped answering is left out of the listing, which names it: a
        // refresh would not list it either.
        if (const auto warning = applicationLeftOut(inventory.warnings, process.processIdentifier))
            throw MenuError(
                applicationNotAnsweringMessage(process.processIdentifier, *warning, "so its menus were not read"));
    }
    if (!attested || !listed)
        throw MenuError("The observed application generation could not be verified. " +
                        tovik::FreshObservationHint::applicationsChanged());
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
        throw MenuError("The native menu response did not attest the requested application generation. " +
                        tovik::FreshObservationHint::applicationsChanged());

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

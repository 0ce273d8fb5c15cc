#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "ZefDesktopClient/Menus/MenuBridge.hpp"
#include "ZefDesktopClient/Menus/MenuInventory.hpp"
#include "ZefDesktopClient/Menus/MenuRequest.hpp"

namespace zef::client {

// The `menus` command for a request already read (`readMenuRequest`): returns the reply document
// with the menu rows of exactly that application generation, proven alive before and after the
// read and proven to be what the host's signed menu listing named. Every failure is thrown.
std::string nativeMenus(tovik::bridge::TovikBridgeClient& client, const MenuRequest& request);

// The same run for a request already read, through `bridge`.
MenuInventory readMenus(MenuBridge& bridge, const MenuRequest& request);

// Throws MenuError unless the host's live application inventory, attested as an application
// listing, holds exactly this process generation; one that its warnings name as left out is
// said not to answer. Inventory errors pass unchanged.
void verifyMenuApplication(MenuBridge& bridge, const tovik::automation::ApplicationProcessIdentity& process);

} // namespace zef::client

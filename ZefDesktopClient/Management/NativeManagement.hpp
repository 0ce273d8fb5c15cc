#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "ZefDesktopClient/Management/ManagementBridge.hpp"
#include "ZefDesktopClient/Management/ManagementReply.hpp"
#include "ZefDesktopClient/Management/ManagementRequest.hpp"

namespace zef::client {

// The text every handed-over error of a management run carries as its hint.
inline constexpr std::string_view kManagementHandedOverHint =
    "List the applications (`apps`) or their windows (`windows`) again before any retry; the action "
    "may already have happened.";

// What one management run reads besides the bridge: its request and whether the GUI session is
// locked now.
struct ManagementInputs {
    std::function<ManagementRequest()> read;
    std::function<bool()> sessionIsLocked;
};

// The `management` command for a request already read (`readManagement`): proves its target's
// generation in the host's attested inventory, sends one pinned mutation and proves the host's
// receipt covers it. Every refusal and failure is a reply of its own; throws only when the reply
// cannot be encoded.
std::string nativeManagement(tovik::bridge::TovikBridgeClient& client,
                             const tovik::bridge::TovikBridgeHandshakeResponse& handshake,
                             const ManagementRequest& request);

// The same run over any bridge and inputs; never throws.
ManagementReply performManagement(ManagementBridge& bridge,
                                  const tovik::bridge::TovikBridgeHandshakeResponse& handshake,
                                  const ManagementInputs& inputs);

// Whether the session dictionary of the installed system backend says the screen is locked.
bool managementSessionIsLocked();

} // namespace zef::client

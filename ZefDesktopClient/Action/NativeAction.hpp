#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikFoundation/SharedVocabulary/KeyboardChord.hpp"
#include "ZefDesktopClient/Action/ActionBridge.hpp"
#include "ZefDesktopClient/Action/ActionReply.hpp"
#include "ZefDesktopClient/Action/ActionRequest.hpp"

namespace zef::client {

// The `action` command for a request already read (`readAction`): acts on the exact window its
// snapshot observed, in one operation proven against the host's receipt. Returns the reply
// document; throws only for a reply that cannot be encoded.
std::string nativeAction(tovik::bridge::TovikBridgeClient& client, const ActionRequest& request);

// The reply to a request that breaks one of its own rules, which needs no host; nothing for a
// request that keeps them all.
std::optional<ActionReply> actionRequestRefusal(const ActionRequest& request);

// The same run for a request already read: validation, preflight, dispatch and the reply.
// Every error after the request was read becomes a reply of its own.
ActionReply performAction(ActionBridge& bridge, const ActionRequest& request);

// The chord of a key press: "delete" erases forward, "backspace" backward; the modifiers keep
// the order the request gives them. Throws the chord parser's error.
tovik::KeyboardChord actionKeyChord(const std::string& key, const std::vector<std::string>& modifiers);

} // namespace zef::client

#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "ZefDesktopClient/Clipboard/ClipboardBridge.hpp"

namespace zef::client {

// The `clipboard` command: reads one request from `fd`, makes at most one bridge call and
// returns the reply document. A read either returns the host's contents or throws; a write
// always returns a write result, whose `outcome` tells a refusal and a possible change apart.
// Throws also for input over 14 MiB, a read error and a request that does not decode.
std::string nativeClipboard(tovik::bridge::TovikBridgeClient& client, std::int32_t fd = STDIN_FILENO);

// Standard input (`fd`) of a `clipboard` run, at most 14 MiB of it: more is refused before
// anything is decoded; a read error is thrown as it is.
platform::Bytes readClipboardInput(std::int32_t fd = STDIN_FILENO);

// The same run for input already read, against `bridge`.
std::string performClipboard(ClipboardBridge& bridge, const platform::Bytes& input);

} // namespace zef::client

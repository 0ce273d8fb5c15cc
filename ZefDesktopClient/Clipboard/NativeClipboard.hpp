#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "ZefDesktopClient/Clipboard/ClipboardBridge.hpp"
#include "ZefDesktopClient/Clipboard/ClipboardRequest.hpp"

namespace zef::client {

// One `clipboard` request as it was read: decoded, with the size of the input it came in.
struct ClipboardInput {
    ClipboardRequest request;
    std::int64_t inputBytes = 0;
};

// Standard input (`fd`) of a `clipboard` run, at most 14 MiB of it: more is refused before
// anything is decoded; a read error and a decoding error are thrown as they are.
ClipboardInput readClipboardRequest(std::int32_t fd = STDIN_FILENO);

// The `clipboard` command for a request already read: makes at most one bridge call and returns
// the reply document. A read either returns the host's contents or throws; a write always
// returns a write result, whose `outcome` tells a refusal and a possible change apart.
std::string nativeClipboard(tovik::bridge::TovikBridgeClient& client, const ClipboardInput& input);

// The same run for input still to be decoded, against `bridge`.
std::string performClipboard(ClipboardBridge& bridge, const platform::Bytes& input);
// The same run for a request already decoded.
std::string performClipboard(ClipboardBridge& bridge, const ClipboardInput& input);

} // namespace zef::client

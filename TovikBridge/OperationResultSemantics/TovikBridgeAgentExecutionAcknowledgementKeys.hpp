#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tovik::bridge {

// The closed key set of an agent's acknowledgement: the host checks it on the file it reads, the
// client on the acknowledgement bytes a trace response carries. It belongs to the host's reader
// (and keeps its namespace), but only needs the envelope's preflight, so both sides reach it
// from here.
namespace TovikBridgeAgentExecutionAcknowledgementReader {

inline constexpr std::array<std::string_view, 9> topLevelKeys = {
    "version",    "challenge",       "coordinationReceiptSHA256", "requestingPeer", "process",
    "taskSHA256", "argumentsSHA256", "environmentSHA256",         "acknowledgedAt"};
inline constexpr std::array<std::string_view, 3> processIdentityKeys = {
    "processIdentifier", "processStartIdentity", "codeSignatureHash"};
inline constexpr std::array<std::string_view, 3> processKeys = {"processIdentity", "executablePath",
                                                                "executableSHA256"};

// Before any decoding: the bridge's UTF-8 carriage check and structural preflight (their errors
// pass through), the platform parser (its error passes through), then exactly the
// acknowledgement's keys at the top, in `requestingPeer`, `process` and
// `process.processIdentity`, or `invalidAcknowledgement`. Values are not looked at.
void validateExactKeys(std::span<const std::uint8_t> data);

} // namespace TovikBridgeAgentExecutionAcknowledgementReader

} // namespace tovik::bridge

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionClock.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionAcknowledgement.hpp"

namespace tovik::bridge {

// The host's reading of an agent's acknowledgement. The closed key-set check is also applied to
// the acknowledgement bytes a trace response carries.
namespace TovikBridgeAgentExecutionAcknowledgementReader {

// Largest private coordination file the host reads.
inline constexpr std::int64_t maximumFileBytes = 1'048'576;

struct ReadResult {
    TovikBridgeAgentExecutionAcknowledgement value;
    // The file's bytes exactly as read.
    platform::Bytes bytes;
};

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

// The exact bytes of the private file at `path`: opened without following a final link, a
// regular single-link file of the effective user with mode exactly 0600 and 1 to
// `maximumFileBytes` bytes, unchanged (same file, size and times) from open to end of file
// and still the one the path names. Every failure is `invalidAcknowledgement`.
platform::Bytes stableRead(const std::string& path);

// Polls every 10 ms until an entry exists at `path`, then reads it once (`stableRead`),
// checks its keys and decodes it. `acknowledgementTimedOut` once `clock` reaches `deadline`
// (checked before every poll), `cancelledBeforeRelease` for a cancelled task before a poll;
// a sleep the cancellation interrupts ends with its CancellationError.
ReadResult wait(const std::string& path, const platform::Deadline& deadline,
                const TovikBridgeAgentExecutionClock& clock = {});

} // namespace TovikBridgeAgentExecutionAcknowledgementReader

} // namespace tovik::bridge

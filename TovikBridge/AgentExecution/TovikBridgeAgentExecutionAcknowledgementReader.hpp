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
#include "TovikBridge/OperationResultSemantics/TovikBridgeAgentExecutionAcknowledgementKeys.hpp"

namespace tovik::bridge {

// The host's reading of an agent's acknowledgement. Its closed key-set check
// (`validateExactKeys`) is also applied to the acknowledgement bytes a trace response carries,
// so it lives with the trace rules, in the same namespace.
namespace TovikBridgeAgentExecutionAcknowledgementReader {

// Largest private coordination file the host reads.
inline constexpr std::int64_t maximumFileBytes = 1'048'576;

struct ReadResult {
    TovikBridgeAgentExecutionAcknowledgement value;
    // The file's bytes exactly as read.
    platform::Bytes bytes;
};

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

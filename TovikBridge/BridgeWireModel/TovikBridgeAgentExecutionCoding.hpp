#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

// The commitments an agent run is launched under, in the one byte form every digest of the
// system is taken over.
namespace TovikBridgeAgentExecutionCoding {

// The canonical form: the receipts' own coder, so the receipt file, the argument digest and the
// environment digest can never drift apart. The encoder's error passes through.
template <typename T> platform::Bytes canonicalData(const T& value) {
    return TovikBridgeOperationReceiptCoding::canonicalData(value);
}

// 32 bytes of the secure generator as 64 lower-case hexadecimal digits, fresh on every call.
// A failing generator is `receiptPublicationFailed`; there is no weaker fallback.
std::string randomChallenge();

// The agent's argument vector after the program path. The task travels as one positional
// argument, unchanged.
std::vector<std::string> arguments(const std::string& task, std::int64_t maxSteps,
                                   const std::string& socketPath);

// The digest of the canonical form of `arguments`; nothing when it cannot be encoded.
std::optional<std::string> argumentsSHA256(const std::string& task, std::int64_t maxSteps,
                                           const std::string& socketPath);

} // namespace TovikBridgeAgentExecutionCoding

} // namespace tovik::bridge

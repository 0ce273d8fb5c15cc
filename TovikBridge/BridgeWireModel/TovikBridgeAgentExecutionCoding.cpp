/*
 * Produces the values an agent launch is bound to: a random challenge, the argument list and its
 * digest. The digest is taken from the same list the arguments function returns, so the two cannot
 * differ for equal inputs.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoding.hpp"

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge::TovikBridgeAgentExecutionCoding {

std::string randomChallenge() {
    platform::Bytes bytes;
    // A platform error from the generator becomes a pre-release error; other exceptions pass
    // through.
    try {
        bytes = platform::crypto::randomBytes(32);
    } catch (const platform::Error&) {
        throw TovikBridgeAgentExecutionPreReleaseError::receiptPublicationFailed(
            "secure random challenge generation failed");
    }
    return platform::crypto::hexEncode(bytes);
}

std::vector<std::string> arguments(const std::string& task, std::int64_t maxSteps,
                                   const std::string& socketPath) {
    // Order and spelling matter, since the digest covers the whole list. A maxSteps of 7 becomes
    // the string "7".
    return {"agent",           "run",      task,    "--no-cache", "--max-steps", std::to_string(maxSteps),
            "--bridge-socket", socketPath, "--json"};
}

std::optional<std::string> argumentsSHA256(const std::string& task, std::int64_t maxSteps,
                                           const std::string& socketPath) {
    try {
        return TovikBridgeOperationReceiptCoding::sha256(
            canonicalData(arguments(task, maxSteps, socketPath)));
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

} // namespace tovik::bridge::TovikBridgeAgentExecutionCoding

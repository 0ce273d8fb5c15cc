#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovik::bridge {

// Reads code-signing facts about processes from the platform's code identity. Every function
// answers a value or nothing; none throws or logs: the callers choose the words.
class TovikBridgeCodeSignatureIdentity {
public:
    // The hash text of the code running in the calling process; nothing for any other process
    // id, and nothing when the platform has no hash for it.
    static std::optional<std::string> codeSignatureHash(std::int32_t processIdentifier);

private:
    // The 40-character lower-case text of a 20-byte hash; nothing for another length or an
    // all-zero hash, which is what a failed kernel reading leaves behind.
    static std::optional<std::string> hexString(std::span<const std::uint8_t> hash);
};

} // namespace tovik::bridge

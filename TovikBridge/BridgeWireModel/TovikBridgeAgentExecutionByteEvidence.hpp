#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// An exact byte string as retained, with its length and digest. Built only from the bytes, so
// what the host makes is consistent; a decoded value is taken as it came and judged by the
// trace response's validation.
class TovikBridgeAgentExecutionByteEvidence {
public:
    // The evidence of no bytes.
    TovikBridgeAgentExecutionByteEvidence()
        : TovikBridgeAgentExecutionByteEvidence({}, false, std::nullopt) {}
    TovikBridgeAgentExecutionByteEvidence(platform::Bytes bytes, bool truncated,
                                          std::optional<std::int32_t> readErrorCode);

    const platform::Bytes& bytes() const { return bytes_; }
    const std::string& sha256() const { return sha256_; }
    std::int64_t byteCount() const { return byteCount_; }
    // More was produced than retained, or capture stopped before end of file.
    bool truncated() const { return truncated_; }
    // The error number of a failed read of the source.
    const std::optional<std::int32_t>& readErrorCode() const { return readErrorCode_; }

    friend bool operator==(const TovikBridgeAgentExecutionByteEvidence&,
                           const TovikBridgeAgentExecutionByteEvidence&) = default;

    static constexpr std::string_view typeName = "TovikBridgeAgentExecutionByteEvidence";
    // The bytes as Base64; `readErrorCode` left out when absent (null reads as absent).
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAgentExecutionByteEvidence decode(const platform::json::Decoder& decoder);

private:
    TovikBridgeAgentExecutionByteEvidence(platform::Bytes bytes, std::string sha256, std::int64_t byteCount,
                                          bool truncated, std::optional<std::int32_t> readErrorCode);

    platform::Bytes bytes_;
    std::string sha256_;
    std::int64_t byteCount_ = 0;
    bool truncated_ = false;
    std::optional<std::int32_t> readErrorCode_;
};

} // namespace tovik::bridge

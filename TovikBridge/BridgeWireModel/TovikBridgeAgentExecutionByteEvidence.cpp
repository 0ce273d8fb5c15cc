/*
 * Holds two ways of making evidence: from bytes alone, where digest and length are computed, and
 * from decoded JSON, where both are kept as received.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionByteEvidence.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

// Members are initialised in the order the class declares them, so bytes_ is filled before the
// digest and count are taken from it. The parameter has been moved from by then, which is why both
// read bytes_. Three bytes give a byteCount of 3. Keep bytes_ declared first.
TovikBridgeAgentExecutionByteEvidence::TovikBridgeAgentExecutionByteEvidence(
    platform::Bytes bytes, bool truncated, std::optional<std::int32_t> readErrorCode)
    : bytes_(std::move(bytes)), sha256_(TovikBridgeOperationReceiptCoding::sha256(bytes_)),
      byteCount_(static_cast<std::int64_t>(bytes_.size())), truncated_(truncated),
      readErrorCode_(readErrorCode) {}

// Used by decode. Nothing is recomputed, so a digest or count that disagrees with the bytes stays
// visible to later validation.
TovikBridgeAgentExecutionByteEvidence::TovikBridgeAgentExecutionByteEvidence(
    platform::Bytes bytes, std::string sha256, std::int64_t byteCount, bool truncated,
    std::optional<std::int32_t> readErrorCode)
    : bytes_(std::move(bytes)), sha256_(std::move(sha256)), byteCount_(byteCount), truncated_(truncated),
      readErrorCode_(readErrorCode) {}

void TovikBridgeAgentExecutionByteEvidence::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("bytes", bytes_);
    object.encode("sha256", sha256_);
    object.encode("byteCount", byteCount_);
    object.encode("truncated", truncated_);
    object.encodeIfPresent("readErrorCode", readErrorCode_);
}

TovikBridgeAgentExecutionByteEvidence
TovikBridgeAgentExecutionByteEvidence::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeAgentExecutionByteEvidence(
        object.decode<platform::Bytes>("bytes"), object.decode<std::string>("sha256"),
        object.decode<std::int64_t>("byteCount"), object.decode<bool>("truncated"),
        object.decodeIfPresent<std::int32_t>("readErrorCode"));
}

} // namespace tovik::bridge

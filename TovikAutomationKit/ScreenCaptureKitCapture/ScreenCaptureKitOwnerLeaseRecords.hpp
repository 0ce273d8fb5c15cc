#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

// The records the ScreenCaptureKit owner lease and its errors speak of.

namespace tovik::automation {

// The content of the owner lock file: which process generation holds the lease and what it
// runs. Made here always with format 1; decoding keeps the file's own version. Absent identities
// are left out of the JSON.
struct ScreenCaptureKitOwnerLeaseOwnerReceipt {
    std::int64_t formatVersion = 1;
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::optional<std::string> buildIdentity;
    std::optional<std::string> codeSignatureHash;

    void encode(platform::json::Encoder& encoder) const;
    static ScreenCaptureKitOwnerLeaseOwnerReceipt decode(const platform::json::Decoder& decoder);

    friend bool operator==(const ScreenCaptureKitOwnerLeaseOwnerReceipt&,
                           const ScreenCaptureKitOwnerLeaseOwnerReceipt&) = default;
};

namespace detail {

// The generation and executable identity that owner receipts and capability receipts share,
// under the same keys (absent identities left out).
template <typename Receipt> void encodeReceiptIdentity(platform::json::ObjectWriter& object, const Receipt& receipt) {
    object.encodeIfPresent("buildIdentity", receipt.buildIdentity);
    object.encodeIfPresent("codeSignatureHash", receipt.codeSignatureHash);
    object.encode("formatVersion", receipt.formatVersion);
    object.encode("processIdentifier", receipt.processIdentifier);
    object.encode("processStartIdentity", receipt.processStartIdentity);
}

template <typename Receipt> void decodeReceiptIdentity(const platform::json::ObjectReader& object, Receipt& receipt) {
    receipt.formatVersion = object.decode<std::int64_t>("formatVersion");
    receipt.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    receipt.processStartIdentity = object.decode<std::uint64_t>("processStartIdentity");
    receipt.buildIdentity = object.decodeIfPresent<std::string>("buildIdentity");
    receipt.codeSignatureHash = object.decodeIfPresent<std::string>("codeSignatureHash");
}

} // namespace detail

// A running potential host of the system that cannot prove it coordinates.
struct ScreenCaptureKitOwnerLeaseUncoordinatedProcess {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::string executablePath;

    friend bool operator==(const ScreenCaptureKitOwnerLeaseUncoordinatedProcess&,
                           const ScreenCaptureKitOwnerLeaseUncoordinatedProcess&) = default;
};

// A bridge host that somebody reported as unable to coordinate.
struct ScreenCaptureKitOwnerLeaseUncoordinatedHost {
    std::string socketPath;
    std::optional<std::int32_t> processIdentifier;
    std::optional<std::uint64_t> processStartIdentity;
    std::optional<std::string> buildIdentity;

    friend bool operator==(const ScreenCaptureKitOwnerLeaseUncoordinatedHost&,
                           const ScreenCaptureKitOwnerLeaseUncoordinatedHost&) = default;
};

} // namespace tovik::automation

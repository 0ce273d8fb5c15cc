#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// The new scoped session, the claim id it answers and the digest of the target receipt the
// claimed grant recorded.
struct TovikBridgeBrowserSessionBootstrapResponse {
    platform::UUID sessionID;
    platform::UUID claimID;
    std::optional<std::string> targetReceiptSHA256;

    friend bool operator==(const TovikBridgeBrowserSessionBootstrapResponse&,
                           const TovikBridgeBrowserSessionBootstrapResponse&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserSessionBootstrapResponse";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserSessionBootstrapResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge

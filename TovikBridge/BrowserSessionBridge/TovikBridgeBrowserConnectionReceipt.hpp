#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// The receipt of one browser debugging connection. Browser connections are not carried yet, so
// this receipt names no endpoint and never counts as a canonical target: a browser target is
// refused wherever one would be written, read or checked.
struct TovikBridgeBrowserConnectionReceipt {
    bool hasCanonicalDevToolsIdentity() const { return false; }
    bool isCanonicalExternalTarget() const { return false; }

    friend bool operator==(const TovikBridgeBrowserConnectionReceipt&,
                           const TovikBridgeBrowserConnectionReceipt&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserConnectionReceipt";
    // An object; its members are not read.
    void encode(platform::json::Encoder& encoder) const { encoder.object(); }
    static TovikBridgeBrowserConnectionReceipt decode(const platform::json::Decoder& decoder) {
        decoder.object();
        return {};
    }
};

} // namespace tovik::bridge

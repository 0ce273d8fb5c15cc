#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// The page and the page elements a browser execution acts on, in the provider's ids. Reading
// keeps what was sent; `isCanonical` judges it.
struct TovikBridgeBrowserElementPreflight {
    std::int64_t providerPageID = 0;
    std::vector<std::string> providerUIDs;

    // A page id in the 32-bit range and 1 to 4096 element ids, strictly ascending by their NFC
    // forms scalar by scalar, each 1 to 1024 UTF-8 bytes with no white-space or line break.
    bool isCanonical() const;

    friend bool operator==(const TovikBridgeBrowserElementPreflight&,
                           const TovikBridgeBrowserElementPreflight&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserElementPreflight";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserElementPreflight decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge

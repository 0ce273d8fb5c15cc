#pragma once

#include <set>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"

namespace tovik::bridge {

// The decoding guard of the strict records: the object must carry exactly the given keys, no
// more and no fewer, before any field is read. A key whose value is null counts as present.
namespace TovikBridgeClosedPayload {

void requireExactKeys(const std::set<std::string, std::less<>>& keys, const platform::json::Decoder& decoder,
                      std::string_view description);

// The same guard over every case of a string-valued key enumeration.
template <platform::TabledEnum Keys>
void requireExactKeys(const platform::json::Decoder& decoder, std::string_view description) {
    std::set<std::string, std::less<>> keys;
    for (const Keys key : platform::allCases<Keys>())
        keys.emplace(platform::rawValue(key));
    requireExactKeys(keys, decoder, description);
}

} // namespace TovikBridgeClosedPayload

} // namespace tovik::bridge

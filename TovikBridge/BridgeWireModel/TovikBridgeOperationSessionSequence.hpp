#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// The number of a request within its operation session, counted from 0 by the client. On the
// wire a bare string of canonical decimal text, since a JSON number cannot carry every value.
class TovikBridgeOperationSessionSequence {
public:
    constexpr TovikBridgeOperationSessionSequence() = default;
    explicit constexpr TovikBridgeOperationSessionSequence(std::uint64_t value) : value_(value) {}

    constexpr std::uint64_t value() const { return value_; }

    friend constexpr auto operator<=>(const TovikBridgeOperationSessionSequence&,
                                      const TovikBridgeOperationSessionSequence&) = default;
    friend constexpr bool operator==(const TovikBridgeOperationSessionSequence&,
                                     const TovikBridgeOperationSessionSequence&) = default;

    static constexpr std::string_view typeName = "TovikBridgeOperationSessionSequence";
    void encode(platform::json::Encoder& encoder) const;
    // Refuses text that is not exactly how a value prints: "Bridge operation session sequence
    // is not canonical".
    static TovikBridgeOperationSessionSequence decode(const platform::json::Decoder& decoder);

private:
    std::uint64_t value_ = 0;
};

} // namespace tovik::bridge

template <>
struct std::hash<tovik::bridge::TovikBridgeOperationSessionSequence> {
    std::size_t operator()(const tovik::bridge::TovikBridgeOperationSessionSequence& sequence) const noexcept {
        return std::hash<std::uint64_t>{}(sequence.value());
    }
};

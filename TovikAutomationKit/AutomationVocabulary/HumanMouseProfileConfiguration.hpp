#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The parameters of a human-like pointer path: jitter, an occasional overshoot and a settling
// phase. Values are taken as given; the path generator interprets them.
struct HumanMouseProfileConfiguration {
    // Both ends included; coded as [lower, upper], and a lower bound above the upper one is
    // refused on decoding.
    struct ClosedRange {
        double lowerBound = 0;
        double upperBound = 0;
        friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
    };

    double jitterAmplitude = 0; // points
    double overshootProbability = 0; // 0 to 1
    ClosedRange overshootFractionRange;
    double settleRadius = 0; // points
    // Makes a path reproducible; absent means a fresh seed for every movement.
    std::optional<std::uint64_t> randomSeed;

    // 0.35, 0.2, 0.02...0.06, 6.0, no seed.
    static const HumanMouseProfileConfiguration default_;

    friend bool operator==(const HumanMouseProfileConfiguration&, const HumanMouseProfileConfiguration&) = default;

    static constexpr std::string_view typeName = "HumanMouseProfileConfiguration";
    void encode(platform::json::Encoder& encoder) const;
    static HumanMouseProfileConfiguration decode(const platform::json::Decoder& decoder);
};

inline const HumanMouseProfileConfiguration HumanMouseProfileConfiguration::default_{0.35, 0.2, {0.02, 0.06}, 6.0,
                                                                                     std::nullopt};

} // namespace tovik::automation

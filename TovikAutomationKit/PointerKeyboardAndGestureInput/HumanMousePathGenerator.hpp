#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/HumanMouseProfileConfiguration.hpp"

namespace tovik::automation {

// A human-like pointer path: the points after the start, the last one exactly the target.
struct HumanMousePath {
    std::vector<platform::Point> points;
    // Milliseconds, as the gesture asked.
    std::int64_t duration = 0;
    friend bool operator==(const HumanMousePath&, const HumanMousePath&) = default;
};

// The inputs of one human-like path: a bowed, eased cubic curve with jitter that fades out
// near the target and an occasional overshoot on long moves. Deterministic for a given seed;
// without one the seed comes from the wall clock. At most 96 points, whatever was asked.
struct HumanMousePathGenerator {
    platform::Point start;
    platform::Point target;
    // The straight-line distance from `start` to `target`, computed by the caller.
    double distance = 0;
    std::int64_t duration = 0; // milliseconds
    std::int64_t steps = 0;
    HumanMouseProfileConfiguration profile = HumanMouseProfileConfiguration::default_;

    static constexpr std::int64_t maximumPointCount = 96;
    // Replaces a zero seed, which would start the sequence in a poor state.
    static constexpr std::uint64_t zeroSeedReplacement = 0x0123456789ABCDEFULL;

    HumanMousePath generate() const;
    // `clock` gives the seed when the profile has none.
    HumanMousePath generate(const platform::WallClock& clock) const;

    // Microseconds since 2001-01-01 UTC, truncated; 0 before that date (or for a clock that
    // cannot say), the largest value past the 64-bit range.
    static std::uint64_t clockSeed(platform::Date now);
};

} // namespace tovik::automation

#include "TovikAutomationKit/PointerKeyboardAndGestureInput/HumanMousePathGenerator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Platform/Core/Checked.hpp"

namespace tovik::automation {
namespace {

// SplitMix64: tiny, fast and fully determined by its seed, which is all a path needs.
class HumanPathRandom {
public:
    explicit HumanPathRandom(std::uint64_t seed) : state_(seed) {}

    double unit() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z = z ^ (z >> 31);
        // Rounded to nearest, so a value just below 2^64 may give 1.0.
        return static_cast<double>(z) * 0x1p-64;
    }

private:
    std::uint64_t state_;
};

platform::Point humanPathOffset(platform::Point p, platform::Point direction, double by) {
    return platform::Point{p.x + direction.x * by, p.y + direction.y * by};
}

} // namespace

std::uint64_t HumanMousePathGenerator::clockSeed(platform::Date now) {
    const double microseconds = now.timeIntervalSinceReferenceDate() * 1000000.0;
    if (std::isnan(microseconds) || microseconds <= 0)
        return 0;
    return platform::truncatingInteger<std::uint64_t>(microseconds)
        .value_or(std::numeric_limits<std::uint64_t>::max());
}

HumanMousePath HumanMousePathGenerator::generate() const {
    return generate(*platform::WallClock::system());
}

HumanMousePath HumanMousePathGenerator::generate(const platform::WallClock& clock) const {
    std::uint64_t seed = profile.randomSeed ? *profile.randomSeed : clockSeed(clock.now());
    if (steps <= 1 || distance <= 0.5)
        return HumanMousePath{{target}, duration};
    if (seed == 0)
        seed = zeroSeedReplacement;
    const std::int64_t count = std::min(steps, maximumPointCount);
    HumanPathRandom random(seed);

    const platform::Point u{(target.x - start.x) / distance, (target.y - start.y) / distance};
    const platform::Point normal{-u.y, u.x};

    const double side = random.unit();
    const double size = random.unit();
    const double magnitude = std::min(0.1 * distance, 42.0) * (0.55 + (1 - 0.55) * size);
    const double bow = 2 * side - 1 < 0 ? -magnitude : magnitude;

    double overshoot = 0;
    if (distance > 120) {
        if (random.unit() < profile.overshootProbability) {
            const auto& range = profile.overshootFractionRange;
            overshoot = distance * (range.lowerBound + (range.upperBound - range.lowerBound) * random.unit());
        }
    }

    const platform::Point c1 = humanPathOffset(
        platform::Point{start.x + 0.28 * (target.x - start.x), start.y + 0.28 * (target.y - start.y)}, normal,
        bow);
    const platform::Point c2 = humanPathOffset(humanPathOffset(target, u, overshoot), normal, -0.22 * bow);
    const double settle = std::max(profile.settleRadius, 0.001);

    HumanMousePath path{{}, duration};
    path.points.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 1; i <= count; ++i) {
        const double t = std::clamp(static_cast<double>(i) / static_cast<double>(count), 0.0, 1.0);
        const double e = 10 * t * t * t - 15 * t * t * t * t + 6 * t * t * t * t * t;
        const double v = 1 - e;
        const double a = v * v * v;
        const double b = 3 * e * v * v;
        const double c = 3 * e * e * v;
        const double d = e * e * e;
        platform::Point point{start.x * a + c1.x * b + c2.x * c + target.x * d,
                              start.y * a + c1.y * b + c2.y * c + target.y * d};
        if (i < count) {
            const double r = random.unit();
            const double jitter = profile.jitterAmplitude * (2 * r - 1) * std::sin(std::numbers::pi * e) *
                                  std::min(distance * (1 - e) / settle, 1.0);
            point = humanPathOffset(point, normal, jitter);
        } else {
            point = target;
        }
        path.points.push_back(point);
    }
    return path;
}

} // namespace tovik::automation

#pragma once

#include <optional>

namespace tovik::automation {

// The idle and active sampling rates of a watch capture with their defaults and ranges: the
// one validator of capture rates.
struct CaptureCadence {
    struct Range {
        double lowerBound;
        double upperBound;
    };

    static constexpr double defaultIdleFps = 2.0;
    static constexpr double defaultActiveFps = 8.0;
    static constexpr Range idleFpsRange{0.1, 5.0};
    static constexpr Range activeFpsRange{0.5, 15.0};

    double idleFps = defaultIdleFps;
    double activeFps = defaultActiveFps;

    friend bool operator==(const CaptureCadence&, const CaptureCadence&) = default;

    // An absent rate takes its default. Throws CaptureCadenceValidationError for the first rule
    // broken: idle first, then active, then their order.
    static CaptureCadence validated(std::optional<double> idleFps, std::optional<double> activeFps);

private:
    static void validate(double value, const char* name, Range range);
};

} // namespace tovik::automation

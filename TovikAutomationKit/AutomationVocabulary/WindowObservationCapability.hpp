#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Whether one listed window can be observed with its accessibility tree and its pixels
// together, only as pixels, or not known yet, and why. Each case accepts only its own reasons,
// and decoding refuses a combination the cases cannot hold.
class WindowObservationCapability {
public:
#define TOVIK_OBSERVATION_MODE_CASES(X)                                                                      \
    X(combinedEligible, "combined_eligible") X(pixelsOnly, "pixels_only") X(unknown, "unknown")
    PLATFORM_NESTED_ENUM(Mode, TOVIK_OBSERVATION_MODE_CASES)
#undef TOVIK_OBSERVATION_MODE_CASES

    // Every reason either case may give.
#define TOVIK_OBSERVATION_REASON_CASES(X)                                                                    \
    X(noMatchingAccessibilityWindow, "no_matching_accessibility_window")                                     \
    X(accessibilityEnumerationIncomplete, "accessibility_enumeration_incomplete")                            \
    X(rasterCaptureUnverified, "raster_capture_unverified")
    PLATFORM_NESTED_ENUM(Reason, TOVIK_OBSERVATION_REASON_CASES)
#undef TOVIK_OBSERVATION_REASON_CASES

#define TOVIK_PIXELS_ONLY_REASON_CASES(X) X(noMatchingAccessibilityWindow, "no_matching_accessibility_window")
    PLATFORM_NESTED_ENUM(PixelsOnlyReason, TOVIK_PIXELS_ONLY_REASON_CASES)
#undef TOVIK_PIXELS_ONLY_REASON_CASES

#define TOVIK_UNKNOWN_REASON_CASES(X)                                                                        \
    X(accessibilityEnumerationIncomplete, "accessibility_enumeration_incomplete")                            \
    X(rasterCaptureUnverified, "raster_capture_unverified")
    PLATFORM_NESTED_ENUM(UnknownReason, TOVIK_UNKNOWN_REASON_CASES)
#undef TOVIK_UNKNOWN_REASON_CASES

    struct Unknown {
        UnknownReason reason;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    struct CombinedEligible {
        friend bool operator==(const CombinedEligible&, const CombinedEligible&) = default;
    };
    struct PixelsOnly {
        PixelsOnlyReason reason;
        friend bool operator==(const PixelsOnly&, const PixelsOnly&) = default;
    };

    static WindowObservationCapability unknown(UnknownReason reason) {
        return WindowObservationCapability(Unknown{reason});
    }
    static WindowObservationCapability combinedEligible() { return WindowObservationCapability(CombinedEligible{}); }
    static WindowObservationCapability pixelsOnly(PixelsOnlyReason reason) {
        return WindowObservationCapability(PixelsOnly{reason});
    }

    Mode mode() const;
    // Absent for `combinedEligible`.
    std::optional<Reason> reason() const;

    static constexpr std::string_view typeName = "WindowObservationCapability";
    void encode(platform::json::Encoder& encoder) const;
    static WindowObservationCapability decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(WindowObservationCapability, Unknown, CombinedEligible, PixelsOnly)
};

} // namespace tovik::automation

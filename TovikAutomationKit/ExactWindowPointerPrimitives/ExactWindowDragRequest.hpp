#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerButton.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// A background drag inside one exact window of a snapshot: press at `from`, move in `steps`
// samples over `durationMilliseconds` to `to`, release. Built and decoded without checks; every
// user runs `validate()` before anything is dispatched, so a malformed request is refused the
// same way everywhere.
struct ExactWindowDragRequest {
    struct IntegerRange {
        std::int64_t lowerBound;
        std::int64_t upperBound;
        constexpr bool contains(std::int64_t value) const {
            return lowerBound <= value && value <= upperBound;
        }
    };
    static constexpr IntegerRange durationMillisecondsRange{1, 10000};
    static constexpr IntegerRange sampleCountRange{1, 96};

    std::string snapshotID;
    UIAutomationTarget::ExactWindow target;
    // Global screen coordinates, in points, like the window bounds.
    platform::Point from;
    platform::Point to;
    std::int64_t durationMilliseconds = 0;
    std::int64_t steps = 0;
    ExactWindowHeldPointerButton button = ExactWindowHeldPointerButton::left;

    // The units a complete drag reports when its button comes up: the samples plus press, first
    // move and release; 0 for a sample count outside the range.
    std::int64_t dispatchedUnitCount() const;

    // Throws `TovikError` (snapshot stale) when the identity's captured bounds differ from the
    // target's bounds, checked first; otherwise a pre-dispatch refusal for any invalid field.
    void validate() const;

    friend bool operator==(const ExactWindowDragRequest&, const ExactWindowDragRequest&) = default;

    static constexpr std::string_view typeName = "ExactWindowDragRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowDragRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

#pragma once

#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationSpan.hpp"

namespace tovik::automation {

// The timed stages of one observation, in the order they were recorded.
struct ObservationTimings {
    std::vector<ObservationSpan> spans;

    friend bool operator==(const ObservationTimings&, const ObservationTimings&) = default;

    static constexpr std::string_view typeName = "ObservationTimings";
    void encode(platform::json::Encoder& encoder) const;
    static ObservationTimings decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

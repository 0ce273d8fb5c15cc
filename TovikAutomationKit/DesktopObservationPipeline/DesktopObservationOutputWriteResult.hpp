#pragma once

#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationFiles.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationSpan.hpp"

namespace tovik::automation {

// What the output step hands back: the files it wrote and its own timed stages, in order.
struct DesktopObservationOutputWriteResult {
    DesktopObservationFiles files;
    std::vector<ObservationSpan> spans;

    friend bool operator==(const DesktopObservationOutputWriteResult&,
                           const DesktopObservationOutputWriteResult&) = default;

    static constexpr std::string_view typeName = "DesktopObservationOutputWriteResult";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationOutputWriteResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

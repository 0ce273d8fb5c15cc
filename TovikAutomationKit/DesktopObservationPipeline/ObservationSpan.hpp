#pragma once

#include <map>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One timed stage of an observation.
struct ObservationSpan {
    // Dotted lower-case stage name ("capture.window"); names may repeat.
    std::string name;
    // Elapsed milliseconds, with fractions.
    double durationMS = 0;
    std::map<std::string, std::string> metadata;

    friend bool operator==(const ObservationSpan&, const ObservationSpan&) = default;

    static constexpr std::string_view typeName = "ObservationSpan";
    void encode(platform::json::Encoder& encoder) const;
    static ObservationSpan decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The audio of a conversation message. Every field may be absent and is then left out of the
// JSON; a null or missing key reads as absent.
struct AudioContent {
    // Base64 text under the automation library's coder.
    std::optional<platform::Bytes> data;
    std::optional<double> duration;
    std::optional<std::string> transcript;
    std::optional<std::string> format;

    friend bool operator==(const AudioContent&, const AudioContent&) = default;

    static constexpr std::string_view typeName = "AudioContent";
    void encode(platform::json::Encoder& encoder) const;
    static AudioContent decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

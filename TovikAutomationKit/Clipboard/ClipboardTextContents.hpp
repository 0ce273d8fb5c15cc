#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The plain text a clipboard read found. The client prints it unchanged, so the keys are part of
// the external format (the counter is snake case on purpose).
struct ClipboardTextContents {
    bool present = false;
    std::optional<std::string> text;
    std::int64_t change_count = 0;

    friend bool operator==(const ClipboardTextContents&, const ClipboardTextContents&) = default;

    static constexpr std::string_view typeName = "ClipboardTextContents";
    void encode(platform::json::Encoder& encoder) const;
    static ClipboardTextContents decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

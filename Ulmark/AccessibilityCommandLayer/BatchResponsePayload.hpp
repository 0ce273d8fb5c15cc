#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

namespace ulmark {

// The success payload of the batch command: one entry per sub-command, in order.
struct BatchResponsePayload {
    // An absent entry is written as null and null reads back as an absent entry.
    std::optional<std::vector<std::optional<AnyCodable>>> results{};
    // The messages of the sub-commands that failed.
    std::optional<std::vector<std::string>> errors{};

    static constexpr bool isHandlerData = true;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encodeIfPresent("results", results);
        object.encodeIfPresent("errors", errors);
    }
    static BatchResponsePayload decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        return BatchResponsePayload{object.decodeIfPresent<std::vector<std::optional<AnyCodable>>>("results"),
                                    object.decodeIfPresent<std::vector<std::string>>("errors")};
    }
    static constexpr std::string_view typeName = "BatchResponsePayload";
};

} // namespace ulmark

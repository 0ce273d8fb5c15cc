#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The clipboard image as stored plus the bounded preview returned to the caller. The nested
// members are lower camel case while the counter stays snake case: both are the wire format.
// Decoding checks presence and JSON types only; the producers keep the counts consistent.
struct ClipboardImageContents {
    struct Source {
        std::string uti;
        std::string mimeType;
        std::int64_t bytes = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t orientation = 1;

        friend bool operator==(const Source&, const Source&) = default;

        static constexpr std::string_view typeName = "Source";
        void encode(platform::json::Encoder& encoder) const;
        static Source decode(const platform::json::Decoder& decoder);
    };

    struct Preview {
        platform::Bytes data; // strict padded Base64 on the wire
        std::string mimeType;
        std::int64_t bytes = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool resized = false;
        bool reencoded = false;
        std::optional<std::string> background;

        friend bool operator==(const Preview&, const Preview&) = default;

        static constexpr std::string_view typeName = "Preview";
        void encode(platform::json::Encoder& encoder) const;
        static Preview decode(const platform::json::Decoder& decoder);
    };

    bool present = false;
    std::int64_t change_count = 0;
    std::optional<Source> source;
    std::optional<Preview> image;

    friend bool operator==(const ClipboardImageContents&, const ClipboardImageContents&) = default;

    static constexpr std::string_view typeName = "ClipboardImageContents";
    void encode(platform::json::Encoder& encoder) const;
    static ClipboardImageContents decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The interface a cooperating game publishes for its framebuffer: its interactive elements in
// framebuffer pixels (origin top-left, y downwards, as a window's). Every key is required
// unless its member is optional; a manifest that breaks that fails to decode.
struct GameManifest {
    struct FramebufferSize {
        std::int64_t width = 0;
        std::int64_t height = 0;

        friend bool operator==(const FramebufferSize&, const FramebufferSize&) = default;

        static constexpr std::string_view typeName = "FramebufferSize";
        void encode(platform::json::Encoder& encoder) const;
        static FramebufferSize decode(const platform::json::Decoder& decoder);
    };

    struct GameElement {
        struct Bounds {
            std::int64_t x = 0;
            std::int64_t y = 0;
            std::int64_t w = 0;
            std::int64_t h = 0;

            // The rectangle (x, y, w, h) in doubles.
            platform::Rect cgRect() const;

            friend bool operator==(const Bounds&, const Bounds&) = default;

            static constexpr std::string_view typeName = "Bounds";
            void encode(platform::json::Encoder& encoder) const;
            static Bounds decode(const platform::json::Decoder& decoder);
        };

        std::string id;
        std::string type;
        std::optional<std::string> label;
        Bounds bounds;
        // Absent means enabled.
        std::optional<bool> enabled;
        std::optional<std::string> value;

        friend bool operator==(const GameElement&, const GameElement&) = default;

        static constexpr std::string_view typeName = "GameElement";
        void encode(platform::json::Encoder& encoder) const;
        static GameElement decode(const platform::json::Decoder& decoder);
    };

    // Read, not checked.
    std::int64_t version = 0;
    std::string app;
    std::string gameState;
    FramebufferSize framebuffer;
    std::vector<GameElement> elements;

    friend bool operator==(const GameManifest&, const GameManifest&) = default;

    static constexpr std::string_view typeName = "GameManifest";
    void encode(platform::json::Encoder& encoder) const;
    static GameManifest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

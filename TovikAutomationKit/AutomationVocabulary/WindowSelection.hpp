#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Which window of an application an observation looks at.
class WindowSelection {
public:
    struct Automatic {
        bool operator==(const Automatic&) const = default;
    };
    struct Index {
        std::int64_t value = 0;
        bool operator==(const Index&) const = default;
    };
    struct Title {
        std::string value;
        bool operator==(const Title&) const = default;
    };
    struct Id {
        std::uint32_t value = 0;
        bool operator==(const Id&) const = default;
    };

    static WindowSelection automatic() { return WindowSelection(Automatic{}); }
    static WindowSelection index(std::int64_t value) { return WindowSelection(Index{value}); }
    static WindowSelection title(std::string value) { return WindowSelection(Title{std::move(value)}); }
    static WindowSelection id(std::uint32_t value) { return WindowSelection(Id{value}); }

    static constexpr std::string_view typeName = "WindowSelection";
    void encode(platform::json::Encoder& encoder) const;
    static WindowSelection decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(WindowSelection, Automatic, Index, Title, Id)
};

} // namespace tovik::automation

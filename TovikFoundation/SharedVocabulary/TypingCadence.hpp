#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikFoundation/SharedVocabulary/TypingProfile.hpp"

namespace tovik {

// The pacing of a typing request. No range is enforced here: the services that type decide
// what a zero or negative number means for them.
// JSON: {"kind":"fixed","milliseconds":n} or {"kind":"human","wordsPerMinute":n}.
class TypingCadence {
public:
    struct Fixed {
        std::int64_t milliseconds;
        bool operator==(const Fixed&) const = default;
    };
    struct Human {
        std::int64_t wordsPerMinute;
        bool operator==(const Human&) const = default;
    };

    static TypingCadence fixed(std::int64_t milliseconds) { return TypingCadence(Fixed{milliseconds}); }
    static TypingCadence human(std::int64_t wordsPerMinute) { return TypingCadence(Human{wordsPerMinute}); }

    PLATFORM_PAYLOAD_ACCESSORS(TypingCadence, Fixed, Human)

public:
    TypingProfile profile() const { return is<Fixed>() ? TypingProfile::linear : TypingProfile::human; }

    static constexpr std::string_view typeName = "TypingCadence";
    void encode(platform::json::Encoder& encoder) const;
    static TypingCadence decode(const platform::json::Decoder& decoder);
};

} // namespace tovik

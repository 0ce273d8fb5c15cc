#pragma once

#include <string_view>
#include <variant>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/HumanMouseProfileConfiguration.hpp"

namespace tovik::automation {

// How a pointer gesture travels between its end points. Part of the gesture requests of the
// automation service and of the bridge, so its JSON is a wire format:
// {"kind":"linear"} or {"kind":"human","profile":{…}}.
class MouseMovementProfile {
public:
    struct Human {
        HumanMouseProfileConfiguration configuration;
        friend bool operator==(const Human&, const Human&) = default;
    };
    struct Linear {
        friend bool operator==(const Linear&, const Linear&) = default;
    };

    static MouseMovementProfile human(HumanMouseProfileConfiguration configuration) {
        return MouseMovementProfile(Human{configuration});
    }
    static MouseMovementProfile linear() { return MouseMovementProfile(Linear{}); }

    static constexpr std::string_view typeName = "MouseMovementProfile";
    void encode(platform::json::Encoder& encoder) const;
    // A human profile without a configuration (missing or null) takes the default one.
    static MouseMovementProfile decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(MouseMovementProfile, Human, Linear)
};

} // namespace tovik::automation

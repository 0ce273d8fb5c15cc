#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void MouseMovementProfile::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    visit(platform::Overloaded{
        [&](const Human& human) {
            object.encode("kind", "human");
            object.encode("profile", human.configuration);
        },
        [&](const Linear&) { object.encode("kind", "linear"); },
    });
}

MouseMovementProfile MouseMovementProfile::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const std::string kind = object.decode<std::string>("kind");
    if (kind == "linear") return linear();
    if (kind == "human") {
        return human(object.decodeIfPresent<HumanMouseProfileConfiguration>("profile")
                         .value_or(HumanMouseProfileConfiguration::default_));
    }
    object.corrupted("kind", "Unknown MouseMovementProfile kind: " + kind);
}

} // namespace tovik::automation

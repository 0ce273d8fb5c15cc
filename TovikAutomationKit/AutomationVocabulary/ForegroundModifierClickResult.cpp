#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void ForegroundModifierClickResult::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("cursorRestoration", cursorRestoration);
    object.encode("focusRestoration", focusRestoration);
}

ForegroundModifierClickResult ForegroundModifierClickResult::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto cursor = object.decode<SharedDesktopRestorationStatus>("cursorRestoration");
    return ForegroundModifierClickResult{cursor,
                                         object.decode<SharedDesktopRestorationStatus>("focusRestoration")};
}

} // namespace tovik::automation

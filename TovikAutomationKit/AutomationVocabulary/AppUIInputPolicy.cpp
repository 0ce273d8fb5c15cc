/*
 * Picks the input strategy one application wants for a verb and carries its settings through JSON
 * under keys equal to the field names.
 */
#include "TovikAutomationKit/AutomationVocabulary/AppUIInputPolicy.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::optional<UIInputStrategy> AppUIInputPolicy::strategy(UIInputVerb for_) const {
    // Tested before the default is consulted; otherwise a defaultStrategy would decide text
    // selection.
    if (for_ == UIInputVerb::selectText)
        return UIInputStrategy::actionOnly;
    // With click unset, click takes the default; with both unset, the result is empty.
    if (const std::optional<UIInputStrategy> setting = detail::verbSetting(*this, for_))
        return setting;
    return defaultStrategy;
}

void AppUIInputPolicy::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("defaultStrategy", defaultStrategy);
    detail::encodeVerbSettings(object, *this);
}

AppUIInputPolicy AppUIInputPolicy::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    AppUIInputPolicy policy;
    policy.defaultStrategy = object.decodeIfPresent<UIInputStrategy>("defaultStrategy");
    detail::decodeVerbSettings(object, policy);
    return policy;
}

} // namespace tovik::automation

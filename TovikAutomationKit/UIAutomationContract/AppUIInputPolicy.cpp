#include "TovikAutomationKit/UIAutomationContract/AppUIInputPolicy.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::optional<UIInputStrategy> AppUIInputPolicy::strategy(UIInputVerb for_) const {
    if (for_ == UIInputVerb::selectText)
        return UIInputStrategy::actionOnly;
    if (const std::optional<UIInputStrategy> setting = detail::verbSetting(*this, for_))
        return setting;
    return defaultStrategy;
}

void AppUIInputPolicy::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("defaultStrategy", defaultStrategy);
    object.encodeIfPresent("click", click);
    object.encodeIfPresent("scroll", scroll);
    object.encodeIfPresent("type", type);
    object.encodeIfPresent("hotkey", hotkey);
    object.encodeIfPresent("setValue", setValue);
    object.encodeIfPresent("performAction", performAction);
}

AppUIInputPolicy AppUIInputPolicy::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    AppUIInputPolicy policy;
    policy.defaultStrategy = object.decodeIfPresent<UIInputStrategy>("defaultStrategy");
    policy.click = object.decodeIfPresent<UIInputStrategy>("click");
    policy.scroll = object.decodeIfPresent<UIInputStrategy>("scroll");
    policy.type = object.decodeIfPresent<UIInputStrategy>("type");
    policy.hotkey = object.decodeIfPresent<UIInputStrategy>("hotkey");
    policy.setValue = object.decodeIfPresent<UIInputStrategy>("setValue");
    policy.performAction = object.decodeIfPresent<UIInputStrategy>("performAction");
    return policy;
}

} // namespace tovik::automation

#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

UIInputPolicy::UIInputPolicy(UIInputStrategy defaultStrategy, std::optional<UIInputStrategy> clickSetting,
                             std::optional<UIInputStrategy> scrollSetting,
                             std::optional<UIInputStrategy> typeSetting,
                             std::optional<UIInputStrategy> hotkeySetting,
                             std::optional<UIInputStrategy> setValueSetting,
                             std::optional<UIInputStrategy> performActionSetting,
                             std::map<std::string, AppUIInputPolicy> perAppSettings)
    : click(clickSetting), scroll(scrollSetting), type(typeSetting), hotkey(hotkeySetting),
      setValue(setValueSetting), performAction(performActionSetting), perApp(std::move(perAppSettings)),
      defaultStrategy_(defaultStrategy) {}

void UIInputPolicy::setDefaultStrategy(UIInputStrategy strategy) {
    defaultStrategy_ = strategy;
    backgroundTypingDefault_.reset();
    backgroundSelectAllDefault_.reset();
}

const AppUIInputPolicy* UIInputPolicy::entry(const std::optional<std::string>& bundleIdentifier) const {
    if (!bundleIdentifier || perApp.empty())
        return nullptr;
    const auto found = perApp.find(*bundleIdentifier);
    return found == perApp.end() ? nullptr : &found->second;
}

UIInputStrategy UIInputPolicy::strategy(UIInputVerb for_,
                                        const std::optional<std::string>& bundleIdentifier) const {
    if (for_ == UIInputVerb::selectText)
        return UIInputStrategy::actionOnly;
    if (const AppUIInputPolicy* app = entry(bundleIdentifier)) {
        if (const std::optional<UIInputStrategy> answer = app->strategy(for_))
            return *answer;
    }
    return detail::verbSetting(*this, for_).value_or(defaultStrategy_);
}

UIInputStrategy
UIInputPolicy::backgroundTypingStrategy(const std::optional<std::string>& bundleIdentifier) const {
    if (const AppUIInputPolicy* app = entry(bundleIdentifier)) {
        if (const std::optional<UIInputStrategy> answer = app->type ? app->type : app->defaultStrategy)
            return *answer;
    }
    return type.value_or(backgroundTypingDefault_.value_or(defaultStrategy_));
}

UIInputStrategy
UIInputPolicy::backgroundSelectAllStrategy(const std::optional<std::string>& bundleIdentifier) const {
    if (const AppUIInputPolicy* app = entry(bundleIdentifier)) {
        if (const std::optional<UIInputStrategy> answer = app->hotkey ? app->hotkey : app->defaultStrategy)
            return *answer;
    }
    return hotkey.value_or(backgroundSelectAllDefault_.value_or(defaultStrategy_));
}

const UIInputPolicy& UIInputPolicy::currentBehavior() {
    // Never destroyed: detached work may still read it while the process exits.
    static const UIInputPolicy* const preset = [] {
        auto* policy = new UIInputPolicy(UIInputStrategy::synthFirst, UIInputStrategy::actionFirst,
                                         UIInputStrategy::actionFirst, std::nullopt, std::nullopt,
                                         UIInputStrategy::actionOnly, UIInputStrategy::actionOnly, {});
        policy->backgroundTypingDefault_ = UIInputStrategy::actionFirst;
        policy->backgroundSelectAllDefault_ = UIInputStrategy::actionFirst;
        return policy;
    }();
    return *preset;
}

UIInputPolicy UIInputPolicy::applicationDefaults(const AppUIInputPolicy& resolving,
                                                 std::map<std::string, AppUIInputPolicy> entries) {
    UIInputPolicy policy(resolving.defaultStrategy.value_or(UIInputStrategy::synthFirst), resolving.click,
                         resolving.scroll, resolving.type, resolving.hotkey, resolving.setValue,
                         resolving.performAction, std::move(entries));
    if (!resolving.defaultStrategy) {
        policy.backgroundTypingDefault_ = UIInputStrategy::actionFirst;
        policy.backgroundSelectAllDefault_ = UIInputStrategy::actionFirst;
    }
    return policy;
}

void UIInputPolicy::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("defaultStrategy", defaultStrategy_);
    detail::encodeVerbSettings(object, *this);
    object.encode("perApp", perApp);
    object.encodeIfPresent("backgroundTypingDefault", backgroundTypingDefault_);
    object.encodeIfPresent("backgroundSelectAllDefault", backgroundSelectAllDefault_);
}

UIInputPolicy UIInputPolicy::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    UIInputPolicy policy(object.decode<UIInputStrategy>("defaultStrategy"), std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
    detail::decodeVerbSettings(object, policy);
    policy.perApp = object.decode<std::map<std::string, AppUIInputPolicy>>("perApp");
    policy.backgroundTypingDefault_ = object.decodeIfPresent<UIInputStrategy>("backgroundTypingDefault");
    policy.backgroundSelectAllDefault_ =
        object.decodeIfPresent<UIInputStrategy>("backgroundSelectAllDefault");
    return policy;
}

} // namespace tovik::automation

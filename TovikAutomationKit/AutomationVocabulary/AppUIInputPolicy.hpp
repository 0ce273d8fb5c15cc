#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputStrategy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputVerb.hpp"

namespace tovik::automation {

namespace detail {
// The per-verb setting of a policy record (both policy records share the six verb fields);
// text selection has no field anywhere.
template <typename Policy>
std::optional<UIInputStrategy> verbSetting(const Policy& policy, UIInputVerb verb) {
    switch (verb) {
    case UIInputVerb::click:
        return policy.click;
    case UIInputVerb::scroll:
        return policy.scroll;
    case UIInputVerb::type:
        return policy.type;
    case UIInputVerb::hotkey:
        return policy.hotkey;
    case UIInputVerb::setValue:
        return policy.setValue;
    case UIInputVerb::selectText:
        return std::nullopt;
    case UIInputVerb::performAction:
        return policy.performAction;
    }
    return std::nullopt;
}

// The six verb settings of a policy record, written and read in their declaration order.
template <typename Policy>
void encodeVerbSettings(platform::json::ObjectWriter& object, const Policy& policy) {
    object.encodeIfPresent("click", policy.click);
    object.encodeIfPresent("scroll", policy.scroll);
    object.encodeIfPresent("type", policy.type);
    object.encodeIfPresent("hotkey", policy.hotkey);
    object.encodeIfPresent("setValue", policy.setValue);
    object.encodeIfPresent("performAction", policy.performAction);
}

template <typename Policy>
void decodeVerbSettings(const platform::json::ObjectReader& object, Policy& policy) {
    policy.click = object.decodeIfPresent<UIInputStrategy>("click");
    policy.scroll = object.decodeIfPresent<UIInputStrategy>("scroll");
    policy.type = object.decodeIfPresent<UIInputStrategy>("type");
    policy.hotkey = object.decodeIfPresent<UIInputStrategy>("hotkey");
    policy.setValue = object.decodeIfPresent<UIInputStrategy>("setValue");
    policy.performAction = object.decodeIfPresent<UIInputStrategy>("performAction");
}
} // namespace detail

// The input routing override of one application; every setting is optional.
struct AppUIInputPolicy {
    std::optional<UIInputStrategy> defaultStrategy;
    std::optional<UIInputStrategy> click;
    std::optional<UIInputStrategy> scroll;
    std::optional<UIInputStrategy> type;
    std::optional<UIInputStrategy> hotkey;
    std::optional<UIInputStrategy> setValue;
    std::optional<UIInputStrategy> performAction;

    // The application's own answer: text selection is always actionOnly; otherwise the verb's
    // setting, else the application's default, else nothing.
    std::optional<UIInputStrategy> strategy(UIInputVerb for_) const;

    friend bool operator==(const AppUIInputPolicy&, const AppUIInputPolicy&) = default;

    static constexpr std::string_view typeName = "AppUIInputPolicy";
    void encode(platform::json::Encoder& encoder) const;
    static AppUIInputPolicy decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

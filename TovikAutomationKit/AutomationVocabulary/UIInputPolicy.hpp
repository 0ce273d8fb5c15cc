#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AppUIInputPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputStrategy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputVerb.hpp"

namespace tovik::automation {

// Which route each input verb takes, per application when an override names it. The two
// background defaults are built-in preferences: only decoding and the presets give them a
// value, and every change of the default strategy clears them, so a policy whose default was
// changed never keeps a built-in background preference.
class UIInputPolicy {
public:
    // How a background keyboard path chose its strategy.
    struct BackgroundHotkeyStrategy {
        UIInputStrategy strategy;
        bool usesBuiltInPreference;
        friend bool operator==(const BackgroundHotkeyStrategy&, const BackgroundHotkeyStrategy&) = default;
    };

    // Both background defaults start absent.
    UIInputPolicy(UIInputStrategy defaultStrategy, std::optional<UIInputStrategy> click,
                  std::optional<UIInputStrategy> scroll, std::optional<UIInputStrategy> type,
                  std::optional<UIInputStrategy> hotkey, std::optional<UIInputStrategy> setValue,
                  std::optional<UIInputStrategy> performAction,
                  std::map<std::string, AppUIInputPolicy> perApp);

    std::optional<UIInputStrategy> click;
    std::optional<UIInputStrategy> scroll;
    std::optional<UIInputStrategy> type;
    std::optional<UIInputStrategy> hotkey;
    std::optional<UIInputStrategy> setValue;
    std::optional<UIInputStrategy> performAction;
    // Keyed by bundle identifier, compared exactly.
    std::map<std::string, AppUIInputPolicy> perApp;

    UIInputStrategy defaultStrategy() const { return defaultStrategy_; }
    // Also clears both background defaults.
    void setDefaultStrategy(UIInputStrategy strategy);
    std::optional<UIInputStrategy> backgroundTypingDefault() const { return backgroundTypingDefault_; }
    std::optional<UIInputStrategy> backgroundSelectAllDefault() const { return backgroundSelectAllDefault_; }

    // Text selection is always actionOnly; otherwise the application's entry (its verb setting,
    // else its default), then the policy's verb setting, then the policy's default.
    UIInputStrategy strategy(UIInputVerb for_, const std::optional<std::string>& bundleIdentifier) const;
    UIInputStrategy backgroundTypingStrategy(const std::optional<std::string>& bundleIdentifier) const;
    UIInputStrategy backgroundSelectAllStrategy(const std::optional<std::string>& bundleIdentifier) const;

    // The built-in routing.
    static const UIInputPolicy& currentBehavior();
    // A whole policy from one set of optional settings: an absent default becomes synthFirst
    // with actionFirst background preferences; a supplied default governs the background paths
    // too.
    static UIInputPolicy applicationDefaults(const AppUIInputPolicy& resolving,
                                             std::map<std::string, AppUIInputPolicy> perApp);

    friend bool operator==(const UIInputPolicy&, const UIInputPolicy&) = default;

    static constexpr std::string_view typeName = "UIInputPolicy";
    void encode(platform::json::Encoder& encoder) const;
    // The background defaults are kept as decoded.
    static UIInputPolicy decode(const platform::json::Decoder& decoder);

private:
    // The application's entry when one applies: an identifier is given, the map is not empty
    // and holds that exact key.
    const AppUIInputPolicy* entry(const std::optional<std::string>& bundleIdentifier) const;

    UIInputStrategy defaultStrategy_;
    std::optional<UIInputStrategy> backgroundTypingDefault_;
    std::optional<UIInputStrategy> backgroundSelectAllDefault_;
};

} // namespace tovik::automation

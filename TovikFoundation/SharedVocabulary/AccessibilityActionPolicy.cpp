#include "TovikFoundation/SharedVocabulary/AccessibilityActionPolicy.hpp"

#include <set>
#include <string>

#include "Platform/Core/Text/Text.hpp"

namespace tovik {

namespace {

const std::set<std::string, std::less<>>& backgroundSafeActions() {
    static const std::set<std::string, std::less<>> names = {"decrement", "increment"};
    return names;
}

const std::set<std::string, std::less<>>& foregroundCapableActions() {
    static const std::set<std::string, std::less<>> names = {
        "cancel",          "confirm",         "open",          "pick",    "press", "raise",
        "scrolltovisible", "showalternateui", "showdefaultui", "showmenu"};
    return names;
}

} // namespace

AccessibilityActionPolicy::Classification
AccessibilityActionPolicy::classification(std::string_view actionName) {
    std::string name = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(actionName));
    if (name.starts_with("ax"))
        name.erase(0, 2);
    if (backgroundSafeActions().contains(name))
        return Classification::backgroundSafe;
    if (foregroundCapableActions().contains(name))
        return Classification::foregroundCapable;
    return Classification::unclassified;
}

bool AccessibilityActionPolicy::requiresForegroundConsent(std::string_view actionName) {
    return requiresForegroundConsent(classification(actionName));
}

bool AccessibilityActionPolicy::requiresForegroundConsent(Classification classification) {
    switch (classification) {
    case Classification::backgroundSafe:
        return false;
    case Classification::foregroundCapable:
    case Classification::unclassified:
        return true;
    }
    return true;
}

} // namespace tovik

#include "Ulmark/AccessibilityObserversAndNotifications/NavigateToElementWithTrimming.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace ulmark {

std::vector<PathComponentPair> navigateToElementWithTrimming(const std::vector<std::string>& pathComponents) {
    std::vector<PathComponentPair> pairs;
    for (const std::string& component : pathComponents) {
        const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(component);
        const std::size_t colon = trimmed.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == trimmed.size()) {
            continue;
        }
        pairs.push_back({trimmed.substr(0, colon), trimmed.substr(colon + 1)});
    }
    return pairs;
}

} // namespace ulmark

#include "Ulmark/AccessibilitySearchAndPathNavigation/PathHintItem.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace ulmark {

std::string PathHintItem::description() const {
    return visit(platform::Overloaded{
        [](const Text& text) { return "\"" + text.segment + "\""; },
        [](const Component& item) {
            const auto& component = item.component;
            return "JSONPathHintComponent(attribute: \"" + component.attribute + "\", value: \"" + component.value +
                   "\", depth: " + (component.depth ? platform::text::describe(*component.depth) : "nil") +
                   ", matchType: " +
                   (component.matchType ? std::string(platform::rawValue(*component.matchType)) : "nil") + ")";
        },
        [](const Other& other) { return other.description; },
    });
}

} // namespace ulmark

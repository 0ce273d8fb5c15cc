#pragma once

#include <string>
#include <utility>

#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/JSONPathHintComponent.hpp"

namespace ulmark {

// One item of a path hint handed to `getElement`: a text segment, a JSON component, or anything
// else, known only by its description.
class PathHintItem {
public:
    struct Text {
        std::string segment;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Component {
        JSONPathHintComponent component;
        friend bool operator==(const Component& a, const Component& b) {
            return a.component.attribute == b.component.attribute && a.component.value == b.component.value &&
                   a.component.depth == b.component.depth && a.component.matchType == b.component.matchType;
        }
    };
    struct Other {
        std::string description;
        friend bool operator==(const Other&, const Other&) = default;
    };

    static PathHintItem text(std::string segment) { return PathHintItem(Text{std::move(segment)}); }
    static PathHintItem component(JSONPathHintComponent component) {
        return PathHintItem(Component{std::move(component)});
    }
    static PathHintItem other(std::string description) { return PathHintItem(Other{std::move(description)}); }

    // How the item reads in a log line: a quoted text, a component with its fields, or the other
    // item's description.
    std::string description() const;

    PLATFORM_PAYLOAD_ACCESSORS(PathHintItem, Text, Component, Other)
};

} // namespace ulmark

#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

bool Element::hasSubmenu() const {
    const auto children = this->children(false);
    if (!children || children->empty())
        return false;
    // Only the first child decides: a menu opens as the item's first child.
    const auto role = children->front().attribute(Attribute<std::string>::role());
    return role && *role == "AXMenuItem";
}

} // namespace ulmark

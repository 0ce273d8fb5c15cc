#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

bool Element::hasSubmenu() const {
    const auto found = children(false);
    if (!found || found->empty())
        return false;
    // Only the first child decides: a menu opens as the item's first child.
    const auto role = found->front().attribute(Attribute<std::string>::role());
    return role && *role == "AXMenuItem";
}

} // namespace ulmark

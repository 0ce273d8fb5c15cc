#pragma once

#include <cstdint>

#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

// An element waiting in a walk, with the depth it was reached at (the start element has the
// depth the walk starts at; a child its parent's depth plus one).
struct AXTraversalPendingElement {
    Element element;
    std::int64_t depth;
};

} // namespace ulmark

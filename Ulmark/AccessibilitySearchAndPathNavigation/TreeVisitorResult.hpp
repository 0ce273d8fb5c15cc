#pragma once

#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalVisitDisposition.hpp"

namespace ulmark {

// A visitor's verdict on one element: descend into its children, leave them out, or end the
// whole walk.
enum class TreeVisitorResult { continue_, skipChildren, stop };

constexpr AXTraversalVisitDisposition traversalDisposition(TreeVisitorResult result) {
    switch (result) {
    case TreeVisitorResult::continue_:
        return AXTraversalVisitDisposition::continueTraversal;
    case TreeVisitorResult::skipChildren:
        return AXTraversalVisitDisposition::skipChildren;
    case TreeVisitorResult::stop:
        return AXTraversalVisitDisposition::stop;
    }
    return AXTraversalVisitDisposition::stop;
}

} // namespace ulmark

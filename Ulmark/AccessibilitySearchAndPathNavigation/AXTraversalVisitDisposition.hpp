#pragma once

namespace ulmark {

// What the one visit of an element decided: go on below it, leave its subtree out, or end the
// walk.
enum class AXTraversalVisitDisposition { continueTraversal, skipChildren, stop };

} // namespace ulmark

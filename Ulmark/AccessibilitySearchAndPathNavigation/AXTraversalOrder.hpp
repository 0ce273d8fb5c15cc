#pragma once

namespace ulmark {

// How a walk queues an element's children: `depthFirst` pushes them in reverse so the first
// child is the next one taken from the end; `breadthFirst` keeps their order for walks that
// take from the front.
enum class AXTraversalOrder { depthFirst, breadthFirst };

} // namespace ulmark

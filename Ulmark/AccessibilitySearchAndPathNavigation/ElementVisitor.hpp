#pragma once

#include <cstdint>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/TreeVisitorResult.hpp"

namespace ulmark {

// What a tree walk calls once for every distinct element it reaches. Visitors live in the main
// domain and are never handed to another thread.
class ElementVisitor {
public:
    virtual ~ElementVisitor() = default;
    virtual TreeVisitorResult visit(const Element& element, std::int64_t depth) = 0;
};

} // namespace ulmark

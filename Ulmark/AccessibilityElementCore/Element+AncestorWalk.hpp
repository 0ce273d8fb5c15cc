#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

// How many levels above an element a walk up its ancestors goes: deeper than any window's tree
// nests, and an end to a parent chain that an application answers in a loop.
inline constexpr std::int64_t kAncestorWalkLimit = 64;

// Visits `start` and then, nearest first, the elements `step` answers for each one it visits
// (its parent, as a rule), up to `kAncestorWalkLimit` levels above `start`; `step` answers
// nothing to end the walk where it has found what it looks for. The caller keeps what it found.
template <typename Step> void walkAncestors(std::optional<Element> start, Step&& step) {
    std::optional<Element> current = std::move(start);
    for (std::int64_t depth = 0; current && depth <= kAncestorWalkLimit; ++depth)
        current = step(*current);
}

} // namespace ulmark

#pragma once

#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Precondition.hpp"

// The rectangles on which exact bounds equality and the platform's standardising `==` part ways
// or agree, for the checks that must hold bounds to the numbers they were recorded with.

namespace platform::testing {

struct BoundsPair {
    std::string name;
    Rect recorded;
    Rect presented;
    // Whether a check that compares bounds exactly accepts `presented` for `recorded`.
    bool exactlyEqual = false;
};

// Around one recorded frame, whose x must be 0 so that the negative-zero row keeps every other
// number: the same numbers; the same area drawn from its right edge with a negative width, which
// `==` calls equal and an exact check refuses; −0.0 against 0.0, equal as numbers.
inline std::vector<BoundsPair> finiteBoundsPairs(Rect frame) {
    PLATFORM_PRECONDITION(frame.origin.x == 0, "the recorded frame starts at x 0");
    const Rect mirror(frame.origin.x + frame.size.width, frame.origin.y, -frame.size.width,
                      frame.size.height);
    Rect negativeZero = frame;
    negativeZero.origin.x = -0.0;
    return {
        {"the same numbers", frame, frame, true},
        {"the mirror: negative width from the other edge", frame, mirror, false},
        {"negative zero against zero", frame, negativeZero, true},
    };
}

// The finite rows, then two null rectangles, which are equal.
inline std::vector<BoundsPair> exactBoundsPairs(Rect frame) {
    std::vector<BoundsPair> pairs = finiteBoundsPairs(frame);
    pairs.push_back({"two null rectangles", Rect::null(), Rect::null(), true});
    return pairs;
}

} // namespace platform::testing

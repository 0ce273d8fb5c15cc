#pragma once

#include <cstdint>
#include <limits>
#include <optional>

// Points, sizes, rectangles and ranges with the platform's rectangle rules: the null rectangle
// (origin at +infinity, "no rectangle"), the infinite rectangle, standardisation of negative
// sizes, and emptiness. Coordinates are whatever space the caller works in.

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A location and length in UTF-16 code units or list positions (the platform's range value).
struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    static constexpr Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return Rect(inf, inf, 0, 0);
    }
    static constexpr Rect infinite() {
        constexpr double big = std::numeric_limits<double>::max();
        return Rect(-big / 2, -big / 2, big, big);
    }

    bool isNull() const;
    bool isInfinite() const;
    // Null, or zero width or height.
    bool isEmpty() const;
    // The same rectangle with non-negative width and height; the null rectangle stays null.
    Rect standardized() const;

    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;  // of the standardised rectangle
    double height() const; // of the standardised rectangle

    // Half-open containment: minX <= x < maxX and minY <= y < maxY.
    bool contains(Point point) const;
    // True when `other` lies within this rectangle (their union is this rectangle).
    bool contains(const Rect& other) const;
    // The overlap; the null rectangle when they do not overlap.
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // The smallest rectangle holding both; a null operand is ignored.
    Rect unionWith(const Rect& other) const;
    Rect offsetBy(double dx, double dy) const;
    Rect insetBy(double dx, double dy) const;

    // Equal when both are null, or when their standardised forms match exactly.
    friend bool operator==(const Rect& a, const Rect& b);
};

// Field by field, without the standardising of `==`: the same area drawn from another corner is
// another rectangle, and a NaN field equals nothing. For bounds that must match as recorded.
inline bool exactlyEqualBounds(const Rect& a, const Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// Both absent, or both present and exactly equal.
inline bool exactlyEqualBounds(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    return a.has_value() == b.has_value() && (!a || exactlyEqualBounds(*a, *b));
}

} // namespace platform

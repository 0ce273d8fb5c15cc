#pragma once

#include <cstddef>
#include <functional>

#include "Platform/Desktop/AXElementRef.hpp"

namespace tovik::automation {

// An element reference as it crosses to and from a worker lane: no cached attributes, equal and
// hashed exactly as the platform compares the references.
struct DialogAXReadIdentity {
    platform::ax::ElementRef element;

    friend bool operator==(const DialogAXReadIdentity& a, const DialogAXReadIdentity& b) {
        return a.element == b.element;
    }
};

} // namespace tovik::automation

template <> struct std::hash<tovik::automation::DialogAXReadIdentity> {
    std::size_t operator()(const tovik::automation::DialogAXReadIdentity& identity) const noexcept {
        return static_cast<std::size_t>(identity.element.hash());
    }
};

#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik {

#define TOVIK_CLICK_TYPE_CASES(X)                                                                            \
    X(single, "single")                                                                                      \
    X(right, "right")                                                                                        \
    X(double_, "double")                                                                                     \
    X(middle, "middle")                                                                                      \
    X(triple, "triple")                                                                                      \
    X(longPress, "longPress")
PLATFORM_ENUM(ClickType, TOVIK_CLICK_TYPE_CASES)
#undef TOVIK_CLICK_TYPE_CASES

// The text shown for a click kind ("long press" for `longPress`, otherwise the wire string).
constexpr std::string_view description(ClickType type) {
    switch (type) {
    case ClickType::single:
        return "single";
    case ClickType::right:
        return "right";
    case ClickType::double_:
        return "double";
    case ClickType::middle:
        return "middle";
    case ClickType::triple:
        return "triple";
    case ClickType::longPress:
        return "long press";
    }
    return "";
}

// Middle and triple clicks need a bridge host that says it supports them; a client refuses
// them up front against a host that does not.
constexpr bool requiresStatelessVariantSupport(ClickType type) {
    switch (type) {
    case ClickType::middle:
    case ClickType::triple:
        return true;
    case ClickType::single:
    case ClickType::right:
    case ClickType::double_:
    case ClickType::longPress:
        return false;
    }
    return false;
}

} // namespace tovik

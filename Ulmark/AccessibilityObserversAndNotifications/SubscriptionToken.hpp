#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "Platform/Core/UUID.hpp"

namespace ulmark {

// Names one handler stored by the subscription store; only the store's `add` hands them out.
struct SubscriptionToken {
    platform::UUID id;

    friend bool operator==(const SubscriptionToken&, const SubscriptionToken&) = default;
    friend auto operator<=>(const SubscriptionToken&, const SubscriptionToken&) = default;
};

} // namespace ulmark

template <> struct std::hash<ulmark::SubscriptionToken> {
    std::size_t operator()(const ulmark::SubscriptionToken& token) const noexcept {
        const auto& bytes = token.id.bytes();
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

#pragma once

#include <concepts>
#include <optional>
#include <utility>
#include <variant>

#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik {

// A service's payload together with the outcome of the action that produced it. Operations
// without a payload use the empty value.
template <typename Payload = std::monostate>
struct DesktopActionResult {
    Payload payload;
    std::optional<DesktopActionOutcome> outcome;

    DesktopActionResult(Payload payload_, std::optional<DesktopActionOutcome> outcome_)
        : payload(std::move(payload_)), outcome(std::move(outcome_)) {}

    explicit DesktopActionResult(std::optional<DesktopActionOutcome> outcome_)
        requires std::same_as<Payload, std::monostate>
        : payload(), outcome(std::move(outcome_)) {}
};

} // namespace tovik

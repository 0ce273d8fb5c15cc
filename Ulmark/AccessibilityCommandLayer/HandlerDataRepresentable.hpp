#pragma once

#include <concepts>

#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// The records a command handler may return as its success payload. A record opts in by
// declaring `static constexpr bool isHandlerData = true;` next to its JSON coding; being
// codable alone does not make a record a payload.
template <typename T>
concept HandlerDataRepresentable =
    requires(platform::json::Encoder& encoder, const platform::json::Decoder& decoder, const T& value) {
        platform::json::Coding<T>::encode(encoder, value);
        { platform::json::Coding<T>::decode(decoder) } -> std::same_as<T>;
    } && requires {
        requires T::isHandlerData;
    };

} // namespace ulmark

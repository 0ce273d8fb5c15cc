#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik {

// A key chord that does not parse. Carries the input exactly as it was given; which rule it
// broke is deliberately not reported, the description shows the whole syntax instead.
class KeyboardChordError : public platform::Error {
public:
    struct Invalid {
        std::string text;
        bool operator==(const Invalid&) const = default;
    };

    static KeyboardChordError invalid(std::string text) {
        return KeyboardChordError(Invalid{std::move(text)});
    }

    PLATFORM_PAYLOAD_ACCESSORS(KeyboardChordError, Invalid)

public:
    // "Invalid chord '<text>'. <syntax help>": the help is all there is to read.
    std::optional<std::string> errorDescription() const override;
};

} // namespace tovik

#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXErrorCode.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXResponse.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

namespace ulmark {

// The portable form of one command's outcome: the success payload, or the error message with
// its code. The presence of `error` alone marks a failure; the code plays no part in it. Log
// lines are not carried.
struct HandlerResponse {
    std::optional<AnyCodable> data{};
    std::optional<std::string> error{};
    std::optional<AXErrorCode> errorCode{};

    HandlerResponse() = default;
    HandlerResponse(std::optional<AnyCodable> payload, std::optional<std::string> message,
                    std::optional<AXErrorCode> code)
        : data(std::move(payload)), error(std::move(message)), errorCode(code) {}
    explicit HandlerResponse(const AXResponse& from);

    static HandlerResponse success(std::optional<AnyCodable> data) { return {std::move(data), {}, {}}; }
    // Sets no code.
    static HandlerResponse failure(std::string errorMessage) { return {{}, std::move(errorMessage), {}}; }

    bool succeeded() const { return !error.has_value(); }
    bool failed() const { return error.has_value(); }

    // "data", "error", "errorCode" (its raw value), each only when present; all optional on
    // reading, an unknown code refused.
    void encode(platform::json::Encoder& encoder) const;
    static HandlerResponse decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "HandlerResponse";
};

// An error record with a numeric code, a message and the text of the error behind it.
struct DetailedError {
    std::int64_t code = 0;
    std::string message;
    std::optional<std::string> underlyingError{};

    void encode(platform::json::Encoder& encoder) const;
    static DetailedError decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "DetailedError";
};

} // namespace ulmark

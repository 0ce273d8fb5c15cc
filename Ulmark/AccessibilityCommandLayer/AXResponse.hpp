#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXErrorCode.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

namespace ulmark {

// The result of one accessibility command: a success with an optional JSON payload, or an error
// with a message and a code; either may carry the log lines gathered while the command ran. It
// has no JSON form of its own: the handler response and the envelopes carry it.
class AXResponse {
public:
    struct Success {
        std::optional<AnyCodable> payload;
        std::optional<std::vector<std::string>> logs;
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct Error {
        std::string message;
        AXErrorCode code;
        std::optional<std::vector<std::string>> logs;
        friend bool operator==(const Error&, const Error&) = default;
    };

    // What `error()` reads out of an error.
    struct ErrorInfo {
        std::string message;
        AXErrorCode code;
        friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
    };

    static AXResponse successResponse(std::optional<AnyCodable> payload,
                                      std::optional<std::vector<std::string>> logs = std::nullopt) {
        return AXResponse(Success{std::move(payload), std::move(logs)});
    }
    static AXResponse errorResponse(std::string message, AXErrorCode code,
                                    std::optional<std::vector<std::string>> logs = std::nullopt) {
        return AXResponse(Error{std::move(message), code, std::move(logs)});
    }

    // "success" or "error".
    std::string status() const;
    // A success's payload; nothing for an error (and for a success without one).
    std::optional<AnyCodable> payload() const;
    // An error's message and code; nothing for a success.
    std::optional<ErrorInfo> error() const;
    // The log lines of either case.
    std::optional<std::vector<std::string>> logs() const;

    PLATFORM_PAYLOAD_ACCESSORS(AXResponse, Success, Error)
};

} // namespace ulmark

#include "Ulmark/AccessibilityCommandLayer/AXResponse.hpp"

namespace ulmark {

std::string AXResponse::status() const {
    return is<Success>() ? "success" : "error";
}

std::optional<AnyCodable> AXResponse::payload() const {
    if (const auto* success = as<Success>())
        return success->payload;
    return std::nullopt;
}

std::optional<AXResponse::ErrorInfo> AXResponse::error() const {
    if (const auto* failure = as<Error>())
        return ErrorInfo{failure->message, failure->code};
    return std::nullopt;
}

std::optional<std::vector<std::string>> AXResponse::logs() const {
    return visit([](const auto& response) { return response.logs; });
}

} // namespace ulmark

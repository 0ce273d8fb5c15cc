#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// The message of a failed command, as the error envelope nests it.
struct ErrorDetail {
    std::string message;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("message", message);
    }
    static ErrorDetail decode(const platform::json::Decoder& decoder) {
        return ErrorDetail{decoder.object().decode<std::string>("message")};
    }
    static constexpr std::string_view typeName = "ErrorDetail";
    friend bool operator==(const ErrorDetail&, const ErrorDetail&) = default;
};

// A failed command's outcome: its identifier, a success flag that its initialiser sets false,
// and the error as a nested object.
struct ErrorResponse {
    std::string commandId;
    bool success = false;
    ErrorDetail error;
    std::optional<std::vector<std::string>> debugLogs{};

    ErrorResponse(std::string id, std::string message, std::optional<std::vector<std::string>> logs)
        : commandId(std::move(id)), error{std::move(message)}, debugLogs(std::move(logs)) {}

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("commandId", commandId);
        object.encode("success", success);
        object.encode("error", error);
        object.encodeIfPresent("debugLogs", debugLogs);
    }
    static ErrorResponse decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        ErrorResponse response(object.decode<std::string>("commandId"), {},
                               object.decodeIfPresent<std::vector<std::string>>("debugLogs"));
        response.success = object.decode<bool>("success");
        response.error = object.decode<ErrorDetail>("error");
        return response;
    }
    static constexpr std::string_view typeName = "ErrorResponse";
};

} // namespace ulmark

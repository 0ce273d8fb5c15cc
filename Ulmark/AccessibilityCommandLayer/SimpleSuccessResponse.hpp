#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// A plain success message for a command, with a short status word the caller chooses; its
// initialiser sets the success flag true.
struct SimpleSuccessResponse {
    std::string commandId;
    bool success = true;
    std::string status;
    std::string message;
    std::optional<std::string> details{};
    std::optional<std::vector<std::string>> debugLogs{};

    SimpleSuccessResponse(std::string id, std::string statusWord, std::string text,
                          std::optional<std::string> detail, std::optional<std::vector<std::string>> logs)
        : commandId(std::move(id)), status(std::move(statusWord)), message(std::move(text)),
          details(std::move(detail)), debugLogs(std::move(logs)) {}

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("commandId", commandId);
        object.encode("success", success);
        object.encode("status", status);
        object.encode("message", message);
        object.encodeIfPresent("details", details);
        object.encodeIfPresent("debugLogs", debugLogs);
    }
    static SimpleSuccessResponse decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        SimpleSuccessResponse response(object.decode<std::string>("commandId"), object.decode<std::string>("status"),
                                       object.decode<std::string>("message"),
                                       object.decodeIfPresent<std::string>("details"),
                                       object.decodeIfPresent<std::vector<std::string>>("debugLogs"));
        response.success = object.decode<bool>("success");
        return response;
    }
    static constexpr std::string_view typeName = "SimpleSuccessResponse";
    friend bool operator==(const SimpleSuccessResponse&, const SimpleSuccessResponse&) = default;
};

} // namespace ulmark

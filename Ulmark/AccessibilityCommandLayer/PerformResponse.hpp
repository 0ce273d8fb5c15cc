#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"

namespace ulmark {

// An action's outcome with the identifier of the command that asked for it; also a handler
// payload.
struct PerformResponse {
    std::string commandId;
    bool success = false;
    std::optional<std::string> error{};
    std::optional<std::vector<std::string>> debugLogs{};

    static constexpr bool isHandlerData = true;

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("commandId", commandId);
        object.encode("success", success);
        object.encodeIfPresent("error", error);
        object.encodeIfPresent("debugLogs", debugLogs);
    }
    static PerformResponse decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        return PerformResponse{object.decode<std::string>("commandId"), object.decode<bool>("success"),
                               object.decodeIfPresent<std::string>("error"),
                               object.decodeIfPresent<std::vector<std::string>>("debugLogs")};
    }
    static constexpr std::string_view typeName = "PerformResponse";
};

} // namespace ulmark
